#pragma once
// The alert grid: the owner-drawn grid that shows one alert window's alerts, either as rows
// under a header row or as columns right of a header column. It owns the window's
// connection to the alert data service and its alert list, takes the connection's batches,
// keeps the user's place while alerts arrive, tells the host of every new alert and of
// selections by click, and derives its row heights and column widths from the font.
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
#include <QImage>
#include <QPointer>

#include "alert_data/AlertRecord.h"
#include "alert_windows/AlertList.h"
#include "alert_windows/DrawGrid.h"
#include "alert_windows/MiscDefaults.h"

class QMenu;
class TAlertPanel;
class TAlertWindowConnection;
class TAlertGridMenu;  // configuration strings and popup menu
class TCellPainter;     // cell painting
enum TIconKind : uint8_t;
class TSelectHistoryRangeForm;  // grid commands
class TContentsSaver;
class TMiscDebugWindow;
struct TBacktallyInfo;
class TBacktallyConfigWindow;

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

// An item of the "Colors" submenu that chooses one formatting set.
class TFormattingAction : public QAction {
public:
  using QAction::QAction;
  std::string FormattingName;
};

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

  // ---- events (each skipped when unset) -----------------------------------------------
  std::function<void()> OnDataConfigChanged;    // the server changed the configuration
  std::function<void()> OnWindowConfigChanged;  // after every relayout
  std::function<void()> OnWindowNameChanged;    // WindowName changed
  TSingleAlertCallback OnAlertSelected;         // an alert was selected by a click
  TSingleAlertCallback OnEachAlert;             // once for every arriving alert
  TCustomMenuCallback OnCustomMenu;             // a host menu item was chosen
  TContextSensitiveMenuCallback OnContextSensitiveMenu;  // declared; never raised
  TBeforeModalCallback OnBeforeModal;           // before a dialog is shown modally

  // ---- state --------------------------------------------------------------------------
  TAlertWindowConnection* Connection() const { return connection_.get(); }
  const TAlertList& Alerts() const { return alerts_; }
  TAlertList& Alerts() { return alerts_; }
  // The alert of the selection or each-alert event in progress; kept after the event.
  const TAlertRecord& CurrentAlert() const { return currentAlert_; }
  const std::vector<TDataTypes>& ColumnTypes() const { return columnTypes_; }
  TAlertGridDirection Direction() const { return direction_; }
  bool Suspended() const { return suspended_; }
  bool InRelayout() const { return inRelayout_; }
  const std::string& FormattingName() const { return formattingName_; }
  const std::string& BaseWindowName() const { return baseWindowName_; }
  const std::string& WindowName() const { return windowName_; }
  TAlertGridSelectionType AllowSelectionType() const { return allowSelectionType_; }
  void SetAllowSelectionType(TAlertGridSelectionType value) { allowSelectionType_ = value; }
  // agstNone except while OnAlertSelected runs.
  TAlertGridSelectionType CurrentSelectionType() const { return currentSelectionType_; }
  TShiftState LastShift() const { return lastShift_; }
  TAlertPanel* Panel() const { return panel_; }

  // Popup-menu items that the operations here change. The menu itself is built around
  // them; until then they stand alone. RealTimeItem's check mark decides which batches are
  // taken: checked, live ones; unchecked, history ones.
  QAction* ColumnsItem = nullptr;     // caption "Columns" or "Rows"
  QMenu* DirectionItem = nullptr;     // one checkable action per direction (data: value)
  QMenu* ColorsItem = nullptr;        // TFormattingAction items
  QAction* RealTimeItem = nullptr;
  QAction* MoreItem = nullptr;
  QAction* TimeFrameItem = nullptr;

  // ---- column types -------------------------------------------------------------------
  // Ignores a negative index; extends the list with cdBlank up to `index` first.
  void SetColumnType(int index, TDataTypes kind);
  // cdBlank outside the list.
  TDataTypes GetColumnType(int index) const;

  // ---- layout -------------------------------------------------------------------------
  // Changes the direction, keeping the newest alert in view. Between a vertical and a
  // horizontal direction the grid is rebuilt at default sizes and laid out again.
  void SetDirection(TAlertGridDirection value);
  // The list index of the newest alert in view; -1 when no alert is held.
  int GetScrollPosition() const;
  // Scrolls so that alert `position` (below 0: 0) is at the edge where alerts arrive.
  void SetScrollPosition(int position);
  // Row heights and column widths from the font and the kinds, then OnWindowConfigChanged.
  // Does nothing when called from inside itself.
  void Relayout();
  void FontChanged();
  // Vertical directions: fits the type columns to the client width (never below 3 pixels,
  // icon and chart columns within their limits). Horizontal ones: nothing.
  void AutoSizeColumns();
  // Appends a type column (row), or reuses a blank last one, of `kind`; then relayout.
  void AddColumnOfType(TDataTypes kind);
  // Vertical: deletes type column `index` (the only one left becomes cdBlank). Horizontal:
  // the plain deletion of alert column `index`. An index outside the type columns (alert
  // columns), or one naming the header, does nothing; otherwise a relayout follows.
  void DeleteColumn(int col) override;
  // The same with rows, the bookkeeping in the horizontal directions.
  void DeleteRow(int row) override;
  // Sets the type columns (rows) with their sizes, the direction and the formatting set,
  // then lays the grid out. An empty list leaves one cdBlank column.
  void ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                         TAlertGridDirection direction, const std::string& formattingName);
  // Chooses the formatting set; the "Colors" items follow. An equal name changes nothing.
  void SetFormatting(const std::string& name);
  // Reloads the formatting sets after new general information.
  void FormattingChanged();

  // ---- arrival and selection ----------------------------------------------------------
  // The connection's batches. An empty batch is a tick that repaints the visible age
  // cells. OnEachAlert is raised for every alert of a copy of the batch, oldest first; the
  // loop stops when the grid is released inside it.
  void AlertsArrived(const TAlertRecords& alerts, bool historical);
  // What lies under a client point. AlertIndex is reported also for an alert cell whose
  // index holds no alert (kind ckNothing).
  void GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                   TCellKind& cellKind) const;
  // WindowName from BaseWindowName and the history mode; OnWindowNameChanged on a change.
  void UpdateWindowName();
  // The connection's OnConfigChanged: takes the server's window name.
  void ConfigChanged();
  // Grid lines follow the display default; then a repaint.
  void DefaultsChanged() override;
  // Symbol + " at " + the time in the most detailed format + ":  " + Description.
  static std::string DescriptionText(const TAlertRecord& alert);

  // The list index that cell (col, row) shows in the current direction; it may lie outside
  // the list (an empty cell).
  int AlertIndexAt(int col, int row) const;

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
  void changeEvent(QEvent* event) override;

