// The alert grid's popup menu: captions, order and states, the layout actions, host items,
// clicks by a path of captions, and actions whose state went stale.
#include <string>
#include <vector>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "ConnectionTestAccess.h"
#include "alert_data/XmlNode.h"
#include "alert_windows/AlertGridMenu.h"

namespace {

// Drives the alert grid's popup menu without showing it and checks the tree of menu nodes, the
// grid's columns and the handlers called. The menu state lives in the nodes. PrepareAt takes the
// point of the opening, OpenSubmenu then refreshes "Columns", and a click comes either straight on
// a node or as a path of captions. Captions and check marks date from the last opening, so tests
// that need fresh ones reopen the menu, and tests of stale state change the grid in between.
// Expected values are mostly compared as whole caption or column lists, which checks order and
// duplicates too.
std::string Caption(const TGridMenuNode& node) { return node.State->text().toLatin1().toStdString(); }

// Lists the direct children only, in menu order; a separator shows up as "-".
std::vector<std::string> Captions(const TGridMenuNode& node) {
  std::vector<std::string> captions;
  for (const auto& child : node.Children) captions.push_back(Caption(*child));
  return captions;
}

class AlertGridMenuTest : public AlertGridFixture {
protected:
  TAlertGridMenu& Menu() { return grid->PopupMenu(); }
  // A path that finds nothing records a failure and yields the root, so the test goes on without a
  // null dereference. The captions come as separate strings, so one with blanks needs no quotes
  // here.
  TGridMenuNode& Node(const std::vector<std::string>& path) {
    TGridMenuNode* node = Menu().Find(path);
    EXPECT_NE(node, nullptr);
    return node ? *node : Menu().Root();
  }
  // Opens "Columns" ("Rows") with the menu opened at `point`.
  TGridMenuNode& OpenColumns(const QPoint& point = QPoint(-1, -1)) {
    // The point has to be given first: OpenSubmenu takes none, yet the remove item it refreshes
    // depends on the cell under that point.
    Menu().PrepareAt(point);
    Menu().OpenSubmenu(*Menu().ColumnsNode);
    return *Menu().ColumnsNode;
  }
  // Found by position because its caption changes with the cell under the mouse. Positions 0 and 1
  // are the two actions, 2 is the separator, and the kind items start at 3.
  TGridMenuNode& RemoveItem() { return *Menu().ColumnsNode->Children[0]; }
  TGridMenuNode& AddAllItem() { return *Menu().ColumnsNode->Children[1]; }
};

TEST_F(AlertGridMenuTest, NewGridMenuStructure) {
  // The top level is read from the menu built for display, the submenus below from the nodes
  // themselves.
  const auto shown = Menu().BuildDisplayMenu(nullptr);
  std::vector<std::string> top;
  for (QAction* action : shown->actions()) top.push_back(action->text().toStdString());
  EXPECT_EQ(top, (std::vector<std::string>{"Clear", "Configure...", "Collaborate...", "History", "Columns",
                                           "Direction", "Colors", "Show All Panels"}));
  EXPECT_EQ(Captions(Node({"History"})),
            (std::vector<std::string>{"RealTime", "More", "Time Frame...", "-", "Save Contents..."}));
  EXPECT_TRUE(Node({"History", "RealTime"}).State->isChecked());
  EXPECT_FALSE(Node({"History", "More"}).State->isEnabled());
  EXPECT_EQ(Captions(Node({"Direction"})), (std::vector<std::string>{"Up", "Down", "Left", "Right"}));
  for (const auto& item : Node({"Direction"}).Children) {
    EXPECT_TRUE(item->Radio);
    // Exactly one direction is marked, and on a new grid that is Down.
    EXPECT_EQ(item->State->isChecked(), Caption(*item) == "Down");
    EXPECT_FALSE(item->State->icon().isNull());
  }
  EXPECT_TRUE(Node({"Colors"}).Children.empty());  // filled when the menu opens
}

// Without general information "Colors" offers only the disabled loading item, once.
TEST_F(AlertGridMenuTest, ColorsWithoutFormattingSets) {
  Menu().PrepareAt(QPoint(5, 5));
  EXPECT_TRUE(grid->PopupMenu().ColorsMenuBuilt);
  // Clearing the flag forces a second build over the first one's result. The list compared below
  // has one entry, so a build that appended instead of replacing would fail.
  grid->PopupMenu().ColorsMenuBuilt = false;
  Menu().PrepareAt(QPoint(5, 5));
  ASSERT_EQ(Captions(Node({"Colors"})), std::vector<std::string>{"Loading from server..."});
  EXPECT_FALSE(Node({"Colors"}).Children[0]->State->isEnabled());
}

// New general information with three sets: the next opening lists them as radio items,
// the set in use checked; choosing one switches the grid and moves the mark.
TEST_F(AlertGridMenuTest, ColorsFromFormattingSets) {
  // This first opening builds "Colors" while there are no sets, so the test also proves that
  // FormattingChanged makes the next opening build it again.
  Menu().PrepareAt(QPoint(5, 5));
  TConnectionTestAccess::GeneralInfoDocument(*connection) = FindXmlNode(
      ParseXml("<GENERAL_INFO><FORMATTING><LIST_1 SHORT_NAME='Plain'/><LIST_2 SHORT_NAME='Dark'/>"
               "<LIST_3 SHORT_NAME='Light'/></FORMATTING></GENERAL_INFO>"),
      {0});
  grid->FormattingChanged();
  Menu().PrepareAt(QPoint(5, 5));
  TGridMenuNode& colors = Node({"Colors"});
  ASSERT_EQ(Captions(colors), (std::vector<std::string>{"Plain", "Dark", "Light"}));
  for (const auto& item : colors.Children) {
    EXPECT_TRUE(item->Radio);
    EXPECT_EQ(item->State->isChecked(), Caption(*item) == "Dark");
  }
  // The path is in lower case although the caption is "Light". The marks are then read without
  // reopening the menu, so the click itself has to move them.
  grid->SimulateMenuClick("Colors,light");
  EXPECT_EQ(grid->FormattingName(), "LIST_3");
  EXPECT_FALSE(colors.Children[1]->State->isChecked());
  EXPECT_TRUE(colors.Children[2]->State->isChecked());
}

TEST_F(AlertGridMenuTest, ArrowPicturesPointTheirWay) {
  // Tip and tail are pixels of a 16 by 16 picture with y growing downwards, so the down arrow has
  // its tip at y 13 and its tail at y 2.
  struct TArrowCase {
    TAlertGridDirection Direction;
    QPoint Tip;
    QPoint Tail;
  };
  for (const TArrowCase& c : {TArrowCase{agdDown, {7, 13}, {7, 2}}, TArrowCase{agdUp, {7, 2}, {7, 13}},
                              TArrowCase{agdRight, {13, 7}, {2, 7}}, TArrowCase{agdLeft, {2, 7}, {13, 7}}}) {
    const QImage image = ArrowPicture(c.Direction).toImage();
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixelColor(c.Tip), QColor(Qt::black)) << c.Direction;
    EXPECT_EQ(image.pixelColor(c.Tail), QColor(Qt::black)) << c.Direction;
    // The corner lies outside every arrow and has to stay transparent.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // The head's two barbs lie beside the tip, on the tail's side.
    const QPoint back = c.Tip + (c.Tail - c.Tip) / 11 * 4;
    // Tip and tail are 11 pixels apart, so dividing by 11 gives a step of one pixel. For Down, the
    // tip (7,13) and tail (7,2) give back = (7,9). Swapping the x and y offsets turns (0,-4) into
    // (-4,0), so the barbs are checked at (3,9) and (11,9). The swap gives a right angle only
    // because the arrows lie along an axis.
    const QPoint across = QPoint(back.y() - c.Tip.y(), back.x() - c.Tip.x());
    EXPECT_EQ(image.pixelColor(back + across).alpha(), 255) << c.Direction;
    EXPECT_EQ(image.pixelColor(back - across).alpha(), 255) << c.Direction;
  }
}

