// The alert grid's popup menu. See AlertGridMenu.h for the model.
#include "alert_windows/AlertGridMenu.h"

#include <algorithm>
#include <map>
#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "alert_windows/AlertPanels.h"
#include "alert_windows/CommaText.h"
#include "alert_windows/FormattingAction.h"
#include "alert_windows/FormattingSets.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// A caption without its hot-key markers: every "&" is dropped and the character after it
// kept, so "&&" stands for "&".
QString StripHotKey(const QString& caption) {
  QString result;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      // Steps past the marker so that the next character is copied even if it is another "&":
      // "R&&D" gives "R&D" and "Save &As" gives "Save As". A single "&" at the very end has
      // nothing after it and is dropped.
      if (++i >= caption.size()) break;
    }
    result += caption[i];
  }
  return result;
}

// `wanted` without its hot-key markers already.
bool SameCaption(const QString& caption, const QString& wanted) {
  // Only the caption is stripped here. Stripping `wanted` again would take a real "&", left over
  // from "&&", for a marker and lose it.
  return StripHotKey(caption).compare(wanted, Qt::CaseInsensitive) == 0;
}

// The formatting sets of the general information; false while it has no FORMATTING element.
bool ReadFormattingSets(std::vector<TColorsEntry>& sets) {
  // Emptied before the check, so a false result leaves no old entries behind.
  sets.clear();
  if (!GetFormattingNode()) return false;
  for (const TFormattingSet& set : FormattingSets()) sets.push_back({set.Name, set.ShortName});
  return true;
}

}  // namespace

// ---- pictures ---------------------------------------------------------------------------

QPixmap ArrowPicture(TAlertGridDirection direction) {
  constexpr int kSize = 16;
  // Drawn pointing down, then mirrored or transposed into the wanted direction.
  auto place = [direction](int x, int y) {
    // The arrow's tip is drawn at (7, 13). With a size of 16 it lands at (7, 2) for up, (13, 7)
    // for right and (2, 7) for left; down keeps the point as it is.
    switch (direction) {
      case agdUp:
        return QPoint(x, kSize - 1 - y);
      case agdRight:
        return QPoint(y, x);
      case agdLeft:
        return QPoint(kSize - 1 - y, x);
      default:
        return QPoint(x, y);
    }
  };
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it must be filled before the lines are drawn.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(place(7, 2), place(7, 13));
  painter.drawLine(place(7, 13), place(3, 9));
  painter.drawLine(place(7, 13), place(11, 9));
  painter.end();
  return QPixmap::fromImage(image);
}

// ---- the tree ---------------------------------------------------------------------------

TAlertGridMenu::TAlertGridMenu(TAlertGrid& grid) : grid_(grid) {
  // The root gets a state as well, with no caption, so that State is non-null for it as for the
  // other nodes. The calls that follow fix the order of the top level: each one appends after the
  // items already there.
  root_.State = NewState("");
  root_.Submenu = true;
  TGridMenuNode& clear = AddCommand(root_, "Clear", gcClear);
  ClearItem = clear.State;
  ConfigureItem = AddCommand(root_, "Configure...", gcConfigure).State;
  AddCommand(root_, "Collaborate...", gcCollaborate);
  BuildHistory();
  BuildColumns();
  BuildDirection();
  TGridMenuNode& colors = Add(root_, grid_.ColorsItem->menuAction());
  colors.Submenu = true;
  ColorsNode = &colors;
  AddCommand(root_, "Show All Panels", gcShowAllPanels);
  // Default handlers, set before the constructor returns, so a later SetCommandHandler for the
  // same command replaces them.
  commands_[gcShowAllPanels] = [this] { grid_.Panel()->ShowAllPanels(); };
  // Runs each time "History" opens, because AddCommand made this command the submenu's own click.
  // Visibility is therefore decided afresh on each opening: a grid with OnBeforeModal set shows
  // neither "Save Contents..." nor the separator above it.
  commands_[gcHistoryMenu] = [this] {
    const bool shown = !grid_.OnBeforeModal;
    SaveContentsItem->setVisible(shown);
    HistorySeparator->setVisible(shown);
  };
}

TAlertGridMenu::~TAlertGridMenu() = default;

// The menu is the parent, so the states made here live as long as the menu, even if their node is
// removed earlier.
QAction* TAlertGridMenu::NewState(const char* caption) { return new QAction(Latin1(caption), this); }

// Each node is allocated on its own, so the reference returned, and pointers such as ColumnsNode
// and ColorsNode, stay valid while the parent's list grows or has items inserted.
TGridMenuNode& TAlertGridMenu::Add(TGridMenuNode& parent, QAction* state) {
  parent.Children.push_back(std::make_unique<TGridMenuNode>());
  TGridMenuNode& node = *parent.Children.back();
  node.State = state;
  return node;
}

