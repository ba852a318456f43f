/*
 * Turns a grid position into pixels: the position gives an alert index and a column kind, the
 * alert's formatting set gives colours, and a switch on the kind picks the drawing call. Colours
 * must be settled before FillCell, because the fill uses the brush chosen for the alert. Images
 * come through one replaceable lookup and count only once loaded, so a cell whose image is pending
 * is drawn without it. A header cell ends with its caption, and a cell without an alert ends with
 * the fill.
 */
#include "alert_windows/AlertCellPainter.h"

#include <cmath>
#include <QPainter>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/CellPainter.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/PainterCanvas.h"
#include "platform/FileNameEncode.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int kWeeklyChartWidth = 53;
constexpr int kDailyChartWidth = 66;
const QColor kBlack(0, 0, 0);

// A function-local static is built at the first call, so the lookup can be set or used whatever
// the initialization order of other globals.
TCellIconLookup& IconLookup() {
  static TCellIconLookup lookup;
  return lookup;
}

void LookUpIcon(const std::string& name, TIconKind kind, const QImage*& graphic,
                TIconStatus& status) {
  // Both outputs are reset first, so a replacement lookup that leaves them alone reads as "not
  // requested, no image".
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
  return status == isLoaded ? graphic : nullptr;
}

// The formatting set's attributes of an alert's cell: background, font colour, bold.
void ApplyDisplayInfo(const TAlertDisplayInfo& info, TCellPainter& painter, TCellCanvas& canvas) {
  // A background image wins over a background colour when the set has both. While the texture is
  // pending the function returns, so font colour and bold are held back as well.
  if (info.Has(adfBackgroundImage)) {
    const QImage* texture = LoadedIcon(info.BackgroundImage, ikTexture);
    if (!texture) return;  // plain colours until the texture has arrived
    painter.SetBrush(painter.BrushColor(), texture);
  } else if (info.Has(adfBackgroundColor)) {
    painter.SetBrush(ColorValueToQColor(info.BackgroundColor));
  }
  if (info.Has(adfFontColor)) canvas.SetTextColor(ColorValueToQColor(info.FontColor));
  if (info.Has(adfBold)) canvas.SetBold(true);
}

}  // namespace

void SetCellIconLookup(TCellIconLookup lookup) { IconLookup() = std::move(lookup); }

void TAlertCellPainter::Paint(QPainter& painter, int col, int row, const QRect& rect,
                              TGridDrawState state) {
  const int alertIndex = grid_.AlertIndexAt(col, row);
  // Kinds run along the columns of a vertical grid and along the rows of a horizontal one.
  const TDataTypes kind = grid_.GetColumnType(grid_.Vertical() ? col : row);
  const bool fixed = (state & gdFixed) != 0;
  const QPalette& palette = grid_.palette();
  TPainterCanvas canvas(painter, grid_.font(), palette.color(QPalette::Light), palette.color(QPalette::Dark));
  canvas.SetTextColor(palette.color(QPalette::Text));
  TCellPainter cell(canvas, grid_.Direction(), rect);
  cell.SetBrush(fixed ? grid_.FixedColor() : grid_.Color());
  // Painting changes nothing in the list, so the alert is read in place: fields from
  // outside may be megabytes long.
  const TAlertRecord* alert = grid_.Alerts().IsValidIndex(alertIndex) ? &grid_.Alerts().At(alertIndex) : nullptr;
  if (alert) {
    if (const TAlertDisplayInfo* info = FindDisplayInfo(grid_.FormattingName(), alert->AlertType))
      ApplyDisplayInfo(*info, cell, canvas);
  }
  cell.FillCell();
  cell.NarrowText(fixed && Ctl3D);
  if (fixed) {
    // Replaces the palette colour and any font colour of a formatting set, so captions stay black.
    canvas.SetTextColor(kBlack);
    cell.DrawTextCentered(cell.Ellipsize(DataTypeCaptions[kind]));
    return;
  }
  if (!alert) return;
  // The cell painter lives for this call only; the cache belongs to this object and carries over
  // to later paints.
  cell.DescriptionCache = &descriptionLines_;
  PaintAlertValue(cell, *alert, kind, col, row);
  if (cell.CutLength() > 0) ReportCut(kind, cell.CutLength());
}

void TAlertCellPainter::ReportCut(TDataTypes kind, size_t length) {
  // Later calls leave here, so repainting many long fields builds no further messages.
  if (cutReported_) return;
  cutReported_ = true;
  DebugOutputLater("AlertGrids, DrawCell: a " + std::string(DataTypeCaptions[kind]) + " of " +
                   std::to_string(length) + " bytes is painted from its first " +
                   std::to_string(kMaxPaintedTextLength) + " (the most a cell shows); "
                   "further cut fields of this window are not reported");
}

// A value that is not set leaves just the filled background: a time or Num of 0 or less, a Quality
// or RelVol that is NaN. A RelVol of 0 is therefore still drawn, a Num of 0 is not.
void TAlertCellPainter::PaintAlertValue(TCellPainter& cell, const TAlertRecord& alert,
                                        TDataTypes kind, int col, int row) {
  switch (kind) {
    case cdBlank:
      return;
    case cdIcon:
      if (const QImage* icon = LoadedIcon(alert.AlertType + ".gif", ikAlert))
        cell.ShowIcon(*icon, grid_.ColWidths(col), grid_.RowHeights(row));
      return;
    case cdTime:
      if (alert.Time > 0) cell.ShowTime(alert.Time);
      return;
    case cdSymbol:
      return cell.ShowText(cell.Ellipsize(alert.Symbol), 0);
    case cdDescription:
      return cell.ShowDescription(alert.Description, cell.TextAlignment(0));
    case cdQuality:
      if (!std::isnan(alert.Quality)) {
        // There may be no connection; the quality is then drawn without its general information.
        TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
        cell.GeneralInfo = connection ? connection->GeneralInfo() : nullptr;
        cell.ShowQuality(alert.AlertType, alert.Quality);
      }
      return;
    case cdRelVol:
      if (!std::isnan(alert.RelVol)) cell.ShowText(cell.FormatRelVol(alert.RelVol), 1);
      return;
    case cdAge:
      if (alert.Time > 0) {
        // The age is counted from the connection's clock when there is one, and from the local
        // clock otherwise.
        TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
        cell.ShowAge(alert.Time, connection ? connection->ServerNow() : LocalNow());
      }
      return;
    case cdNum:
      if (alert.Num > 0) cell.ShowText(cell.FormatNum(alert.Num), 1);
      return;
    case cdDailyRange:
      return cell.ShowRange(alert.DayRange);
    case cdWeeklyChart:
      return PaintChart(cell, "W_", alert.Symbol, ikWeeklyChart, ChartBitmaps[0], kWeeklyChartWidth);
    case cdDailyChart:
      return PaintChart(cell, "D_", alert.Symbol, ikDailyChart, ChartBitmaps[1], kDailyChartWidth);
  }
}

// Only the symbol is encoded, not the prefix or the extension: one that encodes to ABC gives
// W_ABC.gif for the weekly chart. The caller passes a separate scratch bitmap for each chart kind.
void TAlertCellPainter::PaintChart(TCellPainter& cell, const char* prefix, const std::string& symbol,
                                   TIconKind kind, QImage& scratch, int nominalWidth) {
  if (const QImage* chart = LoadedIcon(prefix + FileNameEncode(symbol) + ".gif", kind))
    cell.ShowChart(*chart, nominalWidth, scratch);
}
