// The cell painters and the alert grid's DrawCell: which alert a cell shows, the colours
// of its formatting set, and one painter per column kind.
#include "alert_windows/CellPainting.h"

#include <algorithm>
#include <cmath>
#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QPointer>

#include "alert_data/GetAlertData.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/MiscDefaults.h"
#include "alert_windows/QualityFormat.h"
#include "platform/Exceptions.h"
#include "platform/FileNameEncode.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

namespace {

constexpr char kEllipsis[] = "...";
constexpr int kNarrowTextAbove = 10;
constexpr int kMaxIconWidth = 40;
// A cell at least this wide gets its chart stretched over the whole cell; a narrower one shows
// only the right-hand columns. The daily width below works the same way.
constexpr int kWeeklyChartWidth = 53;
constexpr int kDailyChartWidth = 66;
constexpr double kSecondsPerDay = 24.0 * 60 * 60;
constexpr double kMaxAgeBar = 1 << 20;  // keeps the bar's width an int for any time

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kAgeBlue(0, 0, 255);
const QColor kRangeHigh(0, 255, 0);
const QColor kRangeLow(255, 0, 0);

// The rectangle (left, top) to (right, bottom), right and bottom exclusive.
QRect Span(int left, int top, int right, int bottom) {
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Halves go to the even neighbour in the default rounding mode, so 0.5 gives 0 and 1.5 gives 2.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Format and result are Latin-1 bytes, the encoding in which TPainterCanvas measures and draws
// text.
std::string FormatTime(double time, const std::string& format) {
  return QDateTimeFromDateTime(time).toString(QString::fromLatin1(format)).toLatin1().toStdString();
}

// Created at the first call, so it can be used whatever the order in which static objects are set
// up. It stays empty, and GetIcon is used, until SetCellIconLookup assigns it through this
// reference.
TCellIconLookup& IconLookup() {
  static TCellIconLookup lookup;
  return lookup;
}

void LookUpIcon(const std::string& name, TIconKind kind, const QImage*& graphic,
                TIconStatus& status) {
  // Both outputs are reset first, so a lookup that leaves them alone reads as an image not yet
  // requested. An installed lookup replaces GetIcon entirely; the two are not combined.
  graphic = nullptr;
  status = isNotRequested;
  if (IconLookup())
    IconLookup()(name, kind, graphic, status);
  else
    GetIcon(name, kind, graphic, status, false);
}

// The loaded image of a lookup, or null.
const QImage* LoadedIcon(const std::string& name, TIconKind kind) {
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  LookUpIcon(name, kind, graphic, status);
  // The pointer is passed on only with the status isLoaded, so in other states callers see null
  // and leave out the picture.
  return status == isLoaded ? graphic : nullptr;
}

// Reports collected while painting, given on the next turn.
}  // namespace

// ---- canvas ---------------------------------------------------------------------------

namespace {
// Drops all styling so that bold comes only from SetBold, and the cell's formatting decides it.
QFont PlainFont(const QFont& font) {
  QFont plain(font);
  plain.setBold(false);
  plain.setItalic(false);
  plain.setUnderline(false);
  plain.setStrikeOut(false);
  return plain;
}
}  // namespace

// metrics_ is built from font_, not from the parameter, so the class has to declare font_ before
// metrics_. The painter gets the same font, as text would otherwise be drawn at widths other than
// those measured.
TPainterCanvas::TPainterCanvas(QPainter& painter, const QFont& font, const QColor& light,
                               const QColor& dark)
    : painter_(painter), font_(PlainFont(font)), metrics_(font_), light_(light), dark_(dark) {
  painter_.setFont(font_);
}

// The font, its metrics, the remembered width and the painter's font have to change together. An
// empty text with width 0 is a true pair, so clearing the memory needs no extra flag.
void TPainterCanvas::SetBold(bool bold) {
  if (font_.bold() == bold) return;
  font_.setBold(bold);
  metrics_ = QFontMetrics(font_);
  measuredText_.clear();
  measuredWidth_ = 0;
  painter_.setFont(font_);
}

void TPainterCanvas::SetTextColor(const QColor& color) { textColor_ = color; }

// Remembers the width of the last longer text only. Single characters go round this memory, so
// measuring a text character by character does not push the whole text out. The cast to uchar
// keeps characters above 127 at their Latin-1 code where char is signed.
int TPainterCanvas::TextWidth(const std::string& text) {
  // A single character skips text shaping: Ellipsize measures every character by itself.
  if (text.size() == 1) return metrics_.horizontalAdvance(QChar(static_cast<uchar>(text[0])));
  // A painter measures a text to decide on it and again to place it.
  if (text != measuredText_) {
    measuredText_ = text;
    measuredWidth_ = metrics_.horizontalAdvance(QString::fromLatin1(text));
  }
  return measuredWidth_;
}

void TPainterCanvas::FillRect(const QRect& rect, const QColor& color) {
  painter_.fillRect(rect, color);
}

void TPainterCanvas::FillTexture(const QRect& rect, const QImage& texture) {
  // The painter's origin is the widget's, so the tiles start there.
  painter_.fillRect(rect, QBrush(texture));
}

// right() and bottom() of a QRect are the last column and row inside it, so all four lines stay
// within the cell. The dark lines come last and therefore own the top right and bottom left
// corners.
void TPainterCanvas::DrawRaisedEdge(const QRect& rect) {
  if (rect.isEmpty()) return;
  painter_.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light_);
  painter_.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light_);
  painter_.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dark_);
  painter_.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dark_);
}

