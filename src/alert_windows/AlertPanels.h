#pragma once
// The content of every alert window: the alert grid above two bottom areas sized in whole
// text lines, the description memo (the text of the alert clicked last) and the backtally
// bar (a Run/Stop button and a line of rich text). The layout keeps the bar hidden at
// height 0 at all times; it is still built, sized and fed with text.
//
// Bottom controls are stacked from the bottom up: memo, description splitter, bar,
// backtally splitter; the grid area fills what is left above them. Heights are the panel's
// own values (kept even when they exceed the panel) and are summed in 64 bits.
#include <cstdint>
#include <functional>
#include <string>
#include <QPointer>
#include <QWidget>

#include "alert_windows/BottomSplitter.h"

class QFont;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// The most of a description the memo shows. Laying out one unbroken line costs far more
// than its length (a megabyte without blanks takes minutes in the memo); what a reader
// scrolls through in a few lines' area is far less than this.
inline constexpr size_t kMaxDescriptionShown = 16384;

class TAlertPanel : public QWidget {
public:
  // Builds the children; with a parent the panel is parented last, which loads the
  // backtally text (as OnParentSet).
  explicit TAlertPanel(QWidget* parent = nullptr);
  ~TAlertPanel() override;

  // Puts the grid widget into the grid area, which it fills; the panel owns it from now on
  // and deletes a grid it held before. Null removes the grid.
  void SetGrid(QWidget* grid);
  QWidget* Grid() const { return grid_; }
  QWidget* GridArea() const { return gridArea_; }

  // The Run/Stop button's click handler (unset: a click does nothing).
  void SetRunStopHandler(std::function<void()> handler);
  // Running shows "Stop" on the button, otherwise "Run".
  void SetRunning(bool value);
  bool Running() const { return running_; }

  // The memo shows `text` (8-bit, shown as Latin-1) as plain text: at most its first
  // kMaxDescriptionShown characters, then "...". The first cut of a panel is reported.
  void SetDescription(const std::string& text);

  // Stores `text`; with a parent, "{" + text + "}" is read as rich text into the bar's edit.
  void SetBacktallyText(const std::string& text);
  const std::string& BacktallyText() const { return backtallyText_; }

  int GetDescriptionHeight() const { return memoHeight_; }
  int GetBacktallyHeight() const { return barHeight_; }  // 0 after every relayout
  void SetDescriptionHeight(int h);
  void SetBacktallyHeight(int h);
  int WantedDescriptionHeight() const { return wantedDescriptionHeight_; }
  int WantedBacktallyHeight() const { return wantedBacktallyHeight_; }

  // One line in each area (the bar then closes again at the relayout).
  void ShowAllPanels();
  // true: bar 27, memo 20; false: both snapped to whole lines (27 and 20 on an error).
  void ResetHeights(bool defaults);
  // Closes the bar, shows a memo taller than 0, and stacks the bottom controls.
  void Relayout();

  // The height of an area showing whole lines of `font` (bold added when `bold`) inside a
  // margin: 0 for wanted 0; else n = (wanted - margin) / line height, rounded half to even;
  // n >= 1 gives margin + n lines, else one line when atLeastOne, else 0.
  int SnapHeight(int wanted, bool atLeastOne, bool bold, int margin, const QFont& font) const;
  // The arithmetic of SnapHeight for a given line height (below 1 counts as 1), in 64 bits;
  // a result past INT32_MAX drops a line.
  static int SnapToLines(int64_t wanted, bool atLeastOne, int margin, int lineHeight);
  // The line height SnapHeight measures: the height of one line of text in `font`.
  static int LineHeight(const QFont& font, bool bold);
  int SnapDescriptionHeight(int wanted, bool atLeastOne) const;  // margin 7, memo's font
  int SnapBacktallyHeight(int wanted, bool atLeastOne) const;    // margin 5, bold, edit's font

  // Splitter hooks: a drag records the wanted height and snaps with no minimum line; a
  // drag that leaves less than half a line closes the area, hiding it and its splitter.
  bool DescriptionSplitterCanResize(int& newSize);
  void DescriptionSplitterMoved();
  bool BacktallySplitterCanResize(int& newSize);
  void BacktallySplitterMoved();

  // The panel's font changed: children take it, heights are kept as wanted and re-snapped.
  void FontChanged();

  QPlainTextEdit* DescriptionMemo() const { return memo_; }
  TBottomSplitter* DescriptionSplitter() const { return descriptionSplitter_; }
  QFrame* BacktallyBar() const { return bar_; }
  QTextEdit* BacktallyEdit() const { return backtallyEdit_; }
  QPushButton* RunStopButton() const { return runStopButton_; }
  TBottomSplitter* BacktallySplitter() const { return backtallySplitter_; }

protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void BuildMemo();
  void BuildBacktallyBar();
  TBottomSplitter* BuildSplitter(std::function<int()> height, std::function<void(int)> apply);
  void OnParentSet();
  void SetMemoHeight(int h);
  void SetBarHeight(int h);
  // A dragged area left at height 0 hides with its splitter.
  void HideClosedArea(int height, QWidget* splitter, QWidget* control);
  // Places the visible bottom controls from the bottom up and the grid area above them.
  void AlignChildren();

  QWidget* gridArea_ = nullptr;
  QVBoxLayout* gridLayout_ = nullptr;
  QPointer<QWidget> grid_;
  QPlainTextEdit* memo_ = nullptr;
  TBottomSplitter* descriptionSplitter_ = nullptr;
  QFrame* bar_ = nullptr;
  QPushButton* runStopButton_ = nullptr;
  QTextEdit* backtallyEdit_ = nullptr;
  TBottomSplitter* backtallySplitter_ = nullptr;

  std::function<void()> runStopHandler_;
  std::string backtallyText_;
  int memoHeight_ = 0;
  int barHeight_ = 0;
  int wantedDescriptionHeight_ = 0;
  int wantedBacktallyHeight_ = 0;
  bool running_ = false;
  bool descriptionCutReported_ = false;
};
