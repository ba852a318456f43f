#pragma once
// Draws one cell of an alert grid: which alert the cell shows, the colours of its
// formatting set, and the painter of its column kind (CellPainter.h).
#include <array>
#include <functional>
#include <string>
#include <QImage>

#include "alert_data/AlertIcons.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/CellPainter.h"
#include "alert_windows/DescriptionLinesCache.h"

class QPainter;

// Where the painters get images: the icon cache unless a test replaced it. A lookup is a
// foreground request; `graphic` is valid until the next lookup of the same kind.
using TCellIconLookup = std::function<void(const std::string& name, TIconKind kind,
                                           const QImage*& graphic, TIconStatus& status)>;
// An empty function restores the icon cache.
void SetCellIconLookup(TCellIconLookup lookup);


class TAlertCellPainter {
public:
  explicit TAlertCellPainter(TAlertGrid& grid) : grid_(grid) {}

  // Paints cell (col, row) of the grid into `rect`; header cells carry gdFixed.
  void Paint(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state);

  // Raised header edges (and a 1-pixel narrower header text) while on.
  bool Ctl3D = true;
  // Scratch bitmaps of weekly (0) and daily (1) charts cut to a narrow cell; null until
  // the first such cell.
  std::array<QImage, 2> ChartBitmaps;

private:
  // The first field cut to what a cell shows is reported, once for the grid.
  void ReportCut(TDataTypes kind, size_t length);
  void PaintAlertValue(TCellPainter& cell, const TAlertRecord& alert, TDataTypes kind, int col,
                       int row);
  void PaintChart(TCellPainter& cell, const char* prefix, const std::string& symbol,
                  TIconKind kind, QImage& scratch, int nominalWidth);

  TAlertGrid& grid_;
  TDescriptionLinesCache descriptionLines_;
  bool cutReported_ = false;
};