TGridMenuNode& TAlertGridMenu::AddCommand(TGridMenuNode& parent, const char* caption, TGridCommand command) {
  TGridMenuNode& node = Add(parent, NewState(caption));
  // Captures the command, not its handler. The handler is looked up at the click, so one installed
  // after the menu was built is still found.
  node.Click = [this, command] { RunCommand(command); };
  return node;
}

TGridMenuNode& TAlertGridMenu::AddSeparator(TGridMenuNode& parent) {
  QAction* state = NewState("-");
  state->setSeparator(true);
  TGridMenuNode& node = Add(parent, state);
  node.Separator = true;
  return node;
}

void TAlertGridMenu::BuildHistory() {
  TGridMenuNode& history = AddCommand(root_, "History", gcHistoryMenu);
  history.Submenu = true;
  // These states belong to the grid, which changes their check marks and enabled flags itself; the
  // node adds just the click.
  Add(history, grid_.RealTimeItem.get()).Click = [this] { RunCommand(gcToggleRealTime); };
  Add(history, grid_.MoreItem.get()).Click = [this] { RunCommand(gcMoreHistory); };
  Add(history, grid_.TimeFrameItem.get()).Click = [this] { RunCommand(gcSelectTimeFrame); };
  HistorySeparator = AddSeparator(history).State;
  SaveContentsItem = AddCommand(history, "Save Contents...", gcSaveContents).State;
}

// Until the submenu first opens its items have empty captions.
void TAlertGridMenu::BuildColumns() {
  // The grid changes this item's text to "Rows" for the horizontal directions, so a path of
  // captions must use the word that fits the current direction.
  TGridMenuNode& columns = Add(root_, grid_.ColumnsItem.get());
  columns.Submenu = true;
  ColumnsNode = &columns;
  Add(columns, NewState("")).Action = std::make_unique<TSelectedColumnAction>(grid_);
  Add(columns, NewState("")).Action = std::make_unique<TAddAllDataTypesAction>(grid_);
  AddSeparator(columns);
  // The cast relies on the kinds from cdIcon through cdDailyChart having consecutive values; a
  // kind added outside that range gets no item.
  for (int kind = cdIcon; kind <= cdDailyChart; ++kind)
    Add(columns, NewState("")).Action = std::make_unique<TAlertGridColumnAction>(grid_, static_cast<TDataTypes>(kind));
}

// The grid keeps the direction actions and their check marks; the menu orders them
// Up, Down, Left, Right and gives them their pictures.
void TAlertGridMenu::BuildDirection() {
  TGridMenuNode& direction = Add(root_, grid_.DirectionItem->menuAction());
  direction.Submenu = true;
  // The outer loop sets the order in the menu, while the inner one finds the grid's action by the
  // direction number that TAlertGrid::BuildMenuItems stored as its data.
  for (TAlertGridDirection value : {agdUp, agdDown, agdLeft, agdRight}) {
    for (QAction* state : grid_.DirectionItem->actions()) {
      if (state->data().toInt() != value) continue;
      state->setIcon(QIcon(ArrowPicture(value)));
      TGridMenuNode& node = Add(direction, state);
      node.Radio = true;
      node.Action = std::make_unique<TDirectionAction>(grid_, value);
    }
  }
}

void TAlertGridMenu::SetCommandHandler(TGridCommand command, std::function<void()> handler) {
  // A value outside the commands is ignored, which keeps the array index in range. An empty
  // handler turns the command off, since RunCommand tests for one.
  if (command < gcCommandCount) commands_[command] = std::move(handler);
}

void TAlertGridMenu::RunCommand(TGridCommand command) {
  if (command >= gcCommandCount || !commands_[command]) return;
  const std::function<void()> handler = commands_[command];  // it may replace itself
  handler();
}

// The caller's flag is the memory of what was reported. Each kind of report has its own, so a
// refused caption does not silence a later message about a refused path.
void TAlertGridMenu::ReportOnce(bool& reported, const std::string& text) {
  if (reported) return;
  reported = true;
  DebugOutput("AlertGrids, " + text);
}

