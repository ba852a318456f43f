/*
 * Paints a small black window whose state changes between timer ticks and is drawn on them.
 * AddMark, SetRed and ClearRed only change marks_ and red_; the next TimerTick advances tick_,
 * asks for a repaint of the strip and picks the light. Marks store the tick at which they were
 * added, so their brightness and the strip's shift follow from tick_ alone. Messages take a
 * separate path through a ring of slots into the tooltip, which is rebuilt at once.
 */
#include "alert_windows/StatusFrames.h"

#include <algorithm>
#include <utility>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

#include "alert_data/LocalTime.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int kFrameWidth = 134;
constexpr int kFrameHeight = 25;
constexpr int kLightSize = 17;
// In a frame 134 wide the light starts at x = 113 and leaves 134 - 113 - 17 = 4 pixels free on its
// right.
constexpr int kLightRightMargin = kFrameWidth - 113;  // the light keeps its distance from the right
constexpr int kStripRightMargin = kFrameWidth - 8;
// The last of the 15 marks starts at 7 * 14 = 98 and ends at pixel 101, so the full strip fits.
constexpr int kStripWidth = 104;
constexpr int kStripHeight = 17;
constexpr int kChildTop = 4;
constexpr int kMarkSpacing = 7;
constexpr int kTickInterval = 100;  // ms
constexpr int kNewMarkBrightness = 255;

// Red sits in the low byte, the reverse of QRgb, so the value can't go to QColor directly:
// 0x00FFFF is yellow here.
QColor QColorFromRgb(uint32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// A shaded ball on black: a highlight towards the upper left fading to a dark rim.
QImage MakeBall(const QColor& colour) {
  QImage image(kLightSize, kLightSize, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient gradient(QPointF(8.5, 8.5), 8.0, QPointF(6.0, 5.5));
  gradient.setColorAt(0.0, colour.lighter(170));
  gradient.setColorAt(0.55, colour);
  gradient.setColorAt(1.0, colour.darker(250));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(QRectF(0.5, 0.5, 16.0, 16.0));
  return image;
}

// Draws like the platform's pen: LineTo leaves out its end point. Only horizontal and
// vertical lines are needed here.
class TPen {
public:
  explicit TPen(QPainter& painter) : painter_(painter) {}
  void SetColor(const QColor& colour) { colour_ = colour; }
  void MoveTo(int x, int y) { at_ = QPoint(x, y); }
  // Going from (0, 15) to (0, 1) fills rows 15 down to 2; row 1 is left to the line that starts
  // there.
  void LineTo(int x, int y) {
    const QPoint to(x, y);
    if (to != at_) {
      const QPoint last = StepBack(to);
      // A QRect made from two points includes both and needs the upper left one first, hence the
      // min and max for lines drawn up or to the left.
      painter_.fillRect(QRect(QPoint(std::min(at_.x(), last.x()), std::min(at_.y(), last.y())),
                              QPoint(std::max(at_.x(), last.x()), std::max(at_.y(), last.y()))),
                        colour_);
    }
    at_ = to;
  }

private:
  // The last pixel drawn on the way to `to`: one step back towards the start.
  QPoint StepBack(const QPoint& to) const {
    const int dx = (to.x() > at_.x()) - (to.x() < at_.x());
    const int dy = (to.y() > at_.y()) - (to.y() < at_.y());
    return QPoint(to.x() - dx, to.y() - dy);
  }

  QPainter& painter_;
  QColor colour_;
  QPoint at_;
};

// A child area painted by its owner.
class TPaintBox : public QWidget {
public:
  // Qt does not erase the background of an opaque widget, so OnPaint must cover the whole area
  // itself.
  explicit TPaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  std::function<void(QPainter&)> OnPaint;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (OnPaint) OnPaint(painter);
  }
};

std::string LocalDateTimeText() {
  const QDateTime now = QDateTimeFromDateTime(LocalNow());
  const QLocale locale;
  const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(now.time(), QLocale::LongFormat);
  return Bytes(text);
}

// The hint as a tooltip that Qt shows as it stands: escaped, with its line breaks and runs
// of blanks kept.
QString PlainTextToolTip(const std::string& text) {
  QString plain = Latin1(text);
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // Escaping makes a message such as "a < b" appear as typed instead of being read as markup.
  return QLatin1String("<p style='white-space:pre'>") + plain.toHtmlEscaped() + QLatin1String("</p>");
}

}  // namespace