void TPainterCanvas::DrawTextLine(int x, int y, const QRect& clip, const std::string& text,
                                  const QColor* opaque) {
  const QString line = QString::fromLatin1(text);
  if (opaque) {
    // Only the line's own box is filled, cut to the clip, so the cell's background or texture
    // stays visible around the text.
    painter_.fillRect(QRect(x, y, metrics_.horizontalAdvance(line), metrics_.height()) & clip,
                      *opaque);
  }
  // The box runs from the text's corner to the far corner of the clip: with a clip 50 wide from 0
  // and x at 10 it is 40 wide. drawText cuts what goes beyond it.
  const QRect box = Span(x, y, clip.left() + clip.width(), clip.top() + clip.height()) & clip;
  if (box.isEmpty()) return;
  painter_.setPen(textColor_);
  painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}

void TPainterCanvas::DrawImage(const QRect& target, const QImage& image) {
  painter_.drawImage(target, image);
}

// ---- painters -------------------------------------------------------------------------

TCellPainter::TCellPainter(TCellCanvas& canvas, TAlertGridDirection direction, const QRect& cell)
    : canvas_(canvas), direction_(direction), cell_(cell), text_(cell) {}

// Keeps a pointer to the texture, not a copy, so the image has to last until FillCell. The colour
// is stored in either case because centred text is backed with it.
void TCellPainter::SetBrush(const QColor& color, const QImage* texture) {
  brushColor_ = color;
  texture_ = texture;
}

void TCellPainter::FillCell() {
  if (texture_)
    canvas_.FillTexture(cell_, *texture_);
  else
    canvas_.FillRect(cell_, brushColor_);
}

// Resets the text rectangle before shrinking it, so repeated calls give the same result. A cell 30
// wide with an edge goes to 28 and then 26. Text fitted before this call would be measured against
// the wider rectangle.
void TCellPainter::NarrowText(bool raisedEdge) {
  text_ = cell_;
  if (raisedEdge) {
    canvas_.DrawRaisedEdge(cell_);
    text_.adjust(1, 1, -1, -1);
  }
  if (CellWidth() > kNarrowTextAbove) text_.adjust(1, 0, -1, 0);
}

