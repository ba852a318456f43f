#pragma once
// The alert grid: the owner-drawn grid that shows one alert window's alerts, either as rows
// under a header row or as columns right of a header column. It owns the window's
// connection to the alert data service and its alert list, takes the connection's batches,
// keeps the user's place while alerts arrive, tells the host of every new alert and of
// selections by click, and derives its row heights and column widths from the font.
//
// The grid is the widget and the owner of the window's state; each role has a class of its
// own that the grid owns: TAlertArrival (batches, clicks and selection), TAlertGridLayout
// (column kinds and sizes), TAlertGridConfig (the configuration strings), TAlertCellPainter
// (drawing a cell), TAlertGridMenu (the popup menu) and TGridCommands (the menu's commands
// and their dialogs).
//
// Alert positions: alert index i of n (TAlertList order) is row i + 1 (agdDown), row n - i
// (agdUp), column n - i (agdLeft) or column i + 1 (agdRight). Row 0 (vertical directions)
// or column 0 (horizontal ones) is the header. An empty grid still has one empty alert row
// (column). ColumnTypes is never empty and has one entry per type column (vertical) or
// type row (horizontal).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QAction>

#include "alert_data/AlertRecord.h"
#include "alert_windows/AlertList.h"
#include "alert_windows/DrawGrid.h"
#include "alert_windows/MiscDefaults.h"

class QMenu;
class TAlertArrival;
class TAlertCellPainter;
class TAlertGridConfig;
class TAlertGridLayout;
class TAlertGridMenu;
class TAlertPanel;
class TAlertWindowConnection;
class TGridCommands;

// The kind of data one type column (row) shows.
enum TDataTypes : uint8_t {
  cdBlank = 0,
  cdIcon = 1,
  cdTime = 2,
  cdSymbol = 3,
  cdDescription = 4,
  cdQuality = 5,
  cdRelVol = 6,
  cdAge = 7,
  cdNum = 8,
  cdDailyRange = 9,
  cdWeeklyChart = 10,
  cdDailyChart = 11,
};
inline constexpr int kDataTypeCount = 12;

// The header text and menu caption of each kind ("" for cdBlank).
extern const std::array<const char*, kDataTypeCount> DataTypeCaptions;
// The widest a column of each kind may be, in pixels; -1: no limit.
extern const std::array<int, kDataTypeCount> DataTypeMaxWidths;

// The way alerts move as new ones arrive.
enum TAlertGridDirection : uint8_t {
  agdDown = 0,   // rows, newest live alert on top
  agdUp = 1,     // rows, newest at the bottom
  agdLeft = 2,   // columns, newest rightmost
  agdRight = 3,  // columns, newest leftmost after the header
};

// Which clicks select an alert (AllowSelectionType), or how the selection in progress was
// made (CurrentSelectionType).
enum TAlertGridSelectionType : uint8_t {
  agstNone = 0,
  agstSingleClick = 1,
  agstDoubleClick = 2,
  agstBoth = 3,
};

// What lies under a point (GetCellInfo).
enum TCellKind : uint8_t {
  ckColumnHeader = 0,  // the header row of the vertical directions
  ckRowHeader = 1,     // the header column of the horizontal directions
  ckAlert = 2,         // a cell of an alert held in the list
  ckNothing = 3,       // outside the cells, or a cell without an alert
};

// The layout a new grid starts with: Age 51, Time 76, Icon 40, Range 45, Symbol 45,
// Description 176, # 33, Relative Volume 42, direction agdDown, formatting set "LIST_2".
inline constexpr char kDefaultWindowConfig[] = "B,8,7,51,2,76,1,40,9,45,3,45,4,176,8,33,6,42,0,2";

using TSingleAlertCallback = std::function<void(const TAlertRecord& alert)>;
using TCustomMenuCallback = std::function<void(const std::string& display, int32_t id)>;
using TContextSensitiveMenuCallback = std::function<void(const TAlertRecord& alert, int32_t id)>;
using TBeforeModalCallback = std::function<void(WId handle)>;

