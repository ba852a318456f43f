// The alert grid's live side: batches from the window connection, the each-alert event,
// clicks that describe or select an alert, the window name by history mode and the display
// defaults.
#include <QDateTime>
#include <QMenu>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/GetAlertData.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

std::string FormatTime(double localTime, const std::string& format) {
  return QDateTimeFromDateTime(localTime).toString(QString::fromLatin1(format)).toLatin1().toStdString();
}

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

void TAlertGrid::AlertsArrived(const TAlertRecords& alerts, bool historical) {
  if (historical == RealTimeItem->isChecked()) return;
  MoreItem->setEnabled(connection_->HistoryMode == hmHistoryMore);
  TimeFrameItem->setEnabled(connection_->HistoryMode != hmHistoryRequested);
  QPointer<TAlertGrid> self(this);
  UpdateWindowName();
  if (!self) return;
  if (alerts.empty()) {
    RepaintAgeCells();
    return;
  }
  // The host may release the grid, and with it the connection that owns `alerts`, from
  // inside the each-alert event: deliver from a copy.
  const TAlertRecords batch = alerts;
  StoreBatch(batch, historical);
  DeliverEachAlert(batch, historical);
}

void TAlertGrid::StoreBatch(const TAlertRecords& alerts, bool historical) {
  TSuspension suspension(*this, suspended_);
  int position = GetScrollPosition();
  alerts_.AddAll(alerts, historical);
  if (position < 1)
    position = 0;
  else if (!historical)
    position += static_cast<int>(alerts.size());
  KeepPlace(position);
}

// Recounts the alert rows (columns) and shows `position` at the arriving edge. The grid
// widget keeps its first row (column) where the view is full, so the count in view is that
// of a full page, or of the first page while fewer alerts than that are held.
void TAlertGrid::KeepPlace(int position) {
  const int cells = std::max(1, alerts_.Count()) + 1;
  if (Vertical()) {
    SetRowCount(cells);
    if (VisibleRowCount() + FixedRows() != RowCount() && position > RowCount()) position = 0;
  } else {
    SetColCount(cells);
    if (VisibleColCount() + FixedCols() != ColCount() && position > ColCount()) position = 0;
  }
  SetScrollPosition(position);
}

// Only the age cells in view: their bars grow with time.
void TAlertGrid::RepaintAgeCells() {
  const bool vertical = Vertical();
  const int first = vertical ? LeftCol() : TopRow();
  const int last = first + (vertical ? VisibleColCount() : VisibleRowCount());
  for (int line = first; line < last; ++line) {
    if (GetColumnType(line) != cdAge) continue;
    const QRect header = vertical ? CellRect(line, 0) : CellRect(0, line);
    if (vertical)
      InvalidateRect(QRect(header.left(), 0, header.width(), viewport()->height()));
    else
      InvalidateRect(QRect(0, header.top(), viewport()->width(), header.height()));
  }
}

void TAlertGrid::DeliverEachAlert(const TAlertRecords& batch, bool historical) {
  const char* location =
      historical ? "AlertGrids, OnEachAlert, Historical" : "AlertGrids, OnEachAlert, Realtime";
  QPointer<TAlertGrid> self(this);
  const size_t count = batch.size();
  for (size_t k = 0; k < count && self && OnEachAlert; ++k) {
    const TAlertRecord& alert = historical ? batch[k] : batch[count - 1 - k];
    currentAlert_ = alert;
    try {
      TSingleAlertCallback callback = OnEachAlert;  // the host may reset the event inside
      callback(currentAlert_);
    } catch (const std::exception& e) {
      ReportException(e, location);
    }
  }
}

// ---- cells under the mouse --------------------------------------------------------------

void TAlertGrid::GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                             TCellKind& cellKind) const {
  alertIndex = -1;
  cellKind = ckNothing;
  dataType = cdBlank;
  int col = -1;
  int row = -1;
  MouseToCell(point.x(), point.y(), col, row);
  if (col < 0 || row < 0) return;
  alertIndex = AlertIndexAt(col, row);
  const bool vertical = Vertical();
  if (vertical ? row == 0 : col == 0) {
    cellKind = vertical ? ckColumnHeader : ckRowHeader;
    return;
  }
  if (!alerts_.IsValidIndex(alertIndex)) return;
  cellKind = ckAlert;
  dataType = GetColumnType(vertical ? col : row);
}

void TAlertGrid::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  lastShift_ = shift;
  TDrawGrid::MouseDown(button, shift, x, y);
}

void TAlertGrid::MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
  QPointer<TAlertGrid> self(this);
  if (lastShift_ & ssLeft) HandleRelease(x, y);
  if (!self) return;
  currentSelectionType_ = agstNone;
  TDrawGrid::MouseUp(button, shift, x, y);
}

void TAlertGrid::HandleRelease(int x, int y) {
  int alertIndex;
  TDataTypes dataType;
  TCellKind cellKind;
  GetCellInfo(QPoint(x, y), alertIndex, dataType, cellKind);
  if (lastShift_ & ssDouble) {
    if (cellKind == ckColumnHeader) AutoSizeColumns();
    if (cellKind == ckAlert &&
        (allowSelectionType_ == agstDoubleClick || allowSelectionType_ == agstBoth))
      Select(alertIndex, agstDoubleClick);
    return;
  }
  if (cellKind != ckAlert) return;
  const TAlertRecord alert = alerts_.Get(alertIndex);
  panel_->SetDescription(DescriptionText(alert));
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (dataType == cdIcon && connection && connection->GetHelpEnabled()) {
    connection->ShowHelp(alert.AlertType);
    return;
  }
  if (allowSelectionType_ == agstSingleClick || allowSelectionType_ == agstBoth)
    Select(alertIndex, agstSingleClick);
}

void TAlertGrid::Select(int alertIndex, TAlertGridSelectionType how) {
  if (!OnAlertSelected) return;
  currentSelectionType_ = how;
  currentAlert_ = alerts_.Get(alertIndex);
  TSingleAlertCallback callback = OnAlertSelected;
  callback(currentAlert_);
}

std::string TAlertGrid::DescriptionText(const TAlertRecord& alert) {
  const TPossibleTimeFormats& formats = GetPossibleTimeFormats();
  const std::string time =
      formats.empty() ? std::string() : FormatTime(alert.Time + GetTimeOffset(), formats.back());
  return alert.Symbol + " at " + time + ":  " + alert.Description;
}

// ---- names and defaults -----------------------------------------------------------------

void TAlertGrid::UpdateWindowName() {
  const std::string old = windowName_;
  switch (connection_->HistoryMode) {
    case hmHistoryRequested:
      windowName_ = "History Loading:  " + baseWindowName_;
      break;
    case hmHistoryMore:
      windowName_ = "History:  " + baseWindowName_ + " (more available)";
      break;
    case hmHistoryFinished:
      windowName_ = "History:  " + baseWindowName_;
      break;
    default:
      windowName_ = baseWindowName_;
      break;
  }
  if (OnWindowNameChanged && windowName_ != old) OnWindowNameChanged();
}

void TAlertGrid::ConfigChanged() {
  QPointer<TAlertGrid> self(this);
  if (baseWindowName_ != connection_->WindowName) {
    baseWindowName_ = connection_->WindowName;
    UpdateWindowName();
    if (!self) return;
  }
  if (OnDataConfigChanged) OnDataConfigChanged();
}

void TAlertGrid::DefaultsChanged() {
  const TGridOptions lines = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  SetOptions(GetShowGridLines() ? (Options() | lines) : (Options() & ~lines));
  Invalidate();
}