void TAlertGridMenu::AddCustomMenuItem(const std::string& caption, int32_t id, bool atEnd) {
  // The length is counted in bytes before conversion: 1024 is accepted, 1025 is refused.
  if (caption.size() > kMaxCaptionLength) {
    return ReportOnce(captionRefusalReported_,
                      "AddCustomMenuItem: a caption of " + std::to_string(caption.size()) +
                          " bytes is longer than the maximum of " + std::to_string(kMaxCaptionLength) +
                          "; the item is not added (reported once for the window)");
  }
  auto node = std::make_unique<TGridMenuNode>();
  node->State = new QAction(Latin1(caption), this);
  node->Action = std::make_unique<TCustomMenuItemAction>(grid_, id);
  auto& children = root_.Children;
  // Items put in front come out in reverse order of the calls: adding A and then B gives B, A,
  // "Clear". The insertion moves pointers, not nodes, so node addresses held elsewhere stay valid.
  children.insert(atEnd ? children.end() : children.begin(), std::move(node));
}

// ---- opening and clicking ---------------------------------------------------------------

void TAlertGridMenu::PopupMenuPopup() {
  if (ColorsMenuBuilt) return;
  BuildColorsMenu();
  ConfigureItem->setVisible(true);
  // Set even when no formatting sets were available. The placeholder then stays until
  // TAlertGrid::FormattingChanged clears the flag and the next popup tries again.
  ColorsMenuBuilt = true;
}

void TAlertGridMenu::BuildColorsMenu() {
  QMenu& colors = *grid_.ColorsItem;
  std::vector<TColorsEntry> sets;
  if (ReadFormattingSets(sets)) {
    while (!ColorsNode->Children.empty()) ColorsNode->Children.pop_back();
    // Works on a copy of the list, because deleting an action also takes it out of the menu's own
    // list. The nodes go first, as their State points to these actions. A "Loading from server..."
    // placeholder is removed here along with the rest.
    const QList<QAction*> old = colors.actions();
    for (auto it = old.rbegin(); it != old.rend(); ++it) delete *it;
    for (const TColorsEntry& set : sets) {
      auto* state = new TFormattingAction(ColorsCaption(set.ShortName), &colors);
      state->FormattingName = set.Name;
      state->setCheckable(true);
      // Compared by the full name, not by the caption: the caption is the short name and may have
      // been cut.
      state->setChecked(set.Name == grid_.FormattingName());
      colors.addAction(state);
      TGridMenuNode& node = Add(*ColorsNode, state);
      node.Radio = true;
      node.Action = std::make_unique<TFormattingSetAction>(grid_);
    }
    grid_.Invalidate();
  }
  // Reached with no children when there is no information yet, or when it holds no sets. If the
  // read fails while older entries exist, they are kept, and a placeholder already there is not
  // added twice.
  if (ColorsNode->Children.empty()) {
    auto* loading = new QAction(QStringLiteral("Loading from server..."), &colors);
    loading->setEnabled(false);
    colors.addAction(loading);
    Add(*ColorsNode, loading);
  }
}

QString TAlertGridMenu::ColorsCaption(const std::string& shortName) {
  if (shortName.size() <= kMaxCaptionLength) return Latin1(shortName);
  ReportOnce(colorsCaptionCutReported_, "BuildColorsMenu: a formatting set's short name of " +
                                            std::to_string(shortName.size()) + " bytes is shown by its first " +
                                            std::to_string(kMaxCaptionLength) + " (reported once for the window)");
  // Cuts the caption alone; FormattingName keeps the full name, so choosing the item still names
  // the right set.
  return Latin1(shortName.substr(0, kMaxCaptionLength));
}

