#pragma once
// The painters of the alert grid's cells: one per column kind, working on the cell being
// drawn through a small canvas, so that their text rules can be checked with fixed
// metrics. TAlertCellPainter maps a grid cell to its alert, applies the formatting set and
// calls them.
//
// Rectangles are right- and bottom-exclusive in the painters' arguments: a cell (L, T, R, B)
// is QRect(L, T, R - L, B - T). Painters never change the alert list, the connection or the
// grid's layout, and never wait: images come from the icon cache or are only requested.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>
#include <QColor>
#include <QImage>
#include <QRect>

#include "alert_data/XmlNode.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/CellCanvas.h"
#include "alert_windows/DescriptionLinesCache.h"

// The most characters of one field that painting looks at. A cell shows a few hundred at
// most: a single line as wide as the widest window (8192 pixels) at 8 pixels a character,
// a description cell a few lines of a few dozen. A longer field is cut to this many before
// anything is measured, and is drawn as going on, ending in "...".
inline constexpr size_t kMaxPaintedTextLength = 1024;

// The painters of one cell. Text goes into the text rectangle, which starts as the cell
// rectangle; bars, charts and the background use the cell rectangle.
class TCellPainter {
public:
  TCellPainter(TCellCanvas& canvas, TAlertGridDirection direction, const QRect& cell);

  const QRect& Cell() const { return cell_; }
  const QRect& TextRect() const { return text_; }
  // The general-information document whose QUALITY element ShowQuality reads.
  IXmlNodePtr GeneralInfo;
  // Where ShowDescription keeps its lines between paints; none when null.
  TDescriptionLinesCache* DescriptionCache = nullptr;
  // The length of the longest field cut to kMaxPaintedTextLength in this cell; 0: none.
  size_t CutLength() const { return cutLength_; }

  // The background: a plain colour, or a texture (null: none) that wins over the colour.
  void SetBrush(const QColor& color, const QImage* texture = nullptr);
  const QColor& BrushColor() const { return brushColor_; }
  void FillCell();
  // With the raised edge (header cells while Ctl3D is on) the edge is drawn and the text
  // rectangle shrinks by 1 on every side; then, when wider than 10, by 1 at left and right.
  void NarrowText(bool raisedEdge);

  int CellWidth() const { return text_.width(); }
  int CellHeight() const { return text_.height(); }
  bool TooWide(const std::string& text);
  // The text when it fits; else its longest prefix that fits with "..." after it, each
  // character measured by itself ("..." alone when not even one character fits). A text
  // longer than kMaxPaintedTextLength counts as not fitting.
  std::string Ellipsize(const std::string& text);
  // 0 (left) in agdLeft, 1 (right) in agdRight, else `defaultAlignment`.
  int TextAlignment(int defaultAlignment) const;
  // One line aligned by TextAlignment: 0 left, 1 right, 2 centred; anything else fails an
  // assertion.
  void ShowText(const std::string& text, int defaultAlignment);
  void DrawTextLeft(const std::string& text);
  void DrawTextRight(const std::string& text);
  // With an opaque background in the brush colour.
  void DrawTextCentered(const std::string& text);
  // Word-wrapped whole lines, centred as a block in the height; a word too long for a line
  // and the last line, when text is left over, end in "...". Alignment 0, 1 or 2. Only the
  // first kMaxPaintedTextLength characters are wrapped.
  void ShowDescription(const std::string& text, int alignment);
  // The lines ShowDescription draws, from DescriptionCache when it holds them.
  std::vector<std::string> DescriptionLines(const std::string& text);
  // The most detailed time format whose text fits; the shortest one otherwise.
  void ShowTime(double time);
  // The QUALITY pattern of `alertType` applied to `quality`, right-aligned; nothing for a
  // missing pattern or an empty text. A pattern that the formatter rejects is reported on
  // the next turn of the event loop ("AlertGrids, ShowQuality") and draws nothing.
  void ShowQuality(const std::string& alertType, double quality);
  std::string FormatRelVol(double value);
  std::string FormatNum(int32_t value);
  std::string FormatScaled(double value, const std::string& suffix);
  // The logarithmic age bar of an alert of `time` at server time `now`.
  void ShowAge(double time, double now);
  // The day-range bar; NaN counts as 0.5.
  void ShowRange(double value);
  // A chart image over the cell; in a cell narrower than `nominalWidth` only its right-hand
  // columns, by way of `scratch` (made on first use, then reused).
  void ShowChart(const QImage& image, int nominalWidth, QImage& scratch);
  // The alert-type icon, at most 40 wide and half as high, centred, or against the cell's
  // left (agdLeft) or right (agdRight) edge.
  void ShowIcon(const QImage& image, int colWidth, int rowHeight);

private:
  // x of a line of `text` aligned 0, 1 or 2 in the text rectangle.
  int AlignedX(const std::string& text, int alignment);
  int CentredY();
  // The part of `text` that painting looks at; notes a cut.
  std::string_view ShownPart(const std::string& text);
  // The lines of the shown part of a description; `cut`: the text goes on after it.
  std::vector<std::string> WrapDescription(std::string_view text, bool cut);
  // Appends the lines of one paragraph; stops once more than `limit` lines are held.
  void WrapParagraph(std::string_view paragraph, size_t limit, std::vector<std::string>& lines);
  // The longest prefix that fits with "..." after it.
  std::string CutWithEllipsis(std::string_view text);

  TCellCanvas& canvas_;
  TAlertGridDirection direction_;
  QRect cell_;
  QRect text_;
  QColor brushColor_;
  const QImage* texture_ = nullptr;
  size_t cutLength_ = 0;
};

// Reports an exception caught while painting on the next turn of the event loop, so that
// the debug window never opens from inside a paint event. Equal reports made before that
// turn are given once.
void ReportAfterPaint(std::exception_ptr error, const std::string& location);