bool TCellPainter::TooWide(const std::string& text) { return canvas_.TextWidth(text) > CellWidth(); }

// Takes characters while their summed widths fit beside the dots. With 40 pixels, dots of 9 and
// characters of 7, room starts at 31 and four are kept; the fifth would bring it to -4.
std::string TCellPainter::CutWithEllipsis(const std::string& text) {
  int room = CellWidth() - canvas_.TextWidth(kEllipsis);
  size_t kept = 0;
  for (; kept < text.size(); ++kept) {
    room -= canvas_.TextWidth(std::string(1, text[kept]));
    if (room < 0) break;
  }
  return text.substr(0, kept) + kEllipsis;
}

std::string TCellPainter::Ellipsize(const std::string& text) {
  return TooWide(text) ? CutWithEllipsis(text) : text;
}

// The grid's direction overrides a column's own default; only agdDown and agdUp let the default
// through.
int TCellPainter::TextAlignment(int defaultAlignment) const {
  if (direction_ == agdLeft) return 0;
  if (direction_ == agdRight) return 1;
  return defaultAlignment;
}

int TCellPainter::AlignedX(const std::string& text, int alignment) {
  // A text wider than the rectangle has no spare room and starts at the left in every alignment.
  // For 25 in 60 the spare is 35: right alignment adds 35, centring 17.
  const int spare = std::max(CellWidth() - canvas_.TextWidth(text), 0);
  if (alignment == 1) return text_.left() + spare;
  if (alignment == 2) return text_.left() + spare / 2;
  return text_.left();
}

int TCellPainter::CentredY() {
  // Text higher than the cell starts at the top instead of above it.
  return text_.top() + std::max(CellHeight() - canvas_.LineHeight(), 0) / 2;
}

void TCellPainter::ShowText(const std::string& text, int defaultAlignment) {
  switch (TextAlignment(defaultAlignment)) {
    case 0:
      DrawTextLeft(text);
      return;
    case 1:
      DrawTextRight(text);
      return;
    case 2:
      DrawTextCentered(text);
      return;
  }
  // Reached only when a caller passes a default other than 0, 1 or 2.
  VQ_ASSERT(false);
}

void TCellPainter::DrawTextLeft(const std::string& text) {
  canvas_.DrawTextLine(AlignedX(text, 0), CentredY(), text_, text, nullptr);
}

void TCellPainter::DrawTextRight(const std::string& text) {
  canvas_.DrawTextLine(AlignedX(text, 1), CentredY(), text_, text, nullptr);
}

void TCellPainter::DrawTextCentered(const std::string& text) {
  // Unlike the left and right variants this one fills behind the text, so SetBrush must have set
  // the colour before.
  canvas_.DrawTextLine(AlignedX(text, 2), CentredY(), text_, text, &brushColor_);
}