TGridMenuNode* TAlertGridMenu::Find(const std::vector<std::string>& captions) {
  TGridMenuNode* node = &root_;
  for (const std::string& raw : captions) {
    const std::string caption = TrimBlanks(raw);
    // Blank parts are skipped, so "Direction,,Up" reaches the same item as "Direction,Up", and a
    // path of nothing but blanks ends at the root.
    if (caption.empty()) continue;
    const QString wanted = StripHotKey(Latin1(caption));
    TGridMenuNode* next = nullptr;
    for (const auto& child : node->Children) {
      if (SameCaption(child->State->text(), wanted)) {
        // The first match wins, so of two siblings with equal captions the later one cannot be
        // reached by a path.
        next = child.get();
        break;
      }
    }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

void TAlertGridMenu::OpenSubmenu(TGridMenuNode& submenu) {
  // The updates come before the submenu's click, so the click handler has the last word on what
  // the items look like.
  for (const auto& child : submenu.Children)
    if (child->Action) child->Action->Update(*child->State);
  if (submenu.Click) {
    // Runs a copy, because the handler may change the tree and so destroy the function object
    // being called.
    const std::function<void()> click = submenu.Click;
    click();
  }
}

void TAlertGridMenu::ClickItem(TGridMenuNode& item) {
  // An item with children only opens. A submenu that is still empty passes this test, but does
  // nothing unless it has an action or a click of its own.
  if (!item.Children.empty() || !item.State->isEnabled()) return;
  if (item.Action) {
    item.Action->Execute(*item.State);
  } else if (item.Click) {
    const std::function<void()> click = item.Click;
    click();
  }
}

void TAlertGridMenu::SimulateClick(const std::string& path) {
  // Tested before the path is split. The limit works out as 2 * (2 * 1024 + 3) = 4102 bytes.
  if (path.size() > kMaxPathLength) {
    return ReportOnce(pathRefusalReported_,
                      "SimulateMenuClick: a path of " + std::to_string(path.size()) +
                          " bytes is longer than any path of the menu can be (" + std::to_string(kMaxPathLength) +
                          "); nothing is clicked (reported once for the window)");
  }
  TGridMenuNode* item = Find(SplitCommaText(path));
  // Find returns the root for an empty path, and the root is not an item to click. No submenu is
  // opened on the way, so the item acts on the state its last update left.
  if (item && item != &root_) ClickItem(*item);
}

void TAlertGridMenu::PrepareAt(const QPoint& clientPos) {
  // The point is stored first, so that it is already the new one while the popup handler runs.
  popupPoint_ = clientPos;
  PopupMenuPopup();
}

// ---- the menu shown ---------------------------------------------------------------------

namespace {

void CopyState(QAction& shown, const QAction& state) {
  shown.setEnabled(state.isEnabled());
  shown.setVisible(state.isVisible());
  shown.setIcon(state.icon());
  // Checkable is set before checked, as only a checkable action can show a check mark. The caption
  // is missing here because the caller passes it when it creates the action.
  shown.setCheckable(state.isCheckable());
  shown.setChecked(state.isChecked());
}

}  // namespace

void TAlertGridMenu::FillDisplayMenu(QMenu& menu, TGridMenuNode& node) {
  QActionGroup* radios = nullptr;
  for (const auto& child : node.Children) {
    QAction* shown = nullptr;
    if (child->Separator) {
      shown = menu.addSeparator();
      shown->setVisible(child->State->isVisible());
      continue;
    }
    if (child->Submenu || !child->Children.empty()) {
      QMenu* sub = menu.addMenu(child->State->text());
      TGridMenuNode* target = child.get();
      // Submenus are filled when they open, not when the copy is built, so their items show the
      // state of that moment. The connection belongs to `sub` and ends with it.
      QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, target] {
        // The tree may have changed since the copy was made, so the node is looked up before it is
        // used.
        if (!Contains(root_, target)) return;
        OpenSubmenu(*target);
        // Cleared after the update and before the refill; otherwise a second opening would list
        // the items twice.
        sub->clear();
        FillDisplayMenu(*sub, *target);
      });
      shown = sub->menuAction();
    } else {
      shown = menu.addAction(child->State->text());
      // The node's address travels with the shown action; Popup reads it back to find the item to
      // click.
      shown->setData(QVariant::fromValue(static_cast<void*>(child.get())));
    }
    CopyState(*shown, *child->State);
    if (child->Radio) {
      // One exclusive group for the radio items of this menu, made when the first one turns up and
      // owned by the menu, so it goes away with the copy.
      if (!radios) radios = new QActionGroup(&menu);
      radios->addAction(shown);
    }
  }
}

bool TAlertGridMenu::Contains(const TGridMenuNode& parent, const TGridMenuNode* node) const {
  for (const auto& child : parent.Children)
    if (child.get() == node || Contains(*child, node)) return true;
  return false;
}

std::unique_ptr<QMenu> TAlertGridMenu::BuildDisplayMenu(QWidget* parent) {
  auto menu = std::make_unique<QMenu>(parent);
  FillDisplayMenu(*menu, root_);
  return menu;
}

// The click is made after the menu has closed, on the item of the tree, if it is still
// there: the host may change the menu or release the grid while the menu is open.
void TAlertGridMenu::Popup(const QPoint& clientPos) {
  QPointer<TAlertGridMenu> self(this);
  PrepareAt(clientPos);
  const std::unique_ptr<QMenu> menu = BuildDisplayMenu(nullptr);
  // Runs an event loop until the menu closes, and other code may delete this object meanwhile.
  // Hence `self` is tested before a member is touched; a null `chosen` means the menu was
  // dismissed.
  QAction* chosen = menu->exec(grid_.viewport()->mapToGlobal(clientPos));
  if (!self || !chosen) return;
  // An action without stored data, such as a submenu's, gives null here and is ignored.
  auto* node = static_cast<TGridMenuNode*>(chosen->data().value<void*>());
  if (node && Contains(root_, node)) ClickItem(*node);
}
