/*
 * Builds the alert grid widget and ties together the helpers that do most of its work: layout,
 * arrival, configuration, cell painting, commands and popup menu. Alerts come from the connection
 * through AlertsArrived to the arrival helper, while configuration and formatting news update the
 * window name, the host's callbacks and the look. What remains here is mostly the direction: it
 * decides whether alerts run along rows or columns, and the scroll position, the first visible
 * line and the alert index are converted into each other by it. The constructor's order matters,
 * because the menu is built around items that must exist first, and the panel receives the grid
 * last.
 */
#include "alert_windows/AlertGrids.h"

#include <algorithm>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include "alert_data/AlertIcons.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_windows/AlertArrival.h"
#include "alert_windows/AlertCellPainter.h"
#include "alert_windows/AlertGridConfig.h"
#include "alert_windows/AlertGridLayout.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/FormattingAction.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/GridCommands.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

// Indexed by TDataTypes, so the order must follow the enum. An entry left out would still compile
// and leave a null pointer at the end.
const std::array<const char*, kDataTypeCount> DataTypeCaptions = {
    "",      "Icon", "Time", "Symbol", "Description", "Quality", "Relative Volume",
    "Age",   "#",    "Range", "Weekly Chart", "Daily Chart"};

// In the same order as the captions: 40 for "Icon", 53 for "Weekly Chart" and 66 for "Daily
// Chart". The kinds with -1 have no limit.
const std::array<int, kDataTypeCount> DataTypeMaxWidths = {-1, 40, -1, -1, -1, -1,
                                                           -1, -1, -1, -1, 53, 66};

namespace {

// The number of grids alive, raised in the constructor and lowered in the destructor; the grid
// that brings it to 0 frees the shared configure form. It is a plain integer, which suffices
// because widgets live on the GUI thread.
int32_t gGridCount = 0;

// Checked before the grid widget is built: a grid lives only inside an alert panel.
QWidget* RequirePanel(QWidget* owner) {
  // Runs while the base class is being constructed, so the check precedes all other work. A null
  // owner fails it too, since the cast then gives null.
  VQ_ASSERT(dynamic_cast<TAlertPanel*>(owner) != nullptr);
  return nullptr;  // the panel takes the grid into its grid area at the end of construction
}

// Kind and size of each type column in display order. The constructor applies them in place of the
// single icon column it starts with.
const std::vector<TGridColumnLayout> kDefaultColumns = {
    {cdAge, 51},    {cdTime, 76},         {cdIcon, 40}, {cdDailyRange, 45},
    {cdSymbol, 45}, {cdDescription, 176}, {cdNum, 33},  {cdRelVol, 42}};
const char kDefaultFormatting[] = "LIST_2";

}  // namespace

int32_t GridCount() { return gGridCount; }

// ---- creation ---------------------------------------------------------------------------