// After an update: the kind items carry the captions and check marks of the grid's kinds.
TEST_F(AlertGridMenuTest, ColumnsCaptionsAndChecksAfterUpdate) {
  EXPECT_EQ(Caption(*Menu().ColumnsNode->Children[3]), "");  // nothing before the first opening
  TGridMenuNode& columns = OpenColumns();
  std::vector<std::string> expected = {"Remove the Column Under the Mouse", "Add All", "-"};
  // The kind items follow the order of the enum, so the item for a kind is at position 3 + kind -
  // cdIcon.
  for (int kind = cdIcon; kind <= cdDailyChart; ++kind) expected.push_back(DataTypeCaptions[kind]);
  EXPECT_EQ(Captions(columns), expected);
  std::vector<std::string> checked;
  for (const auto& item : columns.Children)
    if (item->State->isChecked()) checked.push_back(Caption(*item));
  // This is menu order, not the order of the columns in the grid, where Age comes first.
  EXPECT_EQ(checked, (std::vector<std::string>{"Icon", "Time", "Symbol", "Description", "Relative Volume", "Age",
                                               "#", "Range"}));
}

TEST_F(AlertGridMenuTest, AddAllAddsWhatIsMissing) {
  // After the letter and the count come pairs of kind and width. Kinds 1 to 10 are present here,
  // which leaves one for "Add All" to append.
  grid->SetWindowConfig("B,10,1,40,2,40,3,40,4,40,5,40,6,40,7,40,8,40,9,40,10,40,0,2");
  OpenColumns();
  ASSERT_TRUE(AddAllItem().State->isEnabled());
  Menu().ClickItem(AddAllItem());
  EXPECT_EQ(grid->ColumnTypes().size(), 11u);
  EXPECT_EQ(grid->ColumnTypes().back(), cdDailyChart);
  // The item's enabled state is refreshed by opening, so the menu is opened again before it is
  // checked. The click on the disabled item must then leave the 11 columns alone.
  OpenColumns();
  EXPECT_FALSE(AddAllItem().State->isEnabled());
  Menu().ClickItem(AddAllItem());
  EXPECT_EQ(grid->ColumnTypes().size(), 11u);
}

