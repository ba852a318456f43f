/*
 * Takes batches of alerts into a grid and handles mouse releases on it. An accepted batch is
 * stored first, with the scroll position adjusted to the new rows or columns, and then passed to
 * the host one alert at a time; an empty batch just refreshes the age cells. A mouse release is
 * mapped to a cell, which decides between column sizing, help, the description and a selection
 * event. Host callbacks may destroy the grid, so the code watches it through QPointer before
 * touching it again.
 */
#include "alert_windows/AlertArrival.h"

#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertPanels.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Suspends painting while a batch is stored; resumes it and asks for a repaint however the
// storing ends.
class TSuspension {
public:
  TSuspension(TDrawGrid& grid, bool& flag) : grid_(grid), flag_(flag) { flag_ = true; }
  ~TSuspension() {
    flag_ = false;
    grid_.Invalidate();
  }
  TSuspension(const TSuspension&) = delete;
  TSuspension& operator=(const TSuspension&) = delete;

private:
  TDrawGrid& grid_;
  bool& flag_;
};

}  // namespace

// ---- arrival ----------------------------------------------------------------------------

void TAlertArrival::AlertsArrived(const TAlertRecords& alerts, bool historical) {
  // Drops history while the real-time item is checked, and real-time alerts while it is not, so
  // the two kinds do not mix.
  if (historical == grid_.RealTimeItem->isChecked()) return;
  const auto mode = grid_.Connection()->HistoryMode;
  grid_.MoreItem->setEnabled(mode == hmHistoryMore);
  grid_.TimeFrameItem->setEnabled(mode != hmHistoryRequested);
  // Watches the grid across the window name update; if that ends with the grid gone, nothing here
  // may be used any more.
  QPointer<TAlertGrid> grid(&grid_);
  grid_.UpdateWindowName();
  if (!grid) return;
  if (alerts.empty()) {
    RepaintAgeCells();
    return;
  }
  // The host may release the grid, and with it the connection that owns `alerts`, from
  // inside the each-alert event: deliver from a copy.
  const TAlertRecords batch = alerts;
  // Storing comes before delivery, so a host that looks at the grid from its event finds the whole
  // batch in it.
  StoreBatch(batch, historical);
  DeliverEachAlert(batch, historical);
}

void TAlertArrival::StoreBatch(const TAlertRecords& alerts, bool historical) {
  TSuspension suspension(grid_, suspended_);
  // Read before the alerts are added, because the adjustment below starts from the old place. At
  // position 12, five real-time alerts give 17, which keeps the same alerts in view; a view at 0
  // stays at 0 and shows the new ones. History leaves the position as it was.
  int position = grid_.GetScrollPosition();
  grid_.Alerts().AddAll(alerts, historical);
  if (position < 1)
    position = 0;
  else if (!historical)
    position += static_cast<int>(alerts.size());
  KeepPlace(position);
}

// Recounts the alert rows (columns) and shows `position` at the arriving edge. The grid
// widget keeps its first row (column) where the view is full, so the count in view is that
// of a full page, or of the first page while fewer alerts than that are held.
void TAlertArrival::KeepPlace(int position) {
  // One header cell plus the alerts, with at least one alert cell even when none are held: 0
  // alerts give 2 cells and 30 give 31.
  const int cells = std::max(1, grid_.Alerts().Count()) + 1;
  if (grid_.Vertical()) {
    // The new count must be set before the test below, which compares the position with it.
    grid_.SetRowCount(cells);
    if (grid_.VisibleRowCount() + grid_.FixedRows() != grid_.RowCount() && position > grid_.RowCount())
      position = 0;
  } else {
    grid_.SetColCount(cells);
    if (grid_.VisibleColCount() + grid_.FixedCols() != grid_.ColCount() && position > grid_.ColCount())
      position = 0;
  }
  grid_.SetScrollPosition(position);
}

// Only the age cells in view: their bars grow with time.
void TAlertArrival::RepaintAgeCells() {
  const bool vertical = grid_.Vertical();
  // With vertical set, columns are the data types and alerts run down the rows; otherwise the
  // roles swap, so the lines to scan are the visible columns or the visible rows.
  const int first = vertical ? grid_.LeftCol() : grid_.TopRow();
  const int last = first + (vertical ? grid_.VisibleColCount() : grid_.VisibleRowCount());
  for (int line = first; line < last; ++line) {
    if (grid_.GetColumnType(line) != cdAge) continue;
    // Only the header cell's place and thickness are used; the repaint then covers the full height
    // or width of the viewport.
    const QRect header = vertical ? grid_.CellRect(line, 0) : grid_.CellRect(0, line);
    if (vertical)
      grid_.InvalidateRect(QRect(header.left(), 0, header.width(), grid_.viewport()->height()));
    else
      grid_.InvalidateRect(QRect(0, header.top(), grid_.viewport()->width(), header.height()));
  }
}