TAlertGrid::TAlertGrid(QWidget* owner)
    : TDrawGrid(RequirePanel(owner)),
      panel_(dynamic_cast<TAlertPanel*>(owner)),
      layout_(std::make_unique<TAlertGridLayout>(*this)),
      arrival_(std::make_unique<TAlertArrival>(*this)),
      config_(std::make_unique<TAlertGridConfig>(*this)),
      cellPainter_(std::make_unique<TAlertCellPainter>(*this)),
      commands_(std::make_unique<TGridCommands>(*this)) {
  ++gGridCount;
  AddDefaultsListener(this);
  // The panel keeps this handler and may outlive the grid, so it holds a QPointer and does nothing
  // once the grid is gone.
  panel_->SetRunStopHandler([grid = QPointer<TAlertGrid>(this)] {
    if (grid) grid->Commands().RunStopBacktally();
  });
  // Must come before DefaultsChanged, which adds the grid line flags to the current options or
  // removes them; set afterwards, this value would overwrite them.
  SetOptions(goColSizing | goRowSizing | goColMoving | goRowMoving);
  DefaultsChanged();
  // The smallest layout, a header row and one line, which is also what RebuildForOrientation gives
  // a vertical grid without alerts.
  SetRowCount(2);
  SetFixedCols(0);
  SetColCount(1);
  layout_->SetColumnType(0, cdIcon);
  connection_ = std::make_unique<TAlertWindowConnection>();
  // Capturing plain `this` is enough here: the grid owns the connection and destroys it in its own
  // destructor.
  connection_->OnAlerts = [this](const TAlertRecords& alerts, bool historical) {
    AlertsArrived(alerts, historical);
  };
  connection_->OnConfigChanged = [this] { ConfigChanged(); };
  connection_->OnGeneralInfo = [this] { FormattingChanged(); };
  RegisterIconControl(viewport());
  // The menu takes pointers to these items, so they have to be made before it. SetFormatting and
  // SetDirection also read them, which is why the default layout is applied only later.
  BuildMenuItems();
  popupMenu_ = std::make_unique<TAlertGridMenu>(*this);
  FormattingChanged();
  ApplyWindowLayout(kDefaultColumns, agdDown, kDefaultFormatting);
  // Needs the finished menu, as the commands install their handlers in it.
  commands_->Install(*popupMenu_);
  // Comes last because taking the grid in gives it a parent, and that event leads through
  // changeEvent to a relayout that uses the members set up above.
  panel_->SetGrid(this);
}

TAlertGrid::~TAlertGrid() {
  // The count is lowered first, so the test sees the number of grids that remain without this one.
  if (--gGridCount == 0) FreeConfigureAlertsForm();
  alerts_.Clear();
  UnregisterIconControl(viewport());
  // Destroyed here rather than with the other members, so that its callbacks, which point into
  // this grid, are gone while the grid's members still exist.
  connection_.reset();
}

// The items that arrival, direction and formatting changes touch; the popup menu that
// shows them is built around these.
void TAlertGrid::BuildMenuItems() {
  // These items have both a smart pointer and a Qt parent. That causes no double deletion: members
  // are destroyed before the base class deletes its children, and a deleted child leaves its
  // parent's list.
  ColumnsItem = std::make_unique<QAction>(QStringLiteral("Columns"), this);
  DirectionItem = std::make_unique<QMenu>(QStringLiteral("Direction"), this);
  // Indexed by the direction's value, so the order must be that of the enum, not the order the
  // popup menu shows.
  static const char* const kDirectionCaptions[] = {"Down", "Up", "Left", "Right"};
  for (int value = agdDown; value <= agdRight; ++value) {
    QAction* action = DirectionItem->addAction(Latin1(kDirectionCaptions[value]));
    action->setCheckable(true);
    // The number by which CheckDirectionItems and the popup menu's BuildDirection recognise the
    // action.
    action->setData(value);
  }
  CheckDirectionItems(direction_);
  ColorsItem = std::make_unique<QMenu>(QStringLiteral("Colors"), this);
  RealTimeItem = std::make_unique<QAction>(QStringLiteral("RealTime"), this);
  RealTimeItem->setCheckable(true);
  RealTimeItem->setChecked(true);
  MoreItem = std::make_unique<QAction>(QStringLiteral("More"), this);
  MoreItem->setEnabled(false);
  TimeFrameItem = std::make_unique<QAction>(QStringLiteral("Time Frame..."), this);
}

// ---- arrival and selection --------------------------------------------------------------

void TAlertGrid::AlertsArrived(const TAlertRecords& alerts, bool historical) {
  arrival_->AlertsArrived(alerts, historical);
}

void TAlertGrid::GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                             TCellKind& cellKind) const {
  arrival_->GetCellInfo(point, alertIndex, dataType, cellKind);
}

const TAlertRecord& TAlertGrid::CurrentAlert() const { return arrival_->CurrentAlert(); }

TAlertGridSelectionType TAlertGrid::AllowSelectionType() const { return arrival_->AllowSelectionType(); }

void TAlertGrid::SetAllowSelectionType(TAlertGridSelectionType value) { arrival_->SetAllowSelectionType(value); }