private:
  bool Vertical() const { return direction_ == agdDown || direction_ == agdUp; }
  void BuildPopupMenu();
  void CheckDirectionItems(TAlertGridDirection value);
  void RunStopBacktally();
  void RegisterForIcons();
  void UnregisterForIcons();
  void MoveColumnType(int from, int to);
  void TrimColumnTypes(int count);
  void StoreBatch(const TAlertRecords& alerts, bool historical);
  void KeepPlace(int position);
  void RepaintAgeCells();
  void DeliverEachAlert(const TAlertRecords& batch, bool historical);
  void HandleRelease(int x, int y);
  void Select(int alertIndex, TAlertGridSelectionType how);
  int TextHeight() const;

  TAlertPanel* panel_ = nullptr;
  std::vector<TDataTypes> columnTypes_;
  std::unique_ptr<TAlertWindowConnection> connection_;
  TAlertList alerts_;
  TAlertRecord currentAlert_;
  std::string formattingName_;
  bool suspended_ = false;
  TAlertGridDirection direction_ = agdDown;
  bool inRelayout_ = false;
  std::string baseWindowName_;
  std::string windowName_;
  TAlertGridSelectionType allowSelectionType_ = agstDoubleClick;
  TAlertGridSelectionType currentSelectionType_ = agstNone;
  TShiftState lastShift_ = 0;

  // ---- Configuration strings and popup menu (AlertGridConfig.cpp, AlertGridMenu.cpp) ----
public:
  // A window configuration string as read, before anything in a grid changes.
  struct TWindowConfigText {
    enum TOutcome : uint8_t {
      wcIgnored,   // not an "A", "B" or "C" text of enough tokens: nothing changes
      wcRejected,  // a direction outside 0 to 3: nothing changes, not even a relayout
      wcLayout,    // a layout to apply
    };
    TOutcome Outcome = wcIgnored;
    // Empty: one cdBlank entry at the current width of grid column 0. Types outside 0 to
    // 11 are cdBlank already, sizes at least 1.
    std::vector<TGridColumnLayout> Columns;
    TAlertGridDirection Direction = agdDown;
    bool OldForm = false;          // "A": the formatting set and the panel heights stay
    std::string FormattingNumber;  // the text of the formatting-set token ("B", "C")
    bool HasDescriptionHeight = false;
    int DescriptionHeight = 0;     // a token that is no integer counts as 1
    bool HasBacktallyHeight = false;
    int BacktallyHeight = 0;
  };
  // Reads a window configuration string. Throws EConvertError for a token that is not a
  // 32-bit decimal integer where the form needs one, a negative count, or an empty text.
  static TWindowConfigText ReadWindowConfig(const std::string& text);
  // The "C" form of the current layout.
  std::string WindowConfig() const;
  // Applies an "A", "B" or "C" text, then lays the grid out (not after a rejected
  // direction). A bad text changes nothing and is reported to the debug window.
  void SetWindowConfig(const std::string& value);
  // The window connection's alert configuration.
  std::string DataConfig() const;
  // Drops everything up to a first "?" (a text with a second one is ignored); an empty
  // rest is ignored; otherwise the configuration is stored and the window made live.
  void SetDataConfig(const std::string& value);
  // The number written for the formatting set: the text after the first "_" of `name` as
  // an integer above 0, else 0.
  static int FormattingSetNumber(const std::string& name);

  // The popup menu, built on first use; it lives as long as the grid.
  TAlertGridMenu& PopupMenu();
  // A host item at the end of the top level (AtEnd) or at its very top.
  void AddCustomMenuItem(const std::string& caption, int32_t id, bool atEnd);
  // Clicks the enabled leaf item found by a comma-text path of captions; else nothing.
  void SimulateMenuClick(const std::string& path);
  // False after new general information: the next popup rebuilds "Colors".
  bool ColorsMenuBuilt = false;