void TAlertArrival::DeliverEachAlert(const TAlertRecords& batch, bool historical) {
  const char* location =
      historical ? "AlertGrids, OnEachAlert, Historical" : "AlertGrids, OnEachAlert, Realtime";
  QPointer<TAlertGrid> grid(&grid_);
  const size_t count = batch.size();
  // The grid pointer is tested before grid_ is read, so the loop ends safely if a callback
  // destroyed the grid. It also ends once the host clears the event.
  for (size_t k = 0; k < count && grid && grid_.OnEachAlert; ++k) {
    // History goes out in batch order, real-time alerts from back to front: a batch of three is
    // delivered as 2, 1, 0.
    const TAlertRecord& alert = historical ? batch[k] : batch[count - 1 - k];
    currentAlert_ = alert;
    // Caught per alert, so a failing callback does not keep the rest of the batch from the host.
    try {
      TSingleAlertCallback callback = grid_.OnEachAlert;  // the host may reset the event inside
      callback(currentAlert_);
    } catch (const std::exception& e) {
      ReportException(e, location);
    }
  }
}

// ---- cells under the mouse --------------------------------------------------------------

void TAlertArrival::GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                                TCellKind& cellKind) const {
  // Set first, so that a point outside the cells leaves a defined "nothing" result.
  alertIndex = -1;
  cellKind = ckNothing;
  dataType = cdBlank;
  int col = -1;
  int row = -1;
  grid_.MouseToCell(point.x(), point.y(), col, row);
  if (col < 0 || row < 0) return;
  alertIndex = grid_.AlertIndexAt(col, row);
  const bool vertical = grid_.Vertical();
  if (vertical ? row == 0 : col == 0) {
    cellKind = vertical ? ckColumnHeader : ckRowHeader;
    return;
  }
  // Below the last alert the index is out of range while the kind stays ckNothing, so callers must
  // check the kind before using the index.
  if (!grid_.Alerts().IsValidIndex(alertIndex)) return;
  cellKind = ckAlert;
  dataType = grid_.GetColumnType(vertical ? col : row);
}

bool TAlertArrival::MouseUp(int x, int y) {
  // A selection callback inside HandleRelease may destroy the grid. False then tells the caller
  // so, and no member is touched.
  QPointer<TAlertGrid> grid(&grid_);
  if (lastShift_ & ssLeft) HandleRelease(x, y);
  if (!grid) return false;
  currentSelectionType_ = agstNone;
  return true;
}

void TAlertArrival::HandleRelease(int x, int y) {
  int alertIndex;
  TDataTypes dataType;
  TCellKind cellKind;
  GetCellInfo(QPoint(x, y), alertIndex, dataType, cellKind);
  // A double click ends here whatever was hit, so its release does not also set the description or
  // count as a single click.
  if (lastShift_ & ssDouble) {
    if (cellKind == ckColumnHeader) grid_.AutoSizeColumns();
    if (cellKind == ckAlert &&
        (allowSelectionType_ == agstDoubleClick || allowSelectionType_ == agstBoth))
      Select(alertIndex, agstDoubleClick);
    return;
  }
  if (cellKind != ckAlert) return;
  const TAlertRecord alert = grid_.Alerts().Get(alertIndex);
  grid_.Panel()->SetDescription(DescriptionText(alert));
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  // On an icon cell with help enabled, the click shows help in place of raising the selection
  // event; the description has already been set.
  if (dataType == cdIcon && connection && connection->GetHelpEnabled()) {
    connection->ShowHelp(alert.AlertType);
    return;
  }
  if (allowSelectionType_ == agstSingleClick || allowSelectionType_ == agstBoth)
    Select(alertIndex, agstSingleClick);
}

void TAlertArrival::Select(int alertIndex, TAlertGridSelectionType how) {
  if (!grid_.OnAlertSelected) return;
  // Set before the callback so that it can be read during the event; MouseUp resets it to agstNone
  // afterwards.
  currentSelectionType_ = how;
  currentAlert_ = grid_.Alerts().Get(alertIndex);
  // Calling a copy keeps the callable alive if the host replaces the event while it runs.
  TSingleAlertCallback callback = grid_.OnAlertSelected;
  callback(currentAlert_);
}

std::string TAlertArrival::DescriptionText(const TAlertRecord& alert) {
  const TPossibleTimeFormats& formats = GetPossibleTimeFormats();
  // Uses the last of the available formats, after adding the time offset. With no formats the time
  // is left empty and the rest of the text is still built.
  const std::string time =
      formats.empty() ? std::string() : FormatDateTime(alert.Time + GetTimeOffset(), formats.back());
  return alert.Symbol + " at " + time + ":  " + alert.Description;
}
