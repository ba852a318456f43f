/*
 * Draws one alert grid cell through a TCellCanvas, fitting text to the room by measuring it there.
 * Backgrounds, bars, charts and icons use the cell rectangle, while text uses a second rectangle
 * that NarrowText may shrink. SetBrush has to come before FillCell and before centred text, as
 * both use the brush, and NarrowText before text is fitted or placed. Ellipsize and the
 * description painter first cut long fields through ShownPart, which bounds the measuring. A
 * quality pattern that fails is handed to ReportAfterPaint instead of leaving the paint.
 */
#include "alert_windows/CellPainter.h"

#include <algorithm>
#include <cmath>
#include <QPainter>

#include "alert_data/LocalTime.h"
#include "alert_windows/MiscDefaults.h"
#include "alert_windows/QualityFormat.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr char kEllipsis[] = "...";
constexpr int kNarrowTextAbove = 10;
constexpr int kMaxIconWidth = 40;
constexpr double kSecondsPerDay = 24.0 * 60 * 60;
constexpr double kMaxAgeBar = 1 << 20;  // keeps the bar's width an int for any time

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kAgeBlue(0, 0, 255);
const QColor kRangeHigh(0, 255, 0);
const QColor kRangeLow(255, 0, 0);

int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

TCellPainter::TCellPainter(TCellCanvas& canvas, TAlertGridDirection direction, const QRect& cell)
    : canvas_(canvas), direction_(direction), cell_(cell), text_(cell) {}

// Only the texture's address is kept, so the image must stay alive until FillCell has run. The
// colour still matters with a texture: it backs centred text.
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

// Starts again from the cell rectangle, so a second call does not shrink the text twice. With the
// edge, a cell 12 wide leaves 10, which is not above the limit and stays 10; one 13 wide leaves 11
// and then 9.
void TCellPainter::NarrowText(bool raisedEdge) {
  text_ = cell_;
  if (raisedEdge) {
    canvas_.DrawRaisedEdge(cell_);
    text_.adjust(1, 1, -1, -1);
  }
  if (CellWidth() > kNarrowTextAbove) text_.adjust(1, 0, -1, 0);
}

bool TCellPainter::TooWide(const std::string& text) { return canvas_.TextWidth(text) > CellWidth(); }

// With 50 pixels of room, "..." 6 wide and characters 10 wide, 44 pixels remain and four
// characters are kept. If the dots alone do not fit, room starts negative and the first character
// already ends the loop.
std::string TCellPainter::CutWithEllipsis(std::string_view text) {
  int room = CellWidth() - canvas_.TextWidth(kEllipsis);
  size_t kept = 0;
  for (; kept < text.size(); ++kept) {
    room -= canvas_.TextWidth(std::string(1, text[kept]));
    if (room < 0) break;
  }
  return std::string(text.substr(0, kept)) + kEllipsis;
}

// The result points into `text`, which has to outlive it.
std::string_view TCellPainter::ShownPart(const std::string& text) {
  if (text.size() <= kMaxPaintedTextLength) return text;
  cutLength_ = std::max(cutLength_, text.size());
  return std::string_view(text).substr(0, kMaxPaintedTextLength);
}

std::string TCellPainter::Ellipsize(const std::string& text) {
  const std::string_view shown = ShownPart(text);
  // A field cut here is never measured as a whole; only single characters are, until the room runs
  // out.
  if (shown.size() < text.size()) return CutWithEllipsis(shown);
  return TooWide(text) ? CutWithEllipsis(text) : text;
}

int TCellPainter::TextAlignment(int defaultAlignment) const {
  if (direction_ == agdLeft) return 0;
  if (direction_ == agdRight) return 1;
  return defaultAlignment;
}

int TCellPainter::AlignedX(const std::string& text, int alignment) {
  // Spare room never goes below 0, so a text that is too wide starts at the left edge and loses
  // its end to the clip. A text 20 wide in 50 moves by 30 when right-aligned and by 15 when
  // centred.
  const int spare = std::max(CellWidth() - canvas_.TextWidth(text), 0);
  if (alignment == 1) return text_.left() + spare;
  if (alignment == 2) return text_.left() + spare / 2;
  return text_.left();
}

int TCellPainter::CentredY() {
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
  VQ_ASSERT(false);
}

void TCellPainter::DrawTextLeft(const std::string& text) {
  canvas_.DrawTextLine(AlignedX(text, 0), CentredY(), text_, text, nullptr);
}

void TCellPainter::DrawTextRight(const std::string& text) {
  canvas_.DrawTextLine(AlignedX(text, 1), CentredY(), text_, text, nullptr);
}