protected:
  void ContextPopup(int col, int row, const QPoint& clientPos) override;

private:
  TAlertGridMenu* popupMenu_ = nullptr;  // a child object of the grid
  // ---- end of configuration strings and popup menu ----

  // ---- Cell painting (CellPainting.cpp, FormattingSets.cpp) ---------------------------
public:
  // Raised header edges (and a 1-pixel narrower header text) while on.
  bool Ctl3D = true;
  // Scratch bitmaps of weekly (0) and daily (1) charts cut to a narrow cell; null until
  // the first such cell.
  std::array<QImage, 2> ChartBitmaps;

private:
  void PaintCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state);
  void PaintAlertValue(TCellPainter& cell, const TAlertRecord& alert, TDataTypes kind, int col,
                       int row);
  void PaintChart(TCellPainter& cell, const char* prefix, const std::string& symbol,
                  TIconKind kind, QImage& scratch, int nominalWidth);
  // ---- end of cell painting ----

  // ---- Grid commands (GridCommands.cpp, ContentsExport.cpp) ---------------------------
  // The commands behind the popup menu's "Clear", "History" items, "Save Contents..." and
  // "Collaborate...", and the backtally bar's Run/Stop button. Dialogs run modally with a
  // nested event loop: alerts keep arriving and the host may release the grid meanwhile,
  // which ends the command.
public:
  // Empties the list (the next live registration skips the recent alerts) and leaves the
  // header and one empty alert row (column).
  void ClearAlerts();
  // Inverts "RealTime": checked goes live, unchecked asks for up to TAlertList capacity
  // alerts of history in the range last set on the connection. "More" and "Time Frame..."
  // are disabled until the next batch; "Clear" is enabled exactly when live.
  void ToggleRealTime();
  // ToggleRealTime when "RealTime" is not checked.
  void EnsureLive();
  // Empties the grid and asks for the next part of the history.
  void MoreHistory();
  // Shows the grid's history range dialog (created on first use, kept); when accepted,
  // empties the grid and asks for the history of the chosen range.
  void SelectTimeFrame();
  // Edits the window's alert configuration in the shared configuration dialog; when
  // accepted, stores it and goes live. Whether it was accepted. An empty caption keeps
  // the dialog's own.
  bool Configure(const std::string& caption = std::string());
  // Shows the collaboration dialog with the viewing location followed by DataConfig;
  // an accepted text goes to SetDataConfig.
  void Collaborate();
  // Asks for a file and writes every alert held as CSV (ContentsExport.h).
  void SaveContents();
  // The progress of a backtally run: the bar's text, the Run/Stop state and diagnostics
  // into the grid's own debug window.
  void BacktallyProgress(const TBacktallyInfo& info);

  // Null until "Time Frame..." was first used.
  TSelectHistoryRangeForm* HistoryRangeForm() const { return historyRangeForm_; }
  // The file choice and error report of "Save Contents...", created on first use.
  TContentsSaver& ContentsSaver();
  // Null until the first backtally diagnostic.
  TMiscDebugWindow* DebugWindow() const { return debugWindow_; }

private:
  void InstallGridCommands();
  // Raises OnBeforeModal with the dialog's window handle when set; false when the grid
  // was released inside it.
  bool BeforeModal(QWidget& dialog);
  // Children of the grid, freed with it.
  TSelectHistoryRangeForm* historyRangeForm_ = nullptr;
  TContentsSaver* contentsSaver_ = nullptr;
  TMiscDebugWindow* debugWindow_ = nullptr;

  // ---- backtally dialog (GridCommands.cpp) ----
public:
  // Null until the Run button first opened it; then kept with every choice.
  TBacktallyConfigWindow* BacktallyWindow() const { return backtallyWindow_; }

private:
  TBacktallyConfigWindow* backtallyWindow_ = nullptr;  // child of the grid
  // ---- end of backtally dialog ----
  // ---- end of grid commands ----
};