// Adds words while they fit and starts a new line otherwise. With 50 pixels, a space of 5 and
// words of 20, 20 and 10, the first two take 45 and the third would need 60, so it goes below.
void TCellPainter::WrapParagraph(const std::string& paragraph, size_t limit,
                                 std::vector<std::string>& lines) {
  const int space = canvas_.TextWidth(" ");
  const size_t linesBefore = lines.size();
  std::string line;
  int lineWidth = 0;
  size_t pos = 0;
  // May collect one line more than the limit; DescriptionLines takes that extra line as the sign
  // of left-over text.
  while (pos < paragraph.size() && lines.size() <= limit) {
    const size_t start = paragraph.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    const size_t end = std::min(paragraph.find_first_of(" \t", start), paragraph.size());
    const std::string word = paragraph.substr(start, end - start);
    pos = end;
    const int wordWidth = canvas_.TextWidth(word);
    if (!line.empty() && lineWidth + space + wordWidth <= CellWidth()) {
      line += " " + word;
      lineWidth += space + wordWidth;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    lineWidth = 0;
    // A word too long for an empty line gets a line of its own, cut with dots; it is not split
    // over several lines.
    if (wordWidth > CellWidth()) {
      lines.push_back(CutWithEllipsis(word));
    } else {
      line = word;
      lineWidth = wordWidth;
    }
  }
  // The second test gives a blank paragraph its empty line.
  if (!line.empty() || lines.size() == linesBefore) lines.push_back(line);
}

std::vector<std::string> TCellPainter::DescriptionLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  const int lineHeight = std::max(1, canvas_.LineHeight());
  // A height of 50 with lines of 16 allows three. The minimum of 1 lets a very low cell show
  // something and keeps lines.back() below valid.
  const size_t maxLines = static_cast<size_t>(std::max(1, CellHeight() / lineHeight));
  size_t pos = 0;
  while (pos <= text.size() && lines.size() <= maxLines) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::string paragraph = text.substr(pos, end - pos);
    // Texts with Windows line ends leave a carriage return before each newline, which would
    // otherwise be measured and drawn with the last word.
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    WrapParagraph(paragraph, maxLines, lines);
    pos = end + 1;
  }
  if (lines.size() > maxLines) {
    lines.resize(maxLines);
    // The last visible line always gets the dots here, even when it would have fitted by itself,
    // to show that more text follows.
    lines.back() = CutWithEllipsis(lines.back());
  }
  return lines;
}

void TCellPainter::ShowDescription(const std::string& text, int alignment) {
  const int lineHeight = std::max(1, canvas_.LineHeight());
  QRect block = text_;
  // Spreads the height that whole lines do not use: 50 with lines of 16 leaves 2, so the block
  // starts 1 lower. The bottom edge stays where it was.
  block.setTop(text_.top() + (CellHeight() % lineHeight) / 2);
  const std::vector<std::string> lines = DescriptionLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int y = block.top() + static_cast<int>(i) * lineHeight;
    canvas_.DrawTextLine(AlignedX(lines[i], alignment), y, block, lines[i], nullptr);
  }
}

void TCellPainter::ShowTime(double time) {
  const double shown = time + GetTimeOffset();
  const TPossibleTimeFormats& formats = GetPossibleTimeFormats();
  std::string text;
  // Walks from the last format to the first and stops at one that fits. Index 0 is accepted
  // without measuring, so some text is shown even in a very narrow cell.
  for (size_t i = formats.size(); i-- > 0;) {
    text = FormatTime(shown, formats[i]);
    if (i == 0 || !TooWide(text)) break;
  }
  ShowText(text, 0);
}

void TCellPainter::ShowQuality(const std::string& alertType, double quality) {
  const std::string pattern = GetXmlAttribute(GeneralInfo, {"QUALITY", alertType}, "FORMAT", "");
  if (pattern.empty()) return;
  // An exception must not leave the paint event, so it is caught here and its report is put off.
  try {
    const std::string text = FormatFloatPattern(pattern, quality);
    if (!text.empty()) ShowText(Ellipsize(text), 1);
  } catch (const std::exception&) {
    ReportAfterPaint(std::current_exception(), "AlertGrids, ShowQuality");
  }
}

std::string TCellPainter::FormatRelVol(double value) {
  const std::string text = FormatFixed(value, 2);
  // Shows either the full number or only dots, as a shortened number could be taken for a
  // different one.
  return TooWide(text) ? kEllipsis : text;
}

std::string TCellPainter::FormatNum(int32_t value) {
  const std::string text = std::to_string(value);
  if (!TooWide(text)) return text;
  if (value < 1000) return kEllipsis;
  // Each step tries fewer decimals: 2400000 is tried as 2.40M, 2.4M and 2M before only dots
  // remain. Numbers below 1000 have no shorter form.
  if (value <= 999999) return FormatScaled(value / 1000.0, "K");
  return FormatScaled(value / 1000000.0, "M");
}

