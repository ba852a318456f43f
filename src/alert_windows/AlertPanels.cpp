#include "alert_windows/AlertPanels.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

const int kDefaultBarHeight = 27;
const int kDefaultMemoHeight = 20;
// Pixels an area needs besides its text lines: with 16-pixel lines, two description lines take 7 +
// 2 * 16 = 39.
const int kDescriptionMargin = 7;
const int kBacktallyMargin = 5;
const int kBevelWidth = 2;
const char kMemoPrompt[] = "Click on an alert to see the description here.";
const char kBacktallyPrompt[] =
    "Backtally:  Calculate your odds of winning or losing for the strategy in this window.";

QColor Beige() { return QColor(0xEC, 0xE9, 0xD8); }

// Colours a text area through its viewport and its text format, never its own palette: a
// palette set on the area reaches its scroll bar, and the style caches scroll-bar pieces in
// Qt's pixmap cache under the palette's key, which is new for every palette set. Each
// window left entries there (about 2 KB) that the cache, whose limit counts pixels only,
// kept for thousands of windows.
template <typename TextArea>
void SetColors(TextArea* area, const QColor* background, const QColor& text) {
  if (background) {
    QPalette palette = area->viewport()->palette();
    palette.setColor(QPalette::Base, *background);
    area->viewport()->setPalette(palette);
  }
  QTextCharFormat format = area->currentCharFormat();
  format.setForeground(text);
  area->setCurrentCharFormat(format);
}

// Destinations whose text is never shown.
bool IsHiddenDestination(const std::string& word) {
  return word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
         word == "pict";
}

// Reads one control word or symbol that starts after the backslash at `i`; appends its
// text to `out` and returns the index after it. `word` receives a control word's name.
size_t ReadControl(const std::string& rtf, size_t i, std::string& out, std::string& word) {
  word.clear();
  if (i >= rtf.size()) return i;
  const char c = rtf[i];
  if (c == '\\' || c == '{' || c == '}') {
    out += c;
    return i + 1;
  }
  if (c == '\'') {
    // The bounds tests come first, so an escape cut off by the end of the text counts as malformed
    // instead of reading past it.
    const int high = i + 1 < rtf.size() ? HexDigitValue(rtf[i + 1]) : -1;
    const int low = i + 2 < rtf.size() ? HexDigitValue(rtf[i + 2]) : -1;
    // Skips only the quote of a malformed escape; the characters after it are then read as
    // ordinary text.
    if (high < 0 || low < 0) return i + 1;
    // For "\'e9" this is 14 * 16 + 9, the byte 233.
    out += static_cast<char>(high * 16 + low);
    return i + 3;
  }
  if (!std::isalpha(static_cast<unsigned char>(c))) {
    if (c == '~') out += ' ';
    // Reported as a word, so that the caller can hide a group that starts with it.
    if (c == '*') word = "*";
    return i + 1;
  }
  while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i]))) word += rtf[i++];
  // A numeric parameter is passed over, sign included, so "\li-20 x" yields the name "li" and then
  // the text "x".
  if (i < rtf.size() && rtf[i] == '-') ++i;
  while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) ++i;
  if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiter belongs to the word
  if (word == "par" || word == "line") out += '\n';
  if (word == "tab") out += '\t';
  return i;
}

// The visible text of a rich-text fragment: groups, control words and hidden destinations
// are dropped, escapes and "\'hh" bytes decoded. Unbalanced braces are tolerated.
std::string RichTextToPlain(const std::string& rtf) {
  std::string out;
  int depth = 0;
  int hiddenDepth = INT_MAX;  // depth of the hidden destination being skipped
  bool groupStart = false;
  for (size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    if (c == '{' || c == '}') {
      depth += c == '{' ? 1 : -1;
      // Leaving the hidden group ends the skipping. In "{{\fonttbl Arial;}Hi}" the word sets
      // hiddenDepth to 2, "Arial;" at depth 2 is dropped, and the brace back to depth 1 resets it,
      // so "Hi" is kept.
      if (depth < hiddenDepth) hiddenDepth = INT_MAX;
      groupStart = c == '{';
      ++i;
      continue;
    }
    // Raw line breaks are not text; line ends come from \par and \line. groupStart is left as it
    // is, so a destination word may follow on the next line.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    std::string text, word;
    if (c == '\\') {
      i = ReadControl(rtf, i + 1, text, word);
    } else {
      text = c;
      ++i;
    }
    // A destination counts only as the first item of its group. The minimum keeps the outermost
    // hidden depth when hidden groups are nested.
    if (groupStart && (word == "*" || IsHiddenDestination(word)))
      hiddenDepth = std::min(hiddenDepth, depth);
    groupStart = false;
    if (depth < hiddenDepth) out += text;
  }
  return out;
}

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