// One row of the table: a layout, the cell the menu opens over, and the caption and state the
// remove item should then have.
struct TRemoveCase {
  const char* Name;
  const char* Layout;
  int Col, Row;  // the cell the menu opens over; -1: past the last cell
  const char* Caption;
  bool Enabled;
};

class RemoveItemTable : public AlertGridMenuTest, public ::testing::WithParamInterface<TRemoveCase> {};

TEST_P(RemoveItemTable, CaptionFromTheCellUnderTheMouse) {
  const TRemoveCase& c = GetParam();
  grid->SetWindowConfig(c.Layout);
  // The last pixel of the viewport lies past the cells of the narrow layout that uses it; the
  // other rows replace it with the centre of their cell.
  QPoint point(grid->viewport()->width() - 1, grid->viewport()->height() - 1);
  if (c.Col >= 0 && c.Row >= 0) point = CellCentre(c.Col, c.Row);
  OpenColumns(point);
  EXPECT_EQ(Caption(RemoveItem()), c.Caption);
  EXPECT_EQ(RemoveItem().State->isEnabled(), c.Enabled);
}

// The two Left layouts lay the kinds out as rows, so there the row picks the kind: (1,0) is the
// blank kind 0 and (1,1) is kind 3, Symbol. In the other layouts the column picks it, and the
// header in row 0 counts as part of its column. A blank or missing cell gives the general caption,
// disabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveItemTable,
    ::testing::Values(
        TRemoveCase{"TimeColumnAlertRow", kDefaultWindowConfig, 1, 1, "Remove \"Time\"", true},
        TRemoveCase{"TimeColumnHeader", kDefaultWindowConfig, 1, 0, "Remove \"Time\"", true},
        TRemoveCase{"BlankColumn", "B,2,0,60,3,60,0,2", 0, 1, "Remove the Column Under the Mouse", false},
        TRemoveCase{"PastTheColumns", "B,2,3,60,4,60,0,2", -1, -1, "Remove the Column Under the Mouse", false},
        TRemoveCase{"BlankRowLeft", "B,2,0,20,3,20,2,2", 1, 0, "Remove the Row Under the Mouse", false},
        TRemoveCase{"SymbolRowLeft", "B,2,0,20,3,20,2,2", 1, 1, "Remove \"Symbol\"", true}),
    [](const ::testing::TestParamInfo<TRemoveCase>& info) { return std::string(info.param.Name); });

TEST_F(AlertGridMenuTest, RemoveDeletesTheColumnUnderTheMouse) {
  // Column 1 of the default layout is Time; the seven others must keep their order.
  OpenColumns(CellCentre(1, 1));
  Menu().ClickItem(RemoveItem());
  EXPECT_EQ(grid->ColumnTypes(),
            (std::vector<TDataTypes>{cdAge, cdIcon, cdDailyRange, cdSymbol, cdDescription, cdNum, cdRelVol}));
}