uint32_t MarkColor(int brightness, uint8_t kind) {
  // Without the limit, a value above 255 would spill into the next colour's byte. For example, 200
  // in yellow gives 0xC8C8.
  const uint32_t v = static_cast<uint32_t>(std::clamp(brightness, 0, 255));
  switch (kind) {
    case mkRed: return v;
    case mkYellow: return v | (v << 8);
    case mkGreen: return v << 8;
    default: return 0;
  }
}

// ---- TStatusFrame ----------------------------------------------------------------------

TStatusFrame::TStatusFrame(QWidget* owner) : QWidget(owner) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* strip = new TPaintBox(this);
  strip->OnPaint = [this](QPainter& painter) { PaintStrip(painter); };
  paintBox_ = strip;
  yellow_ = new TStatusLight(this, MakeBall(QColor(255, 255, 0)));
  green_ = new TStatusLight(this, MakeBall(QColor(0, 220, 0)));
  redLight_ = new TStatusLight(this, MakeBall(QColor(255, 0, 0)));
  redLight_->OnDoubleClick = [this] { CurrentStatusRedDblClick(); };
  resize(kFrameWidth, kFrameHeight);
  // Qt holds back the resize event of a widget that is not shown yet, so the children are placed
  // here directly.
  PlaceChildren();

  timer_ = new QTimer(this);
  timer_->setInterval(kTickInterval);
  connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  timer_->start();

  if (TStatusFrameList* list = GetStatusFrameList()) list->Add(this);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (connection && connection->DisconnectedForGood()) SetRed();
}

TStatusFrame::~TStatusFrame() {
  if (TStatusFrameList* list = GetStatusFrameList()) list->Remove(this);
}

void TStatusFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceChildren();
}

// The strip and the lights are anchored top and right.
void TStatusFrame::PlaceChildren() {
  // With a width of 200 the strip starts at 200 - 126 = 74 and the lights at 200 - 21 = 179.
  paintBox_->setGeometry(width() - kStripRightMargin, kChildTop, kStripWidth, kStripHeight);
  for (TStatusLight* light : {yellow_, green_, redLight_})
    light->setGeometry(width() - kLightRightMargin, kChildTop, kLightSize, kLightSize);
}

void TStatusFrame::SetRed() {
  // This test must come before red_ is set, or no red mark would ever be added.
  if (!red_ && marks_.back().Kind != mkNone) AddMark(mkRed);
  red_ = true;
}

// The marks stay, so while a red mark is the newest the light turns yellow, not green.
void TStatusFrame::ClearRed() { red_ = false; }

void TStatusFrame::AddMark(uint8_t kind) {
  std::move(marks_.begin() + 1, marks_.end(), marks_.begin());
  marks_.back() = TMark{kind, tick_};
}

void TStatusFrame::AddMessage(const std::string& text) {
  if (text.empty()) return;
  // In a ring not yet filled, slot 0 looks back at the empty last slot. That can't count as a
  // repeat, because empty texts have already been refused.
  const int previous = nextMessage_ == 0 ? kMessageSlots - 1 : nextMessage_ - 1;
  // Only the newest message is compared, so A, B, A takes three slots.
  if (messages_[previous].Text == text) {
    ++messages_[previous].Count;
  } else {
    messages_[nextMessage_] = TMessage{text, 1};
    if (++nextMessage_ >= kMessageSlots) {
      nextMessage_ = 0;
      messagesWrapped_ = true;
    }
  }
  RebuildHint();
}