// ---- TAlertPanel: construction ----

TAlertPanel::TAlertPanel(QWidget* parent) : QWidget(nullptr) {
  // The grid sits in a widget with its own layout, so AlignChildren places just this area and the
  // layout makes the grid fill it.
  gridArea_ = new QWidget(this);
  gridLayout_ = new QVBoxLayout(gridArea_);
  gridLayout_->setContentsMargins(0, 0, 0, 0);
  BuildMemo();
  descriptionSplitter_ = BuildSplitter([this] { return memoHeight_; },
                                       [this](int h) { SetMemoHeight(h); });
  // The size is passed by reference: the handler replaces the dragged height with the snapped one.
  descriptionSplitter_->OnCanResize = [this](int& size) { return DescriptionSplitterCanResize(size); };
  descriptionSplitter_->OnMoved = [this] { DescriptionSplitterMoved(); };
  BuildBacktallyBar();
  backtallySplitter_ = BuildSplitter([this] { return barHeight_; },
                                     [this](int h) { SetBarHeight(h); });
  backtallySplitter_->OnCanResize = [this](int& size) { return BacktallySplitterCanResize(size); };
  backtallySplitter_->OnMoved = [this] { BacktallySplitterMoved(); };
  SetRunning(false);
  // Must follow the building of the memo, the bar and both splitters, since Relayout uses them
  // all.
  ResetHeights(true);
  if (parent) setParent(parent);  // after construction, so that changeEvent sees it
}

TAlertPanel::~TAlertPanel() = default;

void TAlertPanel::BuildMemo() {
  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->document()->setDocumentMargin(2);  // frame and margin fit the 7-pixel allowance
  const QColor black(Qt::black);
  SetColors(memo_, &black, Qt::white);  // before the text, which takes the format
  memo_->setPlainText(Latin1(kMemoPrompt));
}

void TAlertPanel::BuildBacktallyBar() {
  bar_ = new QFrame(this);
  bar_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bar_->setLineWidth(kBevelWidth);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(kBevelWidth, kBevelWidth, kBevelWidth, kBevelWidth);
  row->setSpacing(0);

  runStopButton_ = new QPushButton(bar_);
  runStopButton_->setFixedWidth(33);
  connect(runStopButton_, &QPushButton::clicked, this, [this] {
    // The handler is looked up at the click, so it can be set or replaced after construction; an
    // empty one makes the click do nothing.
    if (runStopHandler_) runStopHandler_();
  });
  auto* spacer = new QWidget(bar_);
  spacer->setFixedWidth(2);
  spacer->setAutoFillBackground(true);
  QPalette spacerPalette = spacer->palette();
  spacerPalette.setColor(QPalette::Window, Beige());
  spacer->setPalette(spacerPalette);

  backtallyEdit_ = new QTextEdit(bar_);
  backtallyEdit_->setReadOnly(true);
  backtallyEdit_->setAcceptRichText(false);
  backtallyEdit_->setFrameShape(QFrame::NoFrame);
  backtallyEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  backtallyEdit_->setAlignment(Qt::AlignLeft);
  SetColors(backtallyEdit_, nullptr, Qt::black);
  SetBacktallyText(kBacktallyPrompt);  // stored only: no parent yet

  row->addWidget(runStopButton_);
  row->addWidget(spacer);
  row->addWidget(backtallyEdit_, 1);
}

TBottomSplitter* TAlertPanel::BuildSplitter(std::function<int()> height,
                                            std::function<void(int)> apply) {
  auto* splitter = new TBottomSplitter(this);
  splitter->ControlHeight = std::move(height);
  splitter->SetControlHeight = std::move(apply);
  splitter->MinSize = 1;
  return splitter;
}

// ---- TAlertPanel: contents ----

void TAlertPanel::SetGrid(QWidget* grid) {
  // Without this test, passing the current grid again would delete it and then add the deleted
  // widget to the layout.
  if (grid == grid_) return;
  // The panel owns its grid: replacing it, or passing null, destroys the previous one.
  delete grid_;
  grid_ = grid;
  if (grid_) {
    gridLayout_->addWidget(grid_);
    grid_->setVisible(true);
  }
}

void TAlertPanel::SetRunStopHandler(std::function<void()> handler) {
  runStopHandler_ = std::move(handler);
}

void TAlertPanel::SetRunning(bool value) {
  running_ = value;
  runStopButton_->setText(value ? QStringLiteral("Stop") : QStringLiteral("Run"));
}