TAlertGridSelectionType TAlertGrid::CurrentSelectionType() const { return arrival_->CurrentSelectionType(); }

bool TAlertGrid::Suspended() const { return arrival_->Suspended(); }

void TAlertGrid::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  // The arrival helper sees the press before the base widget handles it and possibly changes the
  // selection.
  arrival_->MouseDown(shift);
  TDrawGrid::MouseDown(button, shift, x, y);
}

void TAlertGrid::MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
  // The helper decides whether the widget sees the release at all: on false the base handling is
  // skipped.
  if (arrival_->MouseUp(x, y)) TDrawGrid::MouseUp(button, shift, x, y);
}

// ---- column kinds and sizes -------------------------------------------------------------

const std::vector<TDataTypes>& TAlertGrid::ColumnTypes() const { return layout_->ColumnTypes(); }

void TAlertGrid::SetColumnType(int index, TDataTypes kind) { layout_->SetColumnType(index, kind); }

TDataTypes TAlertGrid::GetColumnType(int index) const { return layout_->GetColumnType(index); }

void TAlertGrid::Relayout() { layout_->Relayout(); }

bool TAlertGrid::InRelayout() const { return layout_->InRelayout(); }

void TAlertGrid::AutoSizeColumns() { layout_->AutoSizeColumns(); }

void TAlertGrid::AddColumnOfType(TDataTypes kind) { layout_->AddColumnOfType(kind); }

void TAlertGrid::ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                                   TAlertGridDirection direction, const std::string& formattingName) {
  layout_->ApplyWindowLayout(columns, direction, formattingName);
}

void TAlertGrid::DeleteColumn(int col) { layout_->DeleteColumn(col); }

void TAlertGrid::DeleteRow(int row) { layout_->DeleteRow(row); }

void TAlertGrid::ColWidthsChanged() {
  TDrawGrid::ColWidthsChanged();
  // Relayout sets widths itself and so can lead back here; its guard against nested calls ends the
  // loop. A width dragged by the user takes the same path.
  layout_->Relayout();
}

void TAlertGrid::RowHeightsChanged() {
  TDrawGrid::RowHeightsChanged();
  layout_->Relayout();
}

void TAlertGrid::ColumnMoved(int from, int to) {
  TDrawGrid::ColumnMoved(from, to);
  // The base has already moved the column when the helper is told, so the list of kinds follows a
  // move that is complete.
  layout_->ColumnMoved(from, to);
}

void TAlertGrid::RowMoved(int from, int to) {
  TDrawGrid::RowMoved(from, to);
  layout_->RowMoved(from, to);
}

void TAlertGrid::FontChanged() {
  layout_->Relayout();
  // Repaints even when the relayout changes no size, as the text still looks different in the new
  // font.
  Invalidate();
}

void TAlertGrid::changeEvent(QEvent* event) {
  TDrawGrid::changeEvent(event);
  // The grid is made before it has a parent and measures the fallback line height then;
  // the real font is known once it has one, and may change with the screen.
  const bool refit = event->type() == QEvent::FontChange ||
                     (event->type() == QEvent::ParentChange && parentWidget());
  if (refit) FontChanged();
}

bool TAlertGrid::event(QEvent* event) {
  const bool handled = TDrawGrid::event(event);
  // A new screen can change the measured line height, so it is treated like a new font. The return
  // value stays the base's answer, so the relayout does not claim the event.
  if (event->type() == QEvent::ScreenChangeInternal) FontChanged();
  return handled;
}

// ---- direction and scrolling ------------------------------------------------------------

void TAlertGrid::CheckDirectionItems(TAlertGridDirection value) {
  // Sets the mark on each item, not just on the new one: the actions are in no exclusive group, so
  // the old mark would otherwise remain.
  for (QAction* action : DirectionItem->actions()) action->setChecked(action->data().toInt() == value);
}