// The kind item removes the first column of its kind only; with two, the mark stays.
TEST_F(AlertGridMenuTest, KindItemRemovesFirstOfTwo) {
  // Kind 3, Symbol, stands on both sides of kind 2, Time. Removing the first leaves Time, Symbol;
  // removing the last would leave Symbol, Time.
  grid->SetWindowConfig("C,3,3,45,2,50,3,45,0,2");
  OpenColumns();
  grid->SimulateMenuClick("Columns,Symbol");
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdTime, cdSymbol}));
  OpenColumns();
  EXPECT_TRUE(Node({"Columns", "Symbol"}).State->isChecked());
  // Quality has no column yet, so its item is unchecked and the click appends one at the end.
  grid->SimulateMenuClick("Columns,Quality");
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdTime, cdSymbol, cdQuality}));
}

// A path and the direction expected after clicking it. The grid starts with Down, so agdDown as
// the result means that the path clicked nothing.
struct TPathCase {
  const char* Path;
  TAlertGridDirection Expected;
};

class DirectionPathTable : public AlertGridMenuTest, public ::testing::WithParamInterface<TPathCase> {};

// Clicks by path need no opening of the menu.
TEST_P(DirectionPathTable, ClicksTheLeafFound) {
  grid->SimulateMenuClick(GetParam().Path);
  EXPECT_EQ(grid->Direction(), GetParam().Expected) << GetParam().Path;
}

// Commas and blanks both separate captions, empty pieces are skipped, and case and "&" are
// ignored. The paths that must do nothing stop at a submenu, start below the root, give only part
// of a caption, go on past a leaf, or are empty.
INSTANTIATE_TEST_SUITE_P(Cases, DirectionPathTable,
                         ::testing::Values(TPathCase{"Direction,Left", agdLeft}, TPathCase{"direction, left", agdLeft},
                                           TPathCase{"Direction Left", agdLeft}, TPathCase{"&Dir&ection,LEFT", agdLeft},
                                           TPathCase{" , Direction,, Up ,", agdUp}, TPathCase{"\"Direction\",\"Right\"", agdRight},
                                           TPathCase{"Direction", agdDown}, TPathCase{"Left", agdDown},
                                           TPathCase{"Direction,Lef", agdDown}, TPathCase{"Direction,Left,Up", agdDown},
                                           TPathCase{"", agdDown}));

TEST_F(AlertGridMenuTest, HistoryPathsRespectEnabledAndQuotes) {
  int more = 0;
  int timeFrame = 0;
  Menu().SetCommandHandler(gcMoreHistory, [&] { ++more; });
  Menu().SetCommandHandler(gcSelectTimeFrame, [&] { ++timeFrame; });
  // "More" starts disabled, so its path finds the item but must not run the handler. The same path
  // works once the item is enabled.
  grid->SimulateMenuClick("History,More");
  EXPECT_EQ(more, 0);
  grid->MoreItem->setEnabled(true);
  grid->SimulateMenuClick("History,More");
  EXPECT_EQ(more, 1);
  grid->SimulateMenuClick("History,Time Frame...");  // "Time" and "Frame..." name nothing
  EXPECT_EQ(timeFrame, 0);
  grid->SimulateMenuClick("History,\"Time Frame...\"");
  EXPECT_EQ(timeFrame, 1);
}

TEST_F(AlertGridMenuTest, ColumnsPathFindsNothingBeforeFirstOpening) {
  // The kind items have empty captions until "Columns" is first opened, so "Time" matches none of
  // them and all 8 columns stay.
  grid->SimulateMenuClick("Columns,Time");
  EXPECT_EQ(grid->ColumnTypes().size(), 8u);
  OpenColumns();
  grid->SimulateMenuClick("Columns,Time");
  EXPECT_EQ(grid->ColumnTypes().size(), 7u);
  // Reopening clears the mark of the Time column just removed. With the mark gone, the next click
  // adds the column, and it comes back at the end instead of in its old place.
  OpenColumns();
  grid->SimulateMenuClick("Columns,Time");
  EXPECT_EQ(grid->ColumnTypes().back(), cdTime);
}