void TAlertPanel::SetDescription(const std::string& text) {
  if (text.size() <= kMaxDescriptionShown) {
    memo_->setPlainText(Latin1(text));
    return;
  }
  memo_->setPlainText(Latin1(std::string_view(text).substr(0, kMaxDescriptionShown)) +
                      QStringLiteral("..."));
  // Later long texts are still cut and end in "...", but they add no more debug output.
  if (descriptionCutReported_) return;
  descriptionCutReported_ = true;
  DebugOutputLater("AlertPanels, SetDescription: a description of " + std::to_string(text.size()) +
                   " bytes is shown from its first " + std::to_string(kMaxDescriptionShown) +
                   "; further cut descriptions of this window are not reported");
}

void TAlertPanel::SetBacktallyText(const std::string& text) {
  // The raw text is kept even while there is no parent, because OnParentSet and FontChanged
  // convert it again. Both pass backtallyText_ itself, and assigning a string to itself leaves it
  // unchanged.
  backtallyText_ = text;
  if (parentWidget()) backtallyEdit_->setPlainText(Latin1(RichTextToPlain("{" + text + "}")));
}

// The panel is made without a parent: the font it shows in is known only now, so an open
// description area is fitted to whole lines of it.
void TAlertPanel::OnParentSet() {
  const QColor beige = Beige();
  SetColors(backtallyEdit_, &beige, Qt::black);
  SetBacktallyText(backtallyText_);
  if (memoHeight_ > 0) SetMemoHeight(SnapDescriptionHeight(memoHeight_, true));
}

// ---- TAlertPanel: heights ----

void TAlertPanel::SetMemoHeight(int h) {
  // Moves the children but shows and hides none; a height of 0 also needs HideClosedArea.
  memoHeight_ = h;
  AlignChildren();
}

void TAlertPanel::SetBarHeight(int h) {
  barHeight_ = h;
  AlignChildren();
}

void TAlertPanel::SetDescriptionHeight(int h) {
  // Remembers the height before snapping, so that FontChanged can fit the original request to
  // another font.
  wantedDescriptionHeight_ = h;
  SetMemoHeight(SnapDescriptionHeight(h, true));
  // Hides the area if the height is 0; Relayout then shows it if the height is above 0.
  DescriptionSplitterMoved();
  Relayout();
}

void TAlertPanel::SetBacktallyHeight(int h) {
  wantedBacktallyHeight_ = h;
  SetBarHeight(SnapBacktallyHeight(h, true));
  BacktallySplitterMoved();
  Relayout();
}

void TAlertPanel::ShowAllPanels() {
  // Any request other than 0 opens at least one line: 1 becomes 7 + 16 = 23 with 16-pixel lines.
  memoHeight_ = SnapDescriptionHeight(1, true);
  barHeight_ = SnapBacktallyHeight(1, true);
  Relayout();
}

void TAlertPanel::ResetHeights(bool defaults) {
  if (defaults) {
    barHeight_ = kDefaultBarHeight;
    memoHeight_ = kDefaultMemoHeight;
  } else {
    try {
      barHeight_ = SnapBacktallyHeight(barHeight_, true);
      memoHeight_ = SnapDescriptionHeight(memoHeight_, true);
    } catch (const std::exception&) {
      // Both heights are replaced, so a failure in the second snap does not leave a new height
      // beside an old one.
      barHeight_ = kDefaultBarHeight;
      memoHeight_ = kDefaultMemoHeight;
    }
  }
  Relayout();
}

void TAlertPanel::Relayout() {
  barHeight_ = 0;
  bar_->setVisible(false);
  backtallySplitter_->setVisible(false);
  if (memoHeight_ > 0) {
    memo_->setVisible(true);
    descriptionSplitter_->setVisible(true);
  }
  AlignChildren();
}

void TAlertPanel::AlignChildren() {
  const std::pair<QWidget*, int> stack[] = {{memo_, memoHeight_},
                                            {descriptionSplitter_, TBottomSplitter::kHeight},
                                            {bar_, barHeight_},
                                            {backtallySplitter_, TBottomSplitter::kHeight}};
  // Computed in 64 bits, since subtracting several heights near INT_MAX would overflow an int.
  int64_t bottom = height();
  for (const auto& [widget, h] : stack) {
    // isHidden tests the widget's own state. isVisible would also be false while the panel itself
    // is not shown, and the children would get no geometry.
    if (widget->isHidden()) continue;
    const int64_t top = bottom - std::max(h, 0);
    // Only the part near the panel can be seen: keep the bottom edge, bound the size.
    const int64_t shownBottom = std::max<int64_t>(bottom, -QWIDGETSIZE_MAX);
    // In a 400-pixel panel a height of 20000000 is cut to QWIDGETSIZE_MAX, 16777215, with the
    // lower edge still at 400.
    const int64_t shownHeight = std::min<int64_t>(bottom - top, QWIDGETSIZE_MAX);
    widget->setGeometry(0, static_cast<int>(shownBottom - shownHeight), width(),
                        static_cast<int>(shownHeight));
    // Goes on from the uncut top, so the bounds on one widget do not shift those above it.
    bottom = top;
  }
  gridArea_->setGeometry(0, 0, width(), static_cast<int>(std::clamp<int64_t>(bottom, 0, height())));
}