// One type column (row) of a layout: its kind and its width (height).
struct TGridColumnLayout {
  TDataTypes Kind;
  int Size;
};

// The number of alert grids alive.
int32_t GridCount();

class TAlertGrid : public TDrawGrid, public IDefaultsListener {
  Q_OBJECT
public:
  // Creates a grid for `owner`, which must be a TAlertPanel (else EAssertionFailed, and
  // nothing is left behind). The panel takes the grid into its grid area and owns it. The
  // grid starts live, in agdDown, with the layout of kDefaultWindowConfig.
  explicit TAlertGrid(QWidget* owner);
  // Frees the alert list and the window connection (which tells the server).
  ~TAlertGrid() override;

  // Events, each skipped when unset.
  std::function<void()> OnDataConfigChanged;    // the server changed the configuration
  std::function<void()> OnWindowConfigChanged;  // after every relayout
  std::function<void()> OnWindowNameChanged;    // WindowName changed
  TSingleAlertCallback OnAlertSelected;         // an alert was selected by a click
  TSingleAlertCallback OnEachAlert;             // once for every arriving alert
  TCustomMenuCallback OnCustomMenu;             // a host menu item was chosen
  TContextSensitiveMenuCallback OnContextSensitiveMenu;  // declared; never raised
  TBeforeModalCallback OnBeforeModal;           // before a dialog is shown modally

  // Popup-menu items that the operations here change. The menu itself is built around
  // them. RealTimeItem's check mark decides which batches are taken: checked, live ones;
  // unchecked, history ones.
  std::unique_ptr<QAction> ColumnsItem;  // caption "Columns" or "Rows"
  std::unique_ptr<QMenu> DirectionItem;  // one checkable action per direction (data: value)
  std::unique_ptr<QMenu> ColorsItem;     // TFormattingAction items
  std::unique_ptr<QAction> RealTimeItem;
  std::unique_ptr<QAction> MoreItem;
  std::unique_ptr<QAction> TimeFrameItem;

  TAlertWindowConnection* Connection() const { return connection_.get(); }
  const TAlertList& Alerts() const { return alerts_; }
  TAlertList& Alerts() { return alerts_; }
  TAlertPanel* Panel() const { return panel_; }
  TAlertGridDirection Direction() const { return direction_; }
  bool Vertical() const { return direction_ == agdDown || direction_ == agdUp; }
  const std::string& FormattingName() const { return formattingName_; }
  const std::string& BaseWindowName() const { return baseWindowName_; }
  const std::string& WindowName() const { return windowName_; }

  // The collaborators, each declared in the header named by its class.
  TAlertArrival& Arrival() { return *arrival_; }
  const TAlertArrival& Arrival() const { return *arrival_; }
  TAlertGridLayout& Layout() { return *layout_; }
  const TAlertGridLayout& Layout() const { return *layout_; }
  TAlertCellPainter& CellPainter() { return *cellPainter_; }
  TAlertGridMenu& PopupMenu() { return *popupMenu_; }
  TGridCommands& Commands() { return *commands_; }