TEST_F(AlertGridMenuTest, HostItemsReportTheirOwnIds) {
  std::vector<std::pair<std::string, int32_t>> chosen;
  grid->SimulateMenuClick("Send");  // unset event: nothing
  // Two items share a caption to show that the id tells them apart. The last argument chooses the
  // end of the menu when true and the front when false.
  grid->AddCustomMenuItem("&Send", 7, true);
  grid->AddCustomMenuItem("&Send", 9, true);
  grid->AddCustomMenuItem("Top \xe9", 3, false);
  const std::vector<std::string> top = Captions(Menu().Root());
  EXPECT_EQ(top.front(), "Top \xe9");
  EXPECT_EQ(std::vector<std::string>(top.end() - 3, top.end()),
            (std::vector<std::string>{"Show All Panels", "&Send", "&Send"}));
  grid->OnCustomMenu = [&](const std::string& display, int32_t id) { chosen.emplace_back(display, id); };
  // Clicking the last node directly reaches id 9, while the path "send" stops at the first match,
  // id 7.
  Menu().ClickItem(*Menu().Root().Children.back());
  grid->SimulateMenuClick("send");
  // In Latin-1, \xc9 is the capital of \xe9, so ignoring case has to cover accented letters too.
  // The handler still receives the caption as it was added, with its "&" and its own case.
  grid->SimulateMenuClick("\"top \xc9\"");
  EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"&Send", 9}, {"&Send", 7}, {"Top \xe9", 3}}));
}

// Host captions and click paths have bounds, each refusal reported once: the longest
// caption taken is still reached by the longest path that names it (in quotes, every
// quote doubled); a longer path is refused before it is read, even one that would name it.
TEST_F(AlertGridMenuTest, OverlongCaptionsAndPathsAreRefused) {
  const std::string captionReport = "AddCustomMenuItem: a caption of";
  const std::string pathReport = "SimulateMenuClick: a path of";
  // The debug text may already hold such reports, so the test compares the increase and not the
  // total.
  const int captionsBefore = Occurrences(DebugText(), captionReport);
  const int pathsBefore = Occurrences(DebugText(), pathReport);
  std::vector<int32_t> chosen;
  grid->OnCustomMenu = [&](const std::string&, int32_t id) { chosen.push_back(id); };
  // A caption made of quotes alone is the worst case for a path, since each one has to be doubled:
  // 1024 quotes become 2048, plus the two around them, 2050 bytes in all.
  const std::string longest(TAlertGridMenu::kMaxCaptionLength, '"');
  const size_t items = Menu().Root().Children.size();
  grid->AddCustomMenuItem(longest, 1, true);
  // Two captions are refused, by one byte and by two, but only the first is reported, which is why
  // the text checked below names 1025 bytes.
  grid->AddCustomMenuItem(longest + "x", 2, true);
  grid->AddCustomMenuItem(longest + "xy", 3, true);
  EXPECT_EQ(Menu().Root().Children.size(), items + 1);

  const std::string path = "\"" + std::string(2 * longest.size(), '"') + "\"";
  grid->SimulateMenuClick(path);
  EXPECT_EQ(chosen, std::vector<int32_t>{1});
  // Leading blanks bring the path to exactly the limit, and it still works. One more blank is
  // refused, although blanks would not change what the path names.
  const std::string padded = std::string(TAlertGridMenu::kMaxPathLength - path.size(), ' ');
  grid->SimulateMenuClick(padded + path);
  EXPECT_EQ(chosen, (std::vector<int32_t>{1, 1}));
  grid->SimulateMenuClick(padded + " " + path);
  grid->SimulateMenuClick(std::string(1 << 20, 'x'));
  EXPECT_EQ(chosen, (std::vector<int32_t>{1, 1}));

  const std::string text = DebugText();
  EXPECT_EQ(Occurrences(text, captionReport), captionsBefore + 1);
  EXPECT_EQ(Occurrences(text, pathReport), pathsBefore + 1);
  EXPECT_NE(text.find("a caption of 1025 bytes"), std::string::npos);

  // A formatting set's name from the server is shown by its start, still reachable.
  TConnectionTestAccess::GeneralInfoDocument(*connection) = FindXmlNode(
      ParseXml("<GI><FORMATTING><LIST_7 SHORT_NAME='" + std::string(1 << 20, 'N') + "'/></FORMATTING></GI>"), {0});
  // Without this call the next opening would keep the "Colors" items it has already built.
  grid->FormattingChanged();
  Menu().PrepareAt(QPoint(5, 5));
  EXPECT_EQ(Captions(Node({"Colors"})), std::vector<std::string>{std::string(TAlertGridMenu::kMaxCaptionLength, 'N')});
  // The shortened caption is matched in full, again ignoring case, and the click still selects the
  // right set, LIST_7.
  grid->SimulateMenuClick("Colors," + std::string(TAlertGridMenu::kMaxCaptionLength, 'n'));
  EXPECT_EQ(grid->FormattingName(), "LIST_7");
}