void TCellPainter::DrawTextCentered(const std::string& text) {
  canvas_.DrawTextLine(AlignedX(text, 2), CentredY(), text_, text, &brushColor_);
}

// Fills lines greedily and joins words with one space, whatever blanks stood between them. A
// paragraph without words still adds one empty line, which keeps blank lines of the text visible.
void TCellPainter::WrapParagraph(std::string_view paragraph, size_t limit,
                                 std::vector<std::string>& lines) {
  const int space = canvas_.TextWidth(" ");
  const size_t linesBefore = lines.size();
  std::string line;
  int lineWidth = 0;
  size_t pos = 0;
  // Running to one line past the limit is what tells WrapDescription that text was left over.
  while (pos < paragraph.size() && lines.size() <= limit) {
    const size_t start = paragraph.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    const size_t end = std::min(paragraph.find_first_of(" \t", start), paragraph.size());
    const std::string word(paragraph.substr(start, end - start));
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
    if (wordWidth > CellWidth()) {
      lines.push_back(CutWithEllipsis(word));
    } else {
      line = word;
      lineWidth = wordWidth;
    }
  }
  if (!line.empty() || lines.size() == linesBefore) lines.push_back(line);
}

std::vector<std::string> TCellPainter::WrapDescription(std::string_view text, bool cut) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  const int lineHeight = std::max(1, canvas_.LineHeight());
  // A height of 35 with lines of 15 holds two whole lines; a cell lower than one line still gets
  // one.
  const size_t maxLines = static_cast<size_t>(std::max(1, CellHeight() / lineHeight));
  size_t pos = 0;
  // The test includes pos equal to the size, so a text that ends in a newline yields a last empty
  // line. Without a further newline, end is the size and pos moves past it, ending the loop.
  while (pos <= text.size() && lines.size() <= maxLines) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view paragraph = text.substr(pos, end - pos);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    WrapParagraph(paragraph, maxLines, lines);
    pos = end + 1;
  }
  const bool leftOver = lines.size() > maxLines;
  if (leftOver) lines.resize(maxLines);
  // A cut text shows that it goes on, unless its last line ends in "..." already.
  const bool goesOn = leftOver || (cut && !std::string_view(lines.back()).ends_with(kEllipsis));
  // lines is not empty here: the text is not empty, each paragraph adds at least one line, and
  // maxLines is at least 1.
  if (goesOn) lines.back() = CutWithEllipsis(lines.back());
  return lines;
}

std::vector<std::string> TCellPainter::DescriptionLines(const std::string& text) {
  const std::string_view shown = ShownPart(text);
  const bool cut = shown.size() < text.size();
  if (!DescriptionCache) return WrapDescription(shown, cut);
  // The key names everything the wrapping depends on. The "+" or "=" keeps a text of exactly the
  // maximum length apart from a longer one with the same beginning, because only the longer one
  // must end in "...".
  std::string key = canvas_.FontKey() + "\n" + std::to_string(CellWidth()) + "x" +
                    std::to_string(CellHeight()) + (cut ? "+" : "=");
  key.append(shown);
  if (const std::vector<std::string>* lines = DescriptionCache->Find(key)) return *lines;
  return DescriptionCache->Store(key, WrapDescription(shown, cut));
}

void TCellPainter::ShowDescription(const std::string& text, int alignment) {
  const int lineHeight = std::max(1, canvas_.LineHeight());
  QRect block = text_;
  // Halves the pixels that whole lines leave free: 35 high with lines of 15 leaves 5, so the block
  // starts 2 lower. setTop keeps the bottom edge, and block also serves as the clip.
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
  // Tries the formats from the last to the first; the first one is taken even if it is too wide,
  // and the clip then cuts it.
  for (size_t i = formats.size(); i-- > 0;) {
    text = FormatDateTime(shown, formats[i]);
    if (i == 0 || !TooWide(text)) break;
  }
  ShowText(text, 0);
}

void TCellPainter::ShowQuality(const std::string& alertType, double quality) {
  const std::string pattern = GetXmlAttribute(GeneralInfo, {"QUALITY", alertType}, "FORMAT", "");
  if (pattern.empty()) return;
  try {
    const std::string text = FormatFloatPattern(pattern, quality);
    if (!text.empty()) ShowText(Ellipsize(text), 1);
  } catch (const std::exception&) {
    ReportAfterPaint(std::current_exception(), "AlertGrids, ShowQuality");
  }
}

// A number that does not fit is replaced as a whole, since a number with digits missing would read
// as another value.
std::string TCellPainter::FormatRelVol(double value) {
  const std::string text = FormatFixed(value, 2);
  return TooWide(text) ? kEllipsis : text;
}