  // Arrival and selection (TAlertArrival).
  void AlertsArrived(const TAlertRecords& alerts, bool historical);
  // What lies under a client point. AlertIndex is reported also for an alert cell whose
  // index holds no alert (kind ckNothing).
  void GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                   TCellKind& cellKind) const;
  // The alert of the selection or each-alert event in progress; kept after the event.
  const TAlertRecord& CurrentAlert() const;
  TAlertGridSelectionType AllowSelectionType() const;
  void SetAllowSelectionType(TAlertGridSelectionType value);
  // agstNone except while OnAlertSelected runs.
  TAlertGridSelectionType CurrentSelectionType() const;
  // True while a batch is stored: painting waits until it is in.
  bool Suspended() const;

  // Column kinds and sizes (TAlertGridLayout).
  const std::vector<TDataTypes>& ColumnTypes() const;
  // Ignores a negative index; extends the list with cdBlank up to `index` first.
  void SetColumnType(int index, TDataTypes kind);
  // cdBlank outside the list.
  TDataTypes GetColumnType(int index) const;
  void Relayout();
  bool InRelayout() const;
  void AutoSizeColumns();
  void AddColumnOfType(TDataTypes kind);
  void ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                         TAlertGridDirection direction, const std::string& formattingName);
  // Vertical: deletes type column `index` (the only one left becomes cdBlank). Horizontal:
  // the plain deletion of alert column `index`. An index outside the type columns (alert
  // columns), or one naming the header, does nothing; otherwise a relayout follows.
  void DeleteColumn(int col) override;
  // The same with rows, the bookkeeping in the horizontal directions.
  void DeleteRow(int row) override;

  // Changes the direction, keeping the newest alert in view. Between a vertical and a
  // horizontal direction the grid is rebuilt at default sizes and laid out again.
  void SetDirection(TAlertGridDirection value);
  // The list index of the newest alert in view; -1 when no alert is held.
  int GetScrollPosition() const;
  // Scrolls so that alert `position` (below 0: 0) is at the edge where alerts arrive.
  void SetScrollPosition(int position);
  // The list index that cell (col, row) shows in the current direction; it may lie outside
  // the list (an empty cell).
  int AlertIndexAt(int col, int row) const;
  void FontChanged();

  // Chooses the formatting set; the "Colors" items follow. An equal name changes nothing.
  void SetFormatting(const std::string& name);
  // Reloads the formatting sets after new general information.
  void FormattingChanged();

  // The configuration strings (TAlertGridConfig).
  std::string WindowConfig() const;
  void SetWindowConfig(const std::string& value);
  std::string DataConfig() const;
  void SetDataConfig(const std::string& value);

  // A host item at the end of the top level (AtEnd) or at its very top.
  void AddCustomMenuItem(const std::string& caption, int32_t id, bool atEnd);
  // Clicks the enabled leaf item found by a comma-text path of captions; else nothing.
  void SimulateMenuClick(const std::string& path);

  // WindowName from BaseWindowName and the history mode; OnWindowNameChanged on a change.
  void UpdateWindowName();
  // The connection's OnConfigChanged: takes the server's window name.
  void ConfigChanged();
  // Grid lines follow the display default; then a repaint.
  void DefaultsChanged() override;

  // Immediate repaint; skipped while Suspended.
  void Update() override;

protected:
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                TGridDrawState state) override;
  void Paint(QPainter& painter, const QRect& dirty) override;
  void ColWidthsChanged() override;
  void RowHeightsChanged() override;
  void ColumnMoved(int from, int to) override;
  void RowMoved(int from, int to) override;
  void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) override;
  void ContextPopup(int col, int row, const QPoint& clientPos) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

private:
  void BuildMenuItems();
  void CheckDirectionItems(TAlertGridDirection value);
  void RebuildForOrientation();

  TAlertPanel* panel_ = nullptr;
  std::unique_ptr<TAlertWindowConnection> connection_;
  TAlertList alerts_;
  std::string formattingName_;
  TAlertGridDirection direction_ = agdDown;
  std::string baseWindowName_;
  std::string windowName_;
  // Declared in the order they are made; the commands, whose dialogs are children of the
  // grid, go first.
  std::unique_ptr<TAlertGridLayout> layout_;
  std::unique_ptr<TAlertArrival> arrival_;
  std::unique_ptr<TAlertGridConfig> config_;
  std::unique_ptr<TAlertCellPainter> cellPainter_;
  std::unique_ptr<TAlertGridMenu> popupMenu_;
  std::unique_ptr<TGridCommands> commands_;
};