std::string TCellPainter::FormatScaled(double value, const std::string& suffix) {
  for (int decimals = 2; decimals >= 0; --decimals) {
    const std::string text = FormatFixed(value, decimals) + suffix;
    if (!TooWide(text)) return text;
  }
  return kEllipsis;
}

void TCellPainter::ShowAge(double time, double now) {
  const double seconds = (now - time) * kSecondsPerDay;
  // One day is 86400 seconds, whose logarithm of 16.4 is rounded up to 17, giving a bar of 34. The
  // comparison is false for NaN and for times in the future, which therefore get the shortest bar.
  const double doublings = seconds > 2 ? std::min(std::ceil(std::log2(seconds)), kMaxAgeBar) : 1;
  const int a = 2 * static_cast<int>(doublings);
  const int left = cell_.left();
  const int right = left + cell_.width();
  const int bottom = cell_.top() + cell_.height();
  canvas_.FillRect(Span(left, cell_.top(), std::min(left + a, right), bottom), kBlack);
  // Overlaps the black bar by one column; once the bar fills the cell, no blue is drawn.
  if (left + a - 1 < right) canvas_.FillRect(Span(left + a - 1, cell_.top(), right, bottom), kAgeBlue);
}

void TCellPainter::ShowRange(double value) {
  // NaN compares false with everything, but turning it into 0.5 makes the result plain: a white
  // cell.
  if (std::isnan(value)) value = 0.5;
  if (value > 1) return canvas_.FillRect(cell_, kRangeHigh);
  if (value < 0) return canvas_.FillRect(cell_, kRangeLow);
  canvas_.FillRect(cell_, kWhite);
  const int left = cell_.left();
  const int w = cell_.width();
  const int top = cell_.top();
  const int bottom = top + cell_.height();
  if (value > 0.5) {
    const int k = RoundHalfEven((1 - value) * 510);
    canvas_.FillRect(Span(left + w / 2, top, left + w - RoundHalfEven((1 - value) * w), bottom),
                     QColor(k, 255, k));
  } else if (value < 0.5) {
    // Red grows from the middle to the left. For 0.2 in a cell 50 wide, k is 102 and columns 10 to
    // 24 get (255, 102, 102). In a cell of odd width the middle column belongs to both the red and
    // the green side.
    const int k = RoundHalfEven(value * 510);
    canvas_.FillRect(Span(left + RoundHalfEven(value * w), top, left + (w + 1) / 2, bottom),
                     QColor(255, k, k));
  }
}

void TCellPainter::ShowChart(const QImage& image, int nominalWidth, QImage& scratch) {
  const int w = cell_.width();
  if (w >= nominalWidth) return canvas_.DrawImage(cell_, image);
  if (w <= 0 || image.isNull()) return;
  // The caller's bitmap is reused while the size matches, so repainting a column of equal cells
  // does not allocate each time.
  if (scratch.width() != w || scratch.height() != image.height())
    scratch = QImage(w, image.height(), QImage::Format_RGB32);
  if (w > image.width()) scratch.fill(kWhite);
  {
    QPainter into(&scratch);
    // A negative x pushes the left part out of the bitmap: an image 53 wide in a cell of 30 starts
    // at -23. This painter has to end before scratch is used as a source.
    into.drawImage(w - image.width(), 0, image);
  }
  canvas_.DrawImage(cell_, scratch);
}

void TCellPainter::ShowIcon(const QImage& image, int colWidth, int rowHeight) {
  // A column 20 wide gives an icon of 20 by 10, which sits 4 below the top of a row 18 high.
  const int b = std::min(kMaxIconWidth, colWidth);
  const int h = b / 2;
  const int top = cell_.top() + (rowHeight - h) / 2;
  int left = cell_.left() + (colWidth - b) / 2;
  if (direction_ == agdLeft) left = cell_.left();
  if (direction_ == agdRight) left = cell_.left() + cell_.width() - b;
  canvas_.DrawImage(QRect(left, top, b, h), image);
}