// Actions whose last update no longer fits the grid do nothing.
TEST_F(AlertGridMenuTest, StaleRemoveItemDoesNothing) {
  // Each case changes the grid after the remove item has been set up for column 5, Description.
  struct TStaleCase {
    const char* Name;
    std::function<void()> Change;
  };
  // The cases differ in what column 5 means afterwards: with two columns it no longer exists, with
  // the direction changed the kinds are rows, and after the move it holds Symbol. In the last
  // case, trusting the index alone would remove the wrong column.
  const std::vector<TStaleCase> cases = {
      {"ColumnGone", [this] { grid->SetWindowConfig("B,2,7,51,2,76,0,2"); }},
      {"DirectionChanged", [this] { grid->SetDirection(agdLeft); }},
      {"ColumnMoved", [this] { grid->MoveColumn(5, 0); }},
  };
  for (const TStaleCase& c : cases) {
    // Every case starts from the default layout again, because the one before it has changed the
    // columns or the direction.
    grid->SetWindowConfig(kDefaultWindowConfig);
    OpenColumns(CellCentre(5, 1));
    ASSERT_EQ(Caption(RemoveItem()), "Remove \"Description\"") << c.Name;
    c.Change();
    // Taken after the change and before the click, so that only the effect of the click is
    // compared.
    const std::vector<TDataTypes> types = grid->ColumnTypes();
    const int cols = grid->ColCount();
    const int rows = grid->RowCount();
    Menu().ClickItem(RemoveItem());
    EXPECT_EQ(grid->ColumnTypes(), types) << c.Name;
    EXPECT_EQ(grid->ColCount(), cols) << c.Name;
    EXPECT_EQ(grid->RowCount(), rows) << c.Name;
  }
}

TEST_F(AlertGridMenuTest, RemoveItemNeverUpdatedDoesNothing) {
  // The menu was never opened, so the item has no cell to refer to and all 8 columns must stay.
  Menu().ClickItem(RemoveItem());
  EXPECT_EQ(grid->ColumnTypes().size(), 8u);
}

TEST_F(AlertGridMenuTest, CheckedKindWhoseColumnIsGoneDoesNothing) {
  OpenColumns();
  ASSERT_TRUE(Node({"Columns", "Symbol"}).State->isChecked());
  // Symbol disappears while its item is still checked. The click must neither remove another
  // column nor add Symbol back.
  grid->SetWindowConfig("B,2,7,51,2,76,0,2");
  grid->SimulateMenuClick("Columns,Symbol");
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdAge, cdTime}));
}

// The copy shown is not the state: Qt flipping or triggering a shown action changes
// nothing of ours.
TEST_F(AlertGridMenuTest, ShownCopyDoesNotTouchState) {
  int toggles = 0;
  Menu().SetCommandHandler(gcToggleRealTime, [&] { ++toggles; });
  const auto shown = Menu().BuildDisplayMenu(nullptr);
  QMenu* history = nullptr;
  for (QAction* action : shown->actions())
    if (action->text() == "History") history = action->menu();
  ASSERT_NE(history, nullptr);
  // Qt emits this signal when a menu is about to open. Nothing is opened here, so the test emits
  // it by hand before reading the submenu's actions.
  emit history->aboutToShow();
  ASSERT_FALSE(history->actions().isEmpty());
  QAction* realTime = history->actions().front();
  ASSERT_EQ(realTime->text(), "RealTime");
  EXPECT_TRUE(realTime->isChecked());
  // Triggering a checkable action flips the check mark of the copy. The grid's own item must stay
  // checked, and the command handler must not run.
  realTime->trigger();
  EXPECT_TRUE(grid->RealTimeItem->isChecked());
  EXPECT_EQ(toggles, 0);
}

}  // namespace
