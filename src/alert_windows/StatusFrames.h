#pragma once
// Connection-status windows: a traffic light with a strip of fading activity marks to its
// left, and the last ten distinct status messages in the hint (a plain-text tooltip).
// Every live frame is in the TStatusFrameList (StatusFrameList.h).
#include <array>
#include <cstdint>
#include <string>
#include <QImage>
#include <QWidget>

#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/StatusFrameList.h"
#include "alert_windows/StatusLight.h"

class QPainter;
class QTimer;

// Kinds of an activity mark.
enum TMarkKind : uint8_t { mkNone = 0, mkRed = 1, mkYellow = 2, mkGreen = 3 };

// The colour of a mark of `kind` at `brightness` (limited to 0..255): red, yellow or green
// of that brightness; black for any other kind. 24-bit RGB with red in the low byte.
uint32_t MarkColor(int brightness, uint8_t kind);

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