// ---- seams and reports ----------------------------------------------------------------

void SetCellIconLookup(TCellIconLookup lookup) { IconLookup() = std::move(lookup); }

// The exception_ptr keeps the exception alive after the catch block has ended, which the delayed
// report relies on.
void ReportAfterPaint(std::exception_ptr error, const std::string& location) {
  ReportExceptionLater(std::move(error), location);
}

// ---- the grid's cells -----------------------------------------------------------------

namespace {

// The list index a cell shows by direction, and the index of its kind.
void LocateCell(TAlertGridDirection direction, int count, int col, int row, int& alertIndex,
                int& typeIndex) {
  // Index 0 along the alert axis belongs to the captions and falls outside the list: it gives -1
  // for agdDown and agdRight, and `count` for the other two. With five alerts, agdUp shows alert 4
  // in row 1 and alert 0 in row 5.
  switch (direction) {
    case agdDown:
      alertIndex = row - 1;
      typeIndex = col;
      return;
    case agdUp:
      alertIndex = count - row;
      typeIndex = col;
      return;
    case agdLeft:
      alertIndex = count - col;
      typeIndex = row;
      return;
    case agdRight:
      alertIndex = col - 1;
      typeIndex = row;
      return;
  }
  throw EVqError("Internal Error");
}

// The formatting set's attributes of an alert's cell: background, font colour, bold.
void ApplyDisplayInfo(const TAlertDisplayInfo& info, TCellPainter& painter, TCellCanvas& canvas) {
  // A background image takes precedence: the set's background colour is read only when no image is
  // given.
  if (info.Has(adfBackgroundImage)) {
    const QImage* texture = LoadedIcon(info.BackgroundImage, ikTexture);
    // Returning here also skips the font colour and bold, so a text colour chosen for the texture
    // is not put on a plain background.
    if (!texture) return;  // plain colours until the texture has arrived
    // Passes the current colour along, because SetBrush replaces both values.
    painter.SetBrush(painter.BrushColor(), texture);
  } else if (info.Has(adfBackgroundColor)) {
    painter.SetBrush(ColorValueToQColor(info.BackgroundColor));
  }
  if (info.Has(adfFontColor)) canvas.SetTextColor(ColorValueToQColor(info.FontColor));
  // Bold is only ever switched on; this works because PaintCell makes a new plain canvas for each
  // cell.
  if (info.Has(adfBold)) canvas.SetBold(true);
}

}  // namespace

void TAlertGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                          TGridDrawState state) {
  // The inherited DrawCell runs second, so whatever it draws lies on top of the cell's content.
  PaintCell(painter, col, row, rect, state);
  TDrawGrid::DrawCell(painter, col, row, rect, state);
}

// The order matters: the formatting set chooses the brush, FillCell paints it, NarrowText draws
// the edge over it and fixes the text room, and only then is text fitted and drawn.
void TAlertGrid::PaintCell(QPainter& painter, int col, int row, const QRect& rect,
                           TGridDrawState state) {
  int alertIndex = -1;
  int typeIndex = 0;
  LocateCell(direction_, alerts_.Count(), col, row, alertIndex, typeIndex);
  const TDataTypes kind = GetColumnType(typeIndex);
  const bool fixed = (state & gdFixed) != 0;
  TPainterCanvas canvas(painter, font(), palette().color(QPalette::Light),
                        palette().color(QPalette::Dark));
  canvas.SetTextColor(palette().color(QPalette::Text));
  TCellPainter cell(canvas, direction_, rect);
  cell.SetBrush(fixed ? FixedColor() : Color());
  // False for caption cells and for cells beyond the last alert; these keep the grid's own
  // colours.
  const bool hasAlert = alerts_.IsValidIndex(alertIndex);
  TAlertRecord alert;
  if (hasAlert) {
    // Works on a copy of the record, made once per cell.
    alert = alerts_.Get(alertIndex);
    if (const TAlertDisplayInfo* info = FindDisplayInfo(formattingName_, alert.AlertType))
      ApplyDisplayInfo(*info, cell, canvas);
  }
  cell.FillCell();
  cell.NarrowText(fixed && Ctl3D);
  if (fixed) {
    canvas.SetTextColor(kBlack);
    // Captions are centred in every direction, since this call does not go through TextAlignment.
    cell.DrawTextCentered(cell.Ellipsize(DataTypeCaptions[kind]));
    return;
  }
  if (hasAlert) PaintAlertValue(cell, alert, kind, col, row);
}

