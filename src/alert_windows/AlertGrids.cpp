// The alert grid: creation and destruction, column types, directions, the scroll position
// and the formatting set. Layout rules are in AlertGridLayout.cpp, arrivals and clicks in
// AlertArrival.cpp.
#include "alert_windows/AlertGrids.h"

#include <algorithm>
#include <QMenu>

#include "alert_data/AlertWindowConnection.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/AlertWindowConfig.h"
#include "platform/Exceptions.h"

const std::array<const char*, kDataTypeCount> DataTypeCaptions = {
    "",      "Icon", "Time", "Symbol", "Description", "Quality", "Relative Volume",
    "Age",   "#",    "Range", "Weekly Chart", "Daily Chart"};

const std::array<int, kDataTypeCount> DataTypeMaxWidths = {-1, 40, -1, -1, -1, -1,
                                                           -1, -1, -1, -1, 53, 66};

namespace {

int32_t gGridCount = 0;

// Checked before the grid widget is built: a grid lives only inside an alert panel.
QWidget* RequirePanel(QWidget* owner) {
  VQ_ASSERT(dynamic_cast<TAlertPanel*>(owner) != nullptr);
  return nullptr;  // the panel takes the grid into its grid area at the end of construction
}

const std::vector<TGridColumnLayout> kDefaultColumns = {
    {cdAge, 51},    {cdTime, 76},         {cdIcon, 40}, {cdDailyRange, 45},
    {cdSymbol, 45}, {cdDescription, 176}, {cdNum, 33},  {cdRelVol, 42}};
const char kDefaultFormatting[] = "LIST_2";

}  // namespace

int32_t GridCount() { return gGridCount; }

TAlertGrid::TAlertGrid(QWidget* owner)
    : TDrawGrid(RequirePanel(owner)), panel_(dynamic_cast<TAlertPanel*>(owner)) {
  ++gGridCount;
  allowSelectionType_ = agstDoubleClick;
  AddDefaultsListener(this);
  panel_->SetRunStopHandler([self = QPointer<TAlertGrid>(this)] {
    if (self) self->RunStopBacktally();
  });
  SetOptions(goColSizing | goRowSizing | goColMoving | goRowMoving);
  DefaultsChanged();
  SetRowCount(2);
  SetFixedCols(0);
  SetColCount(1);
  columnTypes_ = {cdIcon};
  connection_ = std::make_unique<TAlertWindowConnection>();
  connection_->OnAlerts = [this](const TAlertRecords& alerts, bool historical) {
    AlertsArrived(alerts, historical);
  };
  connection_->OnConfigChanged = [this] { ConfigChanged(); };
  connection_->OnGeneralInfo = [this] { FormattingChanged(); };
  RegisterForIcons();
  BuildPopupMenu();
  FormattingChanged();
  ApplyWindowLayout(kDefaultColumns, agdDown, kDefaultFormatting);
  InstallGridCommands();  // grid commands: the menu's command handlers
  panel_->SetGrid(this);
}

TAlertGrid::~TAlertGrid() {
  if (--gGridCount == 0) FreeConfigureAlertsForm();
  alerts_.Clear();
  UnregisterForIcons();
  connection_.reset();
}

// The items that arrival, direction and formatting changes touch; the popup menu that
// shows them is built around these.
void TAlertGrid::BuildPopupMenu() {
  ColumnsItem = new QAction(QStringLiteral("Columns"), this);
  DirectionItem = new QMenu(QStringLiteral("Direction"), this);
  static const char* const kDirectionCaptions[] = {"Down", "Up", "Left", "Right"};
  for (int value = agdDown; value <= agdRight; ++value) {
    QAction* action = DirectionItem->addAction(QString::fromLatin1(kDirectionCaptions[value]));
    action->setCheckable(true);
    action->setData(value);
  }
  CheckDirectionItems(direction_);
  ColorsItem = new QMenu(QStringLiteral("Colors"), this);
  RealTimeItem = new QAction(QStringLiteral("RealTime"), this);
  RealTimeItem->setCheckable(true);
  RealTimeItem->setChecked(true);
  MoreItem = new QAction(QStringLiteral("More"), this);
  MoreItem->setEnabled(false);
  TimeFrameItem = new QAction(QStringLiteral("Time Frame..."), this);
}

void TAlertGrid::SetColumnType(int index, TDataTypes kind) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= columnTypes_.size()) columnTypes_.resize(index + 1, cdBlank);
  columnTypes_[index] = kind < kDataTypeCount ? kind : cdBlank;
}

TDataTypes TAlertGrid::GetColumnType(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= columnTypes_.size()) return cdBlank;
  return columnTypes_[index];
}

void TAlertGrid::CheckDirectionItems(TAlertGridDirection value) {
  for (QAction* action : DirectionItem->actions()) action->setChecked(action->data().toInt() == value);
}

void TAlertGrid::SetDirection(TAlertGridDirection value) {
  if (value == direction_) return;
  VQ_ASSERT(value <= agdRight);
  CheckDirectionItems(value);
  const int position = GetScrollPosition();
  const bool wasVertical = Vertical();
  direction_ = value;
  if (wasVertical != Vertical()) {
    SetRowCount(1);
    SetColCount(1);
    const int alertCells = std::max(1, alerts_.Count()) + 1;
    const int typeCells = std::max<int>(1, static_cast<int>(columnTypes_.size()));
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
    Relayout();
  }
  SetScrollPosition(position);
  Invalidate();
}

int TAlertGrid::GetScrollPosition() const {
  const int n = alerts_.Count();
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
  throw EVqError("Internal Error");
}

void TAlertGrid::SetScrollPosition(int position) {
  const int p = std::max(0, position);
  const int n = alerts_.Count();
  switch (direction_) {
    case agdDown:
      SetTopRow(p + 1);
      return;
    case agdUp:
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

void TAlertGrid::SetFormatting(const std::string& name) {
  if (name == formattingName_) return;
  formattingName_ = name;
  for (QAction* action : ColorsItem->actions()) {
    if (auto* item = dynamic_cast<TFormattingAction*>(action)) {
      item->setCheckable(true);
      item->setChecked(item->FormattingName == name);
    }
  }
  Invalidate();
}

void TAlertGrid::Update() {
  if (!suspended_) TDrawGrid::Update();
}

void TAlertGrid::Paint(QPainter& painter, const QRect& dirty) {
  if (!suspended_) TDrawGrid::Paint(painter, dirty);
}