void TAlertGrid::SetDirection(TAlertGridDirection value) {
  if (value == direction_) return;
  VQ_ASSERT(value <= agdRight);
  CheckDirectionItems(value);
  // Read before direction_ changes, because the conversion depends on it. With 100 alerts, 20
  // visible rows and top row 11, down gives position 10; for up, SetScrollPosition then picks row
  // 100 - 20 - 10 + 1 = 71, and reading that back gives 10 again.
  const int position = GetScrollPosition();
  const bool wasVertical = Vertical();
  direction_ = value;
  // Down and up share the same rows and differ only in how a row maps to an alert, as left and
  // right do for columns, so a rebuild is needed only when the axis changes.
  if (wasVertical != Vertical()) RebuildForOrientation();
  SetScrollPosition(position);
  Invalidate();
}

// Alert lines and type lines change places at default sizes; then a relayout.
void TAlertGrid::RebuildForOrientation() {
  // Both counts shrink to 1 first, so the long alert axis of the old direction never coexists with
  // that of the new one: 5000 alerts would otherwise briefly mean about 5001 by 5001 cells.
  SetRowCount(1);
  SetColCount(1);
  // The header plus at least one line: no alerts give 2 cells, 5 alerts give 6. The axis is thus
  // always longer than its one fixed line.
  const int alertCells = std::max(1, alerts_.Count()) + 1;
  const int typeCells = layout_->TypeCount();
  // Already answers for the new direction, since SetDirection stores it before calling this.
  if (Vertical()) {
    ColumnsItem->setText(QStringLiteral("Columns"));
    SetRowCount(alertCells);
    SetColCount(typeCells);
    SetFixedRows(1);
    SetFixedCols(0);
  } else {
    ColumnsItem->setText(QStringLiteral("Rows"));
    SetColCount(alertCells);
    SetRowCount(typeCells);
    SetFixedCols(1);
    SetFixedRows(0);
  }
  layout_->Relayout();
}

int TAlertGrid::GetScrollPosition() const {
  const int n = alerts_.Count();
  // The position is the alert index at one edge of the view: the first visible line for down and
  // right, the last visible one for up and left. Without alerts there is none, hence -1.
  if (n == 0) return -1;
  switch (direction_) {
    case agdDown:
      return TopRow() - 1;
    case agdUp:
      return n - TopRow() - VisibleRowCount() + 1;
    case agdLeft:
      return n - LeftCol() - VisibleColCount() + 1;
    case agdRight:
      return LeftCol() - 1;
  }
  // Reached only if direction_ holds a value outside the four directions.
  throw EVqError("Internal Error");
}

void TAlertGrid::SetScrollPosition(int position) {
  // Turns the -1 of an empty grid into 0, so a position read there can be passed straight back.
  const int p = std::max(0, position);
  const int n = alerts_.Count();
  switch (direction_) {
    case agdDown:
      SetTopRow(p + 1);
      return;
    case agdUp:
      // Kept at 1 or more so that the view does not start on the header: 5 alerts with 20 visible
      // rows at position 0 would give -14.
      SetTopRow(std::max(1, n - VisibleRowCount() - p + 1));
      return;
    case agdLeft:
      SetLeftCol(std::max(1, n - VisibleColCount() - p + 1));
      return;
    case agdRight:
      SetLeftCol(p + 1);
      return;
  }
  VQ_ASSERT(false);
}

int TAlertGrid::AlertIndexAt(int col, int row) const {
  // The result is not checked against the alerts, so callers must test for 0 to n - 1. With 100
  // alerts, row 1 is alert 0 for down and 99 for up, while the header row gives -1 and 100. In an
  // empty grid going down, row 1 gives 0 although there is no alert.
  const int n = alerts_.Count();
  switch (direction_) {
    case agdDown:
      return row - 1;
    case agdUp:
      return n - row;
    case agdLeft:
      return n - col;
    case agdRight:
      return col - 1;
  }
  return -1;
}

// ---- formatting -------------------------------------------------------------------------