void TStatusFrame::RebuildHint() {
  std::vector<int> order;
  // Once the ring has wrapped, nextMessage_ points at the oldest text. With nextMessage_ at 3 the
  // order is 3 to 9, then 0 to 2.
  if (messagesWrapped_)
    for (int i = nextMessage_; i < kMessageSlots; ++i) order.push_back(i);
  for (int i = 0; i < nextMessage_; ++i) order.push_back(i);

  std::string hint;
  for (int slot : order) {
    if (!hint.empty()) hint += "\r\n";
    hint += messages_[slot].Text;
    if (messages_[slot].Count > 1) hint += " (" + std::to_string(messages_[slot].Count) + ")";
  }
  // The time is taken here, when a message arrives, and stands still until the next one.
  hint += "\r\nLast message:  " + LocalDateTimeText();
  hint_ = hint;
  setToolTip(PlainTextToolTip(hint_));
}

void TStatusFrame::TimerTick() {
  ++tick_;
  paintBox_->update();
  ShowLight(LightForState());
}

// The red state outranks the marks. A strip without marks counts as green, since its newest kind
// is mkNone.
TStatusLight* TStatusFrame::LightForState() const {
  if (red_) return redLight_;
  const uint8_t newest = marks_.back().Kind;
  return newest == mkRed || newest == mkYellow ? yellow_ : green_;
}

void TStatusFrame::ShowLight(TStatusLight* light) {
  // The three lights lie on the same spot, so the other two must be hidden.
  for (TStatusLight* each : {yellow_, green_, redLight_}) each->setVisible(each == light);
}

// The newest mark stands at the right end for two ticks, then the strip steps left and
// the oldest place drops out of view. Each mark fades by one step a tick.
void TStatusFrame::PaintStrip(QPainter& painter) {
  painter.fillRect(QRect(0, 0, paintBox_->width(), paintBox_->height()), Qt::black);
  // The 64-bit type keeps the subtraction from overflowing.
  const int64_t age = int64_t{tick_} - marks_.back().Tick;
  // A mark added at tick 50 stands at x = 98 during ticks 50 and 51. From tick 52 it stands at 91
  // and marks_[0] is skipped.
  const int shift = age == 0 || age == 1 ? 0 : 1;
  TPen pen(painter);
  for (int i = shift; i < kMarkCount; ++i) {
    const TMark& mark = marks_[i];
    if (mark.Kind == mkNone) continue;
    const int x = kMarkSpacing * (i - shift);
    // A mark from tick 50 has 50 - 150 + 255 = 155 left at tick 150, and is black after 255 ticks,
    // about 25 seconds.
    const int64_t fade = int64_t{mark.Tick} - tick_ + kNewMarkBrightness;
    const int d = static_cast<int>(std::clamp<int64_t>(fade, 0, kNewMarkBrightness));
    pen.SetColor(QColorFromRgb(MarkColor(d, mark.Kind)));
    // The outline is one closed path in which each line starts on the pixel the line before left
    // out, so the order of the calls matters. The left and top edges get the full brightness, the
    // right and bottom edges half and the inside three quarters: 200, 100 and 150 for d = 200.
    pen.MoveTo(x, 15);
    pen.LineTo(x, 1);
    pen.LineTo(x + 3, 1);
    pen.SetColor(QColorFromRgb(MarkColor(d / 2, mark.Kind)));
    pen.LineTo(x + 3, 15);
    pen.LineTo(x, 15);
    painter.fillRect(QRect(QPoint(x + 1, 2), QPoint(x + 2, 14)),
                     QColorFromRgb(MarkColor(d * 3 / 4, mark.Kind)));
  }
}

void TStatusFrame::CurrentStatusRedDblClick() {
  // Qt does not support exceptions that pass through its event handling, so a failing Reset is
  // reported here.
  try {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->Reset();
  } catch (const std::exception& e) {
    ReportException(e, "StatusFrames, TStatusFrame.CurrentStatusRedDblClick");
  }
}
