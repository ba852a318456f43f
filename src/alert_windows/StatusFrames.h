#pragma once
// Connection-status windows: a traffic light with a strip of fading activity marks to its
// left, and the last ten distinct status messages in the hint (a plain-text tooltip).
//
// TStatusFrameList is the one list of all live frames and the only receiver of the
// connection object's status event. It exists between StartStatusFrames and
// StopStatusFrames; a frame joins it in its constructor and leaves it in its destructor.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <QImage>
#include <QWidget>

#include "alert_data/GetAlertData.h"

class QPainter;
class QTimer;

// Kinds of an activity mark.
enum TMarkKind : uint8_t { mkNone = 0, mkRed = 1, mkYellow = 2, mkGreen = 3 };

// The colour of a mark of `kind` at `brightness` (limited to 0..255): red, yellow or green
// of that brightness; black for any other kind. 24-bit RGB with red in the low byte.
uint32_t MarkColor(int brightness, uint8_t kind);

// One of the three light pictures: a 17 x 17 image that reports double clicks.
class TStatusLight : public QWidget {
public:
  TStatusLight(QWidget* parent, QImage picture);

  const QImage& Picture() const { return picture_; }
  std::function<void()> OnDoubleClick;  // skipped when unset

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  QImage picture_;
};

class TStatusFrame : public QWidget {
public:
  static constexpr int kMessageSlots = 10;
  static constexpr int kMarkCount = 15;

  struct TMessage {
    std::string Text;
    int32_t Count = 0;
  };
  struct TMark {
    uint8_t Kind = mkNone;
    int32_t Tick = 0;
  };

  // Joins the status-frame list (when it exists), starts the 100 ms timer, and turns red
  // when the server has already ended the session for good.
  explicit TStatusFrame(QWidget* owner = nullptr);
  ~TStatusFrame() override;

  // Turns the red state on; adds a red mark first unless already red or the newest mark is
  // empty.
  void SetRed();
  void ClearRed();
  void AddGreenMark() { AddMark(mkGreen); }
  void AddYellowMark() { AddMark(mkYellow); }
  // Shifts every mark one place towards the oldest (dropping it) and puts (kind, Tick)
  // newest.
  void AddMark(uint8_t kind);
  // Counts a repeat of the newest message or puts the text into the next slot of the ring,
  // then rebuilds the hint. An empty text changes nothing.
  void AddMessage(const std::string& text);
  // One timer tick: counts it, repaints the strip and shows the light for the state.
  void TimerTick();

  bool Red() const { return red_; }
  int32_t Tick() const { return tick_; }
  const std::array<TMark, kMarkCount>& Marks() const { return marks_; }
  // The hint as bytes: the message lines, then "Last message:" and the local time, joined
  // by CR LF. The tooltip shows it as plain text.
  const std::string& HintText() const { return hint_; }

  TStatusLight* CurrentStatusYellow() const { return yellow_; }
  TStatusLight* CurrentStatusGreen() const { return green_; }
  TStatusLight* CurrentStatusRed() const { return redLight_; }
  QWidget* PaintBox() const { return paintBox_; }
  QTimer* Timer() const { return timer_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void ShowLight(TStatusLight* light);
  TStatusLight* LightForState() const;
  void PaintStrip(QPainter& painter);
  void RebuildHint();
  void PlaceChildren();
  void CurrentStatusRedDblClick();

  std::array<TMessage, kMessageSlots> messages_{};
  int nextMessage_ = 0;
  bool messagesWrapped_ = false;
  bool red_ = false;
  std::array<TMark, kMarkCount> marks_{};
  int32_t tick_ = 0;
  std::string hint_;

  TStatusLight* yellow_ = nullptr;
  TStatusLight* green_ = nullptr;
  TStatusLight* redLight_ = nullptr;
  QWidget* paintBox_ = nullptr;
  QTimer* timer_ = nullptr;
};

// Every live status frame, in order of creation; the list does not own them.
class TStatusFrameList {
public:
  // Subscribes StatusChanged to the connection object's OnStatus (making the object).
  TStatusFrameList();
  // Clears OnStatus when the connection object still exists; frames are left alone.
  ~TStatusFrameList();
  TStatusFrameList(const TStatusFrameList&) = delete;
  TStatusFrameList& operator=(const TStatusFrameList&) = delete;

  void Add(TStatusFrame* frame);
  void Remove(TStatusFrame* frame);
  const std::vector<TStatusFrame*>& Frames() const { return frames_; }

  // Hands one status report to every frame in list order: disconnected for good sets red,
  // reset clears it, success and failure add green and yellow marks, other kinds nothing;
  // a non-empty text is added to the messages.
  void StatusChanged(TStatusKind kind, const std::string& text);

private:
  std::vector<TStatusFrame*> frames_;
};

// The list between StartStatusFrames and StopStatusFrames; null outside.
TStatusFrameList* GetStatusFrameList();
// Module start-up and shut-down: create and free the list.
void StartStatusFrames();
void StopStatusFrames();