void TAlertGrid::SetFormatting(const std::string& name) {
  if (name == formattingName_) return;
  formattingName_ = name;
  for (QAction* action : ColorsItem->actions()) {
    // The "Loading from server..." placeholder is a plain action and is passed over by the cast.
    // If the real items do not exist yet, BuildColorsMenu checks the right one when it makes them.
    if (auto* item = dynamic_cast<TFormattingAction*>(action)) {
      item->setCheckable(true);
      item->setChecked(item->FormattingName == name);
    }
  }
  Invalidate();
}

void TAlertGrid::FormattingChanged() {
  // Only marks "Colors" as out of date; the next popup rebuilds it. The pointer is tested because
  // the connection's callback is set before the constructor makes the menu.
  if (popupMenu_) popupMenu_->ColorsMenuBuilt = false;
  // Without a formatting node the grid keeps the formatting it has.
  if (const IXmlNodePtr node = GetFormattingNode()) {
    LoadFormatting(node);
    Invalidate();
  }
}

// ---- configuration strings --------------------------------------------------------------

std::string TAlertGrid::WindowConfig() const { return config_->WindowConfig(); }

void TAlertGrid::SetWindowConfig(const std::string& value) { config_->SetWindowConfig(value); }

std::string TAlertGrid::DataConfig() const { return config_->DataConfig(); }

void TAlertGrid::SetDataConfig(const std::string& value) { config_->SetDataConfig(value); }

// ---- popup menu -------------------------------------------------------------------------

void TAlertGrid::AddCustomMenuItem(const std::string& caption, int32_t id, bool atEnd) {
  popupMenu_->AddCustomMenuItem(caption, id, atEnd);
}

void TAlertGrid::SimulateMenuClick(const std::string& path) { popupMenu_->SimulateClick(path); }

void TAlertGrid::ContextPopup(int col, int row, const QPoint& clientPos) {
  // The base handling may run code that deletes the grid, so the menu is reached only if the grid
  // still exists.
  QPointer<TAlertGrid> grid(this);
  TDrawGrid::ContextPopup(col, row, clientPos);
  if (grid) popupMenu_->Popup(clientPos);
}

// ---- names and defaults -----------------------------------------------------------------

void TAlertGrid::UpdateWindowName() {
  const std::string old = windowName_;
  // The prefix tells the state of the history: a base name of "Gaps" becomes "History:  Gaps (more
  // available)" in hmHistoryMore. Modes not listed show the base name alone.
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
  // Compared with the old name so that the host hears of real changes only. The callback comes
  // last, as it may delete the grid.
  if (OnWindowNameChanged && windowName_ != old) OnWindowNameChanged();
}

void TAlertGrid::ConfigChanged() {
  QPointer<TAlertGrid> grid(this);
  if (baseWindowName_ != connection_->WindowName) {
    baseWindowName_ = connection_->WindowName;
    UpdateWindowName();
    // The name callback may have deleted the grid, so this test must precede the next use of a
    // member.
    if (!grid) return;
  }
  // Called for each configuration change, whether or not the name changed with it.
  if (OnDataConfigChanged) OnDataConfigChanged();
}

void TAlertGrid::DefaultsChanged() {
  // Only these four flags follow the default; the sizing and moving options set in the constructor
  // are left alone.
  const TGridOptions lines = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  SetOptions(GetShowGridLines() ? (Options() | lines) : (Options() & ~lines));
  Invalidate();
}

// ---- painting ---------------------------------------------------------------------------

void TAlertGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                          TGridDrawState state) {
  // The cell's content goes first, so whatever the base class draws for the cell lies on top of
  // it.
  cellPainter_->Paint(painter, col, row, rect, state);
  TDrawGrid::DrawCell(painter, col, row, rect, state);
}

void TAlertGrid::Update() {
  // Drops the grid's own update requests while suspended. Paint makes the same test, because
  // repaints can also be asked for from outside, for instance when the window is uncovered.
  if (!arrival_->Suspended()) TDrawGrid::Update();
}

void TAlertGrid::Paint(QPainter& painter, const QRect& dirty) {
  if (!arrival_->Suspended()) TDrawGrid::Paint(painter, dirty);
}