int TAlertPanel::LineHeight(const QFont& font, bool bold) {
  QFont measured(font);
  if (bold) measured.setBold(true);
  return QFontMetrics(measured).height();  // one line of "Xy()": ascent plus descent
}

int TAlertPanel::SnapToLines(int64_t wanted, bool atLeastOne, int margin, int lineHeight) {
  if (wanted == 0) return 0;
  // Keeps the divisions below from dividing by zero if a font reports no height.
  const int64_t h = std::max(lineHeight, 1);
  // n = (wanted - margin) / h rounded half to even, in integers.
  const int64_t a = wanted - margin;
  int64_t n = a / h;
  int64_t r = a % h;
  // C++ division truncates toward zero; this turns it into rounding down. For wanted 1, margin 7
  // and h 16, a is -6, which gives n 0 and r -6, corrected to n -1 and r 10.
  if (r < 0) {
    r += h;
    --n;
  }
  // With margin 7 and h 16, wanted 47 lies halfway between 2 and 3 lines and stays at 2 (39
  // pixels), while 63 lies between 3 and 4 and goes to 4 (71 pixels).
  if (2 * r > h || (2 * r == h && n % 2 != 0)) ++n;
  if (n < 1) return atLeastOne ? ClampToInt(margin + h) : 0;
  int64_t result = margin + n * h;
  // Rounding up near INT_MAX can pass it; one line less keeps the height a whole number of lines.
  if (result > INT_MAX) result -= h;
  return ClampToInt(result);
}

int TAlertPanel::SnapHeight(int wanted, bool atLeastOne, bool bold, int margin,
                            const QFont& font) const {
  // A closed area is answered without measuring the font.
  if (wanted == 0) return 0;
  return SnapToLines(wanted, atLeastOne, margin, LineHeight(font, bold));
}

int TAlertPanel::SnapDescriptionHeight(int wanted, bool atLeastOne) const {
  return SnapHeight(wanted, atLeastOne, false, kDescriptionMargin, memo_->font());
}

int TAlertPanel::SnapBacktallyHeight(int wanted, bool atLeastOne) const {
  return SnapHeight(wanted, atLeastOne, true, kBacktallyMargin, backtallyEdit_->font());
}

// ---- TAlertPanel: splitters and font ----

bool TAlertPanel::DescriptionSplitterCanResize(int& newSize) {
  // Records the dragged size before it is rounded, as SetDescriptionHeight does.
  wantedDescriptionHeight_ = newSize;
  // Here less than one line is allowed to close the area: with 16-pixel lines, 15 snaps to 0 and
  // 16 snaps to 23.
  newSize = SnapDescriptionHeight(newSize, false);
  return true;
}

void TAlertPanel::DescriptionSplitterMoved() { HideClosedArea(memoHeight_, descriptionSplitter_, memo_); }

bool TAlertPanel::BacktallySplitterCanResize(int& newSize) {
  wantedBacktallyHeight_ = newSize;
  newSize = SnapBacktallyHeight(newSize, false);
  return true;
}

void TAlertPanel::BacktallySplitterMoved() { HideClosedArea(barHeight_, backtallySplitter_, bar_); }

void TAlertPanel::HideClosedArea(int height, QWidget* splitter, QWidget* control) {
  if (height != 0) return;
  splitter->setVisible(false);
  control->setVisible(false);
  // Hidden widgets take no room in the stack, so this gives the splitter's height to what lies
  // above it.
  AlignChildren();
}

void TAlertPanel::FontChanged() {
  // The fonts go first, because ResetHeights below snaps to the line heights of these two widgets.
  memo_->setFont(font());
  backtallyEdit_->setFont(font());
  // "Stop" is measured whichever caption is shown, so SetRunning can swap captions without
  // changing the width.
  runStopButton_->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("Stop")) + 12);
  if (wantedBacktallyHeight_ > 0) barHeight_ = wantedBacktallyHeight_;
  // A closed description area stays closed; an open one returns to the height asked for.
  if (wantedDescriptionHeight_ > 0 && memoHeight_ > 0) memoHeight_ = wantedDescriptionHeight_;
  ResetHeights(false);
  SetBacktallyText(backtallyText_);
}

void TAlertPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FontChanged();
  // This event also comes when the parent is removed; parentWidget() is then null and there is
  // nothing to fit.
  if (event->type() == QEvent::ParentChange && parentWidget()) OnParentSet();
}

void TAlertPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The panel itself has no layout, so each new size has to be passed on to the children here.
  AlignChildren();
}