// An absent value leaves the cell with its background only: NaN for quality and relative volume, 0
// or less for time and number.
void TAlertGrid::PaintAlertValue(TCellPainter& cell, const TAlertRecord& alert, TDataTypes kind,
                                 int col, int row) {
  switch (kind) {
    case cdBlank:
      return;
    case cdIcon:
      // Until the image is loaded the cell stays empty, without a placeholder.
      if (const QImage* icon = LoadedIcon(alert.AlertType + ".gif", ikAlert))
        cell.ShowIcon(*icon, ColWidths(col), RowHeights(row));
      return;
    case cdTime:
      if (alert.Time > 0) cell.ShowTime(alert.Time);
      return;
    case cdSymbol:
      return cell.ShowText(cell.Ellipsize(alert.Symbol), 0);
    case cdDescription:
      // ShowDescription does not look at the grid's direction itself, so the alignment is settled
      // here.
      return cell.ShowDescription(alert.Description, cell.TextAlignment(0));
    case cdQuality:
      if (!std::isnan(alert.Quality)) {
        TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
        // Has to be set before ShowQuality, which looks up the format pattern in it.
        cell.GeneralInfo = connection ? connection->GeneralInfo : nullptr;
        cell.ShowQuality(alert.AlertType, alert.Quality);
      }
      return;
    case cdRelVol:
      if (!std::isnan(alert.RelVol)) cell.ShowText(cell.FormatRelVol(alert.RelVol), 1);
      return;
    case cdAge:
      if (alert.Time > 0) {
        TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
        // Ages are measured on the server's clock while there is a connection object, and on the
        // local clock otherwise.
        cell.ShowAge(alert.Time, connection ? connection->ServerNow() : LocalNow());
      }
      return;
    case cdNum:
      if (alert.Num > 0) cell.ShowText(cell.FormatNum(alert.Num), 1);
      return;
    case cdDailyRange:
      // Needs no check for a missing value: ShowRange treats NaN as the middle and leaves the cell
      // white.
      return cell.ShowRange(alert.DayRange);
    case cdWeeklyChart:
      // The two chart columns have separate scratch bitmaps; a shared one would be made anew
      // whenever their sizes differ.
      return PaintChart(cell, "W_", alert.Symbol, ikWeeklyChart, ChartBitmaps[0], kWeeklyChartWidth);
    case cdDailyChart:
      return PaintChart(cell, "D_", alert.Symbol, ikDailyChart, ChartBitmaps[1], kDailyChartWidth);
  }
}

void TAlertGrid::PaintChart(TCellPainter& cell, const char* prefix, const std::string& symbol,
                            TIconKind kind, QImage& scratch, int nominalWidth) {
  // The symbol is encoded because it becomes part of a file name; prefix and kind must belong to
  // the same chart.
  if (const QImage* chart = LoadedIcon(prefix + FileNameEncode(symbol) + ".gif", kind))
    cell.ShowChart(*chart, nominalWidth, scratch);
}

// Registers the viewport rather than the grid, and UnregisterForIcons has to name the same widget.
void TAlertGrid::RegisterForIcons() { RegisterIconControl(viewport()); }

void TAlertGrid::UnregisterForIcons() { UnregisterIconControl(viewport()); }