std::string TCellPainter::FormatNum(int32_t value) {
  const std::string text = std::to_string(value);
  if (!TooWide(text)) return text;
  // Negative numbers that are too wide end here as well, so only values from 1000 up are scaled.
  if (value < 1000) return kEllipsis;
  if (value <= 999999) return FormatScaled(value / 1000.0, "K");
  return FormatScaled(value / 1000000.0, "M");
}

std::string TCellPainter::FormatScaled(double value, const std::string& suffix) {
  // Gives up decimals before giving up the number: 12.3 with "K" is tried as 12.30K, 12.3K and
  // 12K.
  for (int decimals = 2; decimals >= 0; --decimals) {
    const std::string text = FormatFixed(value, decimals) + suffix;
    if (!TooWide(text)) return text;
  }
  return kEllipsis;
}

void TCellPainter::ShowAge(double time, double now) {
  const double seconds = (now - time) * kSecondsPerDay;
  // Times are in days, so the difference is turned into seconds. 60 seconds give ceil(5.9) = 6
  // doublings and a bar of 12. Ages up to 2 seconds, times ahead of `now` and NaN all take 1.
  const double doublings = seconds > 2 ? std::min(std::ceil(std::log2(seconds)), kMaxAgeBar) : 1;
  const int a = 2 * static_cast<int>(doublings);
  const int left = cell_.left();
  const int right = left + cell_.width();
  const int bottom = cell_.top() + cell_.height();
  canvas_.FillRect(ExclusiveRect(left, cell_.top(), std::min(left + a, right), bottom), kBlack);
  // Blue starts on the last black column, so a bar of 12 shows 11 black columns.
  if (left + a - 1 < right) canvas_.FillRect(ExclusiveRect(left + a - 1, cell_.top(), right, bottom), kAgeBlue);
}

void TCellPainter::ShowRange(double value) {
  if (std::isnan(value)) value = 0.5;
  if (value > 1) return canvas_.FillRect(cell_, kRangeHigh);
  if (value < 0) return canvas_.FillRect(cell_, kRangeLow);
  canvas_.FillRect(cell_, kWhite);
  const int left = cell_.left();
  const int w = cell_.width();
  const int top = cell_.top();
  const int bottom = top + cell_.height();
  // The bar grows from the middle and deepens with the distance: 0.9 in a cell 100 wide fills
  // columns 50 to 89 with (51, 255, 51). Exactly 0.5 leaves the cell white.
  if (value > 0.5) {
    const int k = RoundHalfEven((1 - value) * 510);
    canvas_.FillRect(ExclusiveRect(left + w / 2, top, left + w - RoundHalfEven((1 - value) * w), bottom),
                     QColor(k, 255, k));
  } else if (value < 0.5) {
    const int k = RoundHalfEven(value * 510);
    canvas_.FillRect(ExclusiveRect(left + RoundHalfEven(value * w), top, left + (w + 1) / 2, bottom),
                     QColor(255, k, k));
  }
}

void TCellPainter::ShowChart(const QImage& image, int nominalWidth, QImage& scratch) {
  const int w = cell_.width();
  if (w >= nominalWidth) return canvas_.DrawImage(cell_, image);
  if (w <= 0 || image.isNull()) return;
  if (scratch.width() != w || scratch.height() != image.height())
    scratch = QImage(w, image.height(), QImage::Format_RGB32);
  // A reused scratch still holds the previous chart, which would show to the left of a narrower
  // image.
  if (w > image.width()) scratch.fill(kWhite);
  {
    // The block ends this painter before scratch is drawn from. An image 66 wide in a cell of 40
    // is placed at -26, so its last 40 columns remain.
    QPainter into(&scratch);
    into.drawImage(w - image.width(), 0, image);
  }
  canvas_.DrawImage(cell_, scratch);
}

void TCellPainter::ShowIcon(const QImage& image, int colWidth, int rowHeight) {
  // A column 60 wide gives an icon of 40 by 20; in a centred cell of that width it starts 10 from
  // the left.
  const int b = std::min(kMaxIconWidth, colWidth);
  const int h = b / 2;
  const int top = cell_.top() + (rowHeight - h) / 2;
  int left = cell_.left() + (colWidth - b) / 2;
  if (direction_ == agdLeft) left = cell_.left();
  if (direction_ == agdRight) left = cell_.left() + cell_.width() - b;
  canvas_.DrawImage(QRect(left, top, b, h), image);
}

// ---- reports ------------------------------------------------------------------------

void ReportAfterPaint(std::exception_ptr error, const std::string& location) {
  ReportExceptionLater(std::move(error), location);
}
