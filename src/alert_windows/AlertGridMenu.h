#pragma once
// The alert grid's popup menu: the items, the actions behind the layout items, the
// "Colors" submenu, the host's items and clicks by a path of captions.
//
// The menu is a tree of our own items. Each item keeps its caption, check mark, enabled
// state and picture in a state action (a QAction that is never put on a widget, so Qt
// never flips or triggers it); the grid's own items (RealTimeItem, MoreItem, the direction
// and formatting actions, ...) are state actions of this kind. Opening the menu shows a
// throw-away copy built from the tree; a click on the copy clicks the tree's item. What an
// item does is its TGridAction (GridActions.h) or its click handler.
//
// Before a submenu shows, the actions of its items are brought up to date and then the
// submenu's own item is clicked. Clicking an item does nothing when it is disabled; an
// action acts on the state of its last update, and does nothing when that state no longer
// fits the grid (a gone column, a changed direction).
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QObject>
#include <QPixmap>
#include <QPoint>

#include "alert_windows/AlertGrids.h"
#include "alert_windows/GridActions.h"

class QAction;
class QMenu;

// The grid commands behind the menu's command items. Their handlers are set by the code
// that builds each command; an unset one does nothing.
enum TGridCommand : uint8_t {
  gcClear,
  gcConfigure,
  gcCollaborate,
  gcHistoryMenu,     // the "History" submenu opens
  gcToggleRealTime,  // "RealTime"
  gcMoreHistory,
  gcSelectTimeFrame,
  gcSaveContents,
  gcShowAllPanels,   // by default the panel's ShowAllPanels
  gcCommandCount,
};

// One item of the menu tree.
struct TGridMenuNode {
  QAction* State = nullptr;  // never null; owned by the menu or by the grid
  bool Separator = false;
  bool Radio = false;
  bool Submenu = false;  // shown as a submenu, even while it has no children
  std::unique_ptr<TGridAction> Action;  // null: Click is the item's click handler
  std::function<void()> Click;
  std::vector<std::unique_ptr<TGridMenuNode>> Children;
};

// A formatting set offered by "Colors".
struct TColorsEntry {
  std::string Name;
  std::string ShortName;
};

// The 16 by 16 arrow of a direction item: a thin black arrow, the rest transparent.
QPixmap ArrowPicture(TAlertGridDirection direction);

class TAlertGridMenu : public QObject {
public:
  // The longest caption an item takes from outside: a longer host item is refused, a
  // longer formatting-set name is shown by its start. Reported once per grid each.
  static constexpr size_t kMaxCaptionLength = 1024;
  // The longest path that can name an item: a caption at each of the menu's two levels,
  // each quoted with every quote doubled and followed by a comma. A longer path is
  // refused before it is read, reported once per grid.
  static constexpr size_t kMaxPathLength = 2 * (2 * kMaxCaptionLength + 3);

  // Builds the tree around the grid's own items, which must exist.
  explicit TAlertGridMenu(TAlertGrid& grid);
  ~TAlertGridMenu() override;

  TGridMenuNode& Root() { return root_; }
  // The item reached by a path of captions ("&" removed, letter case ignored); null when
  // some caption matches no child. Each caption of the path is converted once.
  TGridMenuNode* Find(const std::vector<std::string>& captions);
  // What the menu does when a submenu opens: its items' updates, then its own click.
  void OpenSubmenu(TGridMenuNode& submenu);
  // A click as the menu gives it: nothing for a disabled item or one with children.
  void ClickItem(TGridMenuNode& item);
  void SimulateClick(const std::string& path);

  void SetCommandHandler(TGridCommand command, std::function<void()> handler);
  void RunCommand(TGridCommand command);

  // The popup handler: rebuilds "Colors" when ColorsMenuBuilt is false.
  void PopupMenuPopup();
  // False after new general information: the next popup rebuilds "Colors".
  bool ColorsMenuBuilt = false;
  void BuildColorsMenu();
  void AddCustomMenuItem(const std::string& caption, int32_t id, bool atEnd);

  // Remembers the client point the menu is opened at (the remove item reads it) and runs
  // the popup handler; then the copy to show is built.
  void PrepareAt(const QPoint& clientPos);
  const QPoint& PopupPoint() const { return popupPoint_; }
  // A copy of the tree as a QMenu, owned by the caller; clicking it clicks the tree.
  std::unique_ptr<QMenu> BuildDisplayMenu(QWidget* parent);
  // PrepareAt, then shows the copy at the grid's client point until it closes.
  void Popup(const QPoint& clientPos);

  // Items that other operations change.
  QAction* ClearItem = nullptr;
  QAction* ConfigureItem = nullptr;
  QAction* SaveContentsItem = nullptr;
  QAction* HistorySeparator = nullptr;
  TGridMenuNode* ColumnsNode = nullptr;
  TGridMenuNode* ColorsNode = nullptr;

private:
  QAction* NewState(const char* caption);
  TGridMenuNode& Add(TGridMenuNode& parent, QAction* state);
  TGridMenuNode& AddCommand(TGridMenuNode& parent, const char* caption, TGridCommand command);
  TGridMenuNode& AddSeparator(TGridMenuNode& parent);
  void BuildHistory();
  void BuildColumns();
  void BuildDirection();
  void FillDisplayMenu(QMenu& menu, TGridMenuNode& node);
  bool Contains(const TGridMenuNode& parent, const TGridMenuNode* node) const;
  // Writes "AlertGrids, " + text to the debug window unless `reported` is set; sets it.
  static void ReportOnce(bool& reported, const std::string& text);
  // A formatting-set name as a caption: its start when it is too long.
  QString ColorsCaption(const std::string& shortName);

  TAlertGrid& grid_;
  TGridMenuNode root_;
  std::array<std::function<void()>, gcCommandCount> commands_;
  QPoint popupPoint_{-1, -1};
  bool captionRefusalReported_ = false;
  bool colorsCaptionCutReported_ = false;
  bool pathRefusalReported_ = false;
};
