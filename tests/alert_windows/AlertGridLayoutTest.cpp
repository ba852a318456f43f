// The alert grid's structure: a new grid's layout, alert positions in the four directions,
// the relayout rules, automatic widths, adding, deleting and moving type columns, direction
// changes and the scroll position.
#include <gtest/gtest.h>

#include <numeric>
#include <QFontMetrics>
#include <QMenu>
#include <QTest>

#include "AlertGridFixture.h"
#include "alert_windows/FormattingAction.h"
#include "platform/Exceptions.h"

namespace {

class AlertGridLayoutTest : public AlertGridFixture {
protected:
  int LineHeight() const { return std::max(1, QFontMetrics(grid->font()).height()); }
  int SumOfColumnPitches() const {
    int sum = 0;
    for (int col = 0; col < grid->ColCount(); ++col) sum += grid->ColWidths(col) + 1;
    return sum;
  }
  void SetColumns(const std::vector<TGridColumnLayout>& columns,
                  TAlertGridDirection direction = agdDown) {
    grid->ApplyWindowLayout(columns, direction, "LIST_2");
  }
};

// The owner must be an alert panel; a failed creation leaves the grid count as it was.
TEST_F(AlertGridLayoutTest, OwnerMustBeAPanel) {
  QWidget notAPanel;
  const int32_t before = GridCount();
  EXPECT_THROW(TAlertGrid grid(&notAPanel), EAssertionFailed);
  EXPECT_THROW(TAlertGrid grid(nullptr), EAssertionFailed);
  EXPECT_EQ(GridCount(), before);
}

// A new grid: eight type columns at their widths, one empty alert row, header and rows
// laid out for the real font once it has a parent, agdDown, "LIST_2", live, double-click
// selection.
TEST_F(AlertGridLayoutTest, NewGridHasTheDefaultLayout) {
  const std::vector<TDataTypes> kinds = {cdAge, cdTime, cdIcon, cdDailyRange,
                                         cdSymbol, cdDescription, cdNum, cdRelVol};
  const std::vector<int> widths = {51, 76, 40, 45, 45, 176, 33, 42};
  EXPECT_EQ(grid->ColumnTypes(), kinds);
  ASSERT_EQ(grid->ColCount(), 8);
  for (int col = 0; col < 8; ++col) EXPECT_EQ(grid->ColWidths(col), widths[col]) << col;
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->FixedCols(), 0);
  EXPECT_EQ(grid->RowHeights(0), LineHeight() + 2);
  EXPECT_EQ(grid->RowHeights(1), std::max(20, LineHeight() + 2));
  EXPECT_EQ(grid->Direction(), agdDown);
  EXPECT_EQ(grid->FormattingName(), "LIST_2");
  EXPECT_TRUE(grid->RealTimeItem->isChecked());
  EXPECT_EQ(grid->AllowSelectionType(), agstDoubleClick);
  EXPECT_EQ(grid->CurrentSelectionType(), agstNone);
  EXPECT_EQ(grid->WindowName(), "");
  EXPECT_EQ(grid->GetScrollPosition(), -1);
  EXPECT_EQ(panel->Grid(), grid);
  EXPECT_TRUE(grid->Options() & goHorzLine);
}

// A grid made in a panel that gets its host later, as the library makes alert windows, is
// laid out for the font it shows in: the default one, a 13-point one, and one set later.
TEST(AlertGridFontFit, HeaderAndRowsFitTheFontTheyShowIn) {
  StartMiscDefaults();
  for (int points : {0, 13}) {
    SCOPED_TRACE(points);
    QWidget host;
    QFont font = host.font();
    if (points) font.setPointSize(points);
    host.setFont(font);
    host.resize(500, 400);
    auto* panel = new TAlertPanel();
    panel->setParent(&host);
    auto* grid = new TAlertGrid(panel);
    host.show();
    test_support::ProcessPostedEvents();
    const int line = QFontMetrics(grid->font()).height();
    EXPECT_EQ(grid->RowHeights(0), line + 2);
    EXPECT_EQ(grid->RowHeights(1), std::max(20, line + 2));
    font.setPointSize(points ? 9 : 16);
    host.setFont(font);
    const int changed = QFontMetrics(grid->font()).height();
    EXPECT_NE(changed, line);
    EXPECT_EQ(grid->RowHeights(0), changed + 2);
    delete panel;
  }
  FreeAllAlertsConnection();
  test_support::ProcessPostedEvents();
  StopMiscDefaults();
}

// At a 13-point host font the header double-click fit and every relayout after it measure
// the font the grid shows in: after the grid got its parent, after the panel moved to a host
// with another font, and in the horizontal directions, where the header column's width
// comes from the font.
TEST(AlertGridFontFit, HeaderFitAndRelayoutsMeasureTheFontInUse) {
  StartMiscDefaults();
  const auto hostAt = [](int points, QWidget& host) {
    QFont font = host.font();
    font.setPointSize(points);
    host.setFont(font);
    host.resize(700, 300);
  };
  QWidget small, large;
  hostAt(9, small);
  hostAt(13, large);
  auto* panel = new TAlertPanel();
  panel->setParent(&small);
  auto* grid = new TAlertGrid(panel);
  panel->setParent(&large);
  panel->setGeometry(0, 0, 700, 300);
  large.show();
  test_support::ProcessPostedEvents();
  const QFontMetrics metrics(large.font());
  ASSERT_EQ(QFontMetrics(grid->font()).height(), metrics.height()) << "the grid shows in its new host's font";

  // Double-click on the header row: the type columns fill the client width, header and rows
  // stay fitted to the 13-point line.
  const QPoint header = grid->CellRect(1, 0).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, header);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, header);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, header);
  int pitches = 0;
  for (int col = 0; col < grid->ColCount(); ++col) pitches += grid->ColWidths(col) + 1;
  EXPECT_EQ(pitches, grid->viewport()->width());
  EXPECT_EQ(grid->RowHeights(0), metrics.height() + 2);
  EXPECT_EQ(grid->RowHeights(1), std::max(20, metrics.height() + 2));

  // Alerts as columns: the header column is half the sample line in this font, and every
  // type row, pictures included, holds its caption.
  grid->SetDirection(agdLeft);
  EXPECT_EQ(grid->ColWidths(0), metrics.horizontalAdvance(QStringLiteral("Running up: +0.09 in less than one minute.")) / 2);
  for (int row = 0; row < grid->RowCount(); ++row) {
    SCOPED_TRACE(DataTypeCaptions[grid->GetColumnType(row)]);
    EXPECT_GE(grid->RowHeights(row), metrics.height() + 2);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(DataTypeCaptions[grid->GetColumnType(row)])) + 4,
              grid->ColWidths(0));
  }
  // A later font change of the host is measured again.
  large.setFont(small.font());
  EXPECT_EQ(grid->ColWidths(0),
            QFontMetrics(small.font()).horizontalAdvance(QStringLiteral("Running up: +0.09 in less than one minute.")) / 2);
  delete panel;
  FreeAllAlertsConnection();
  test_support::ProcessPostedEvents();
  StopMiscDefaults();
}

// Alert i of n is at row i + 1, row n - i, column n - i or column i + 1; the header is row
// 0 or column 0; cells past the alerts are empty.
TEST_F(AlertGridLayoutTest, AlertPositionsInEveryDirection) {
  grid->AlertsArrived(MakeAlerts(3), false);  // S0 newest
  struct Case {
    TAlertGridDirection direction;
    std::vector<std::pair<int, int>> cellOfIndex;  // (col, row) of alert 0, 1, 2
    TCellKind headerKind;
  };
  const Case cases[] = {
      {agdDown, {{1, 1}, {1, 2}, {1, 3}}, ckColumnHeader},
      {agdUp, {{1, 3}, {1, 2}, {1, 1}}, ckColumnHeader},
      {agdLeft, {{3, 1}, {2, 1}, {1, 1}}, ckRowHeader},
      {agdRight, {{1, 1}, {2, 1}, {3, 1}}, ckRowHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    grid->SetDirection(c.direction);
    for (int i = 0; i < 3; ++i) {
      grid->SetScrollPosition(i);  // alert i at the arriving edge, so in view
      const auto [col, row] = c.cellOfIndex[i];
      EXPECT_EQ(SymbolAt(col, row), "S" + std::to_string(i));
      int index;
      TDataTypes type;
      TCellKind kind;
      grid->GetCellInfo(CellCentre(col, row), index, type, kind);
      EXPECT_EQ(index, i);
      EXPECT_EQ(type, grid->GetColumnType(1));
    }
    int index;
    TDataTypes type;
    TCellKind kind;
    grid->GetCellInfo(CellCentre(0, 0), index, type, kind);
    EXPECT_EQ(kind, c.headerKind);
    EXPECT_EQ(type, cdBlank);
  }
}

// A click outside the cells, or on a cell that holds no alert, is kind 3 (the index of an
// empty alert cell is still reported).
TEST_F(AlertGridLayoutTest, CellsWithoutAlertsAreNothing) {
  int index;
  TDataTypes type;
  TCellKind kind;
  grid->GetCellInfo(CellCentre(0, 1), index, type, kind);  // the empty row of an empty grid
  EXPECT_EQ(kind, ckNothing);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(type, cdBlank);
  grid->GetCellInfo(QPoint(ViewWidth() - 2, grid->viewport()->height() - 2), index, type, kind);
  EXPECT_EQ(kind, ckNothing);
  EXPECT_EQ(index, -1);
}

// Vertical relayout: the icon column is capped at 40 and rows are at least half its width,
// charts are capped, the header row is one text line plus 2.
TEST_F(AlertGridLayoutTest, VerticalRelayoutRules) {
  const int c = LineHeight() + 2;
  struct Case {
    int iconWidth;
    int weeklyWidth;
    int expectedIcon;
    int expectedWeekly;
  };
  const Case cases[] = {{30, 40, 30, 40}, {60, 80, 40, 53}, {40, 53, 40, 53}, {2, 1, 2, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.iconWidth);
    SetColumns({{cdSymbol, 50}, {cdIcon, k.iconWidth}, {cdWeeklyChart, k.weeklyWidth}});
    EXPECT_EQ(grid->ColWidths(1), k.expectedIcon);
    EXPECT_EQ(grid->ColWidths(2), k.expectedWeekly);
    EXPECT_EQ(grid->RowHeights(0), c);
    EXPECT_EQ(grid->RowHeights(1), std::max(k.expectedIcon / 2, c));
  }
  // Widening the icon column by hand is undone by the relayout that follows.
  grid->SetColWidths(1, 60);
  EXPECT_EQ(grid->ColWidths(1), 40);
}

// Horizontal relayout: icon and chart rows 20, description rows whole lines plus 2 (at
// least one), every other row one line plus 2; every column half the sample text wide.
TEST_F(AlertGridLayoutTest, HorizontalRelayoutRules) {
  const int a = LineHeight();
  const int halfSample = QFontMetrics(grid->font())
                             .horizontalAdvance(QStringLiteral("Running up: +0.09 in less than one minute.")) / 2;
  SetColumns({{cdIcon, 5}, {cdDailyChart, 90}, {cdDescription, 1}, {cdDescription, 3 * a + 2},
              {cdDescription, 3 * a + 2 + a / 2 + 1}, {cdSymbol, 77}, {cdDescription, 1 << 30}},
             agdLeft);
  ASSERT_EQ(grid->RowCount(), 7);
  EXPECT_EQ(grid->RowHeights(0), 20);
  EXPECT_EQ(grid->RowHeights(1), 20);
  EXPECT_EQ(grid->RowHeights(2), a + 2);
  EXPECT_EQ(grid->RowHeights(3), 3 * a + 2);
  EXPECT_EQ(grid->RowHeights(4), 4 * a + 2);
  EXPECT_EQ(grid->RowHeights(5), a + 2);
  EXPECT_GT(grid->RowHeights(6), 0);  // a huge height stays a valid size
  EXPECT_LE(grid->RowHeights(6), TDrawGrid::kMaxCellSize);
  for (int col = 0; col < grid->ColCount(); ++col) EXPECT_EQ(grid->ColWidths(col), halfSample);
}

// Too wide: icon columns keep their width and the rest shrink to fit exactly. Room to spare: charts grow to their limit first, the unlimited columns
// share the rest and the last takes what remains. Never below 3 pixels.
TEST_F(AlertGridLayoutTest, AutoSizeColumns) {
  const int view = ViewWidth();
  SetColumns({{cdIcon, 40}, {cdSymbol, view}, {cdDescription, view}});
  grid->AutoSizeColumns();
  EXPECT_EQ(grid->ColWidths(0), 40);
  EXPECT_EQ(SumOfColumnPitches(), view);

  SetColumns({{cdWeeklyChart, 20}, {cdSymbol, 30}, {cdDescription, 30}});
  grid->AutoSizeColumns();
  EXPECT_EQ(grid->ColWidths(0), 53);
  EXPECT_GT(grid->ColWidths(1), 30);
  EXPECT_EQ(SumOfColumnPitches(), view);

  SetColumns({{cdSymbol, 1}, {cdDescription, 10 * view}});
  grid->AutoSizeColumns();
  EXPECT_GE(grid->ColWidths(0), 3);
  EXPECT_GE(grid->ColWidths(1), 3);
}

// Too wide with only icon columns: the widths stay (no share is computed for any column).
TEST_F(AlertGridLayoutTest, AutoSizeLeavesAllIconColumnsAlone) {
  const int count = ViewWidth() / 20 + 2;  // more 40-pixel icon columns than fit
  std::vector<TGridColumnLayout> icons(count, TGridColumnLayout{cdIcon, 40});
  SetColumns(icons);
  grid->AutoSizeColumns();
  for (int col = 0; col < count; ++col) EXPECT_EQ(grid->ColWidths(col), 40);
}

// Horizontal grids have no automatic widths.
TEST_F(AlertGridLayoutTest, AutoSizeDoesNothingHorizontally) {
  grid->SetDirection(agdRight);
  const int width = grid->ColWidths(1);
  grid->AutoSizeColumns();
  EXPECT_EQ(grid->ColWidths(1), width);
}

// Deleting keeps each kind with its column; the only column left becomes blank and the
// next added kind reuses it; indexes outside the type columns or naming the header do
// nothing.
TEST_F(AlertGridLayoutTest, AddAndDeleteTypeColumns) {
  SetColumns({{cdSymbol, 50}, {cdTime, 60}, {cdNum, 30}});
  grid->DeleteColumn(1);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdSymbol, cdNum}));
  EXPECT_EQ(grid->ColWidths(1), 30);
  for (int bad : {-1, 2, 100}) grid->DeleteColumn(bad);
  grid->DeleteRow(0);  // the header row
  grid->DeleteRow(5);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdSymbol, cdNum}));
  EXPECT_EQ(grid->RowCount(), 2);
  grid->DeleteColumn(0);
  grid->DeleteColumn(0);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdBlank}));
  EXPECT_EQ(grid->ColCount(), 1);
  grid->AddColumnOfType(cdQuality);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdQuality}));
  grid->AddColumnOfType(cdAge);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdQuality, cdAge}));
  EXPECT_EQ(grid->ColCount(), 2);
}

// In the horizontal directions the type rows carry the kinds; the header column and
// indexes past the alert columns are left alone.
TEST_F(AlertGridLayoutTest, AddAndDeleteTypeRowsHorizontally) {
  SetColumns({{cdSymbol, 20}, {cdTime, 20}}, agdRight);
  grid->AddColumnOfType(cdIcon);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdSymbol, cdTime, cdIcon}));
  EXPECT_EQ(grid->RowCount(), 3);
  grid->DeleteRow(0);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdTime, cdIcon}));
  grid->DeleteColumn(0);  // the header column
  grid->DeleteColumn(9);
  EXPECT_EQ(grid->ColCount(), 2);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdTime, cdIcon}));
}

// Moving a type column moves its kind: the header caption and the cells follow.
TEST_F(AlertGridLayoutTest, MovedColumnsTakeTheirKindAlong) {
  grid->AlertsArrived({MakeAlert("MSFT")}, false);
  SetColumns({{cdTime, 60}, {cdNum, 30}, {cdSymbol, 50}});
  grid->MoveColumn(2, 0);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdSymbol, cdTime, cdNum}));
  EXPECT_EQ(grid->ColWidths(0), 50);
  int index;
  TDataTypes type;
  TCellKind kind;
  grid->GetCellInfo(CellCentre(0, 1), index, type, kind);
  EXPECT_EQ(type, cdSymbol);
  grid->MoveColumn(0, 2);
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdTime, cdNum, cdSymbol}));
}

TEST_F(AlertGridLayoutTest, ColumnTypeAccessors) {
  SetColumns({{cdSymbol, 50}});
  grid->SetColumnType(-1, cdTime);
  grid->SetColumnType(2, cdTime);
  grid->SetColumnType(1, static_cast<TDataTypes>(40));
  EXPECT_EQ(grid->ColumnTypes(), (std::vector<TDataTypes>{cdSymbol, cdBlank, cdTime}));
  EXPECT_EQ(grid->GetColumnType(-1), cdBlank);
  EXPECT_EQ(grid->GetColumnType(3), cdBlank);
  EXPECT_EQ(grid->GetColumnType(2), cdTime);
}

// agdDown to agdUp keeps the widths and the newest alert in view; agdDown to agdLeft
// rebuilds the grid with rows at rule heights, and the "Columns" item becomes "Rows".
TEST_F(AlertGridLayoutTest, DirectionChangesKeepTheNewestAlertInView) {
  grid->AlertsArrived(MakeAlerts(200), false);  // S0 newest
  const std::vector<int> widths = {grid->ColWidths(0), grid->ColWidths(5)};
  grid->SetDirection(agdUp);
  EXPECT_EQ(grid->GetScrollPosition(), 0);
  EXPECT_EQ(std::vector<int>({grid->ColWidths(0), grid->ColWidths(5)}), widths);
  EXPECT_EQ(SymbolAt(1, grid->TopRow() + grid->VisibleRowCount() - 1), "S0");
  EXPECT_TRUE(grid->DirectionItem->actions()[agdUp]->isChecked());
  EXPECT_FALSE(grid->DirectionItem->actions()[agdDown]->isChecked());

  grid->SetDirection(agdLeft);
  EXPECT_EQ(grid->ColumnsItem->text(), "Rows");
  EXPECT_EQ(grid->FixedCols(), 1);
  EXPECT_EQ(grid->FixedRows(), 0);
  EXPECT_EQ(grid->ColCount(), 201);
  EXPECT_EQ(grid->RowCount(), 8);
  EXPECT_EQ(grid->RowHeights(2), 20);                    // icon
  EXPECT_EQ(grid->RowHeights(5), LineHeight() + 2);      // description: one line
  EXPECT_EQ(grid->GetScrollPosition(), 0);
  EXPECT_EQ(SymbolAt(grid->LeftCol() + grid->VisibleColCount() - 1, 0), "S0");

  grid->SetScrollPosition(10);
  EXPECT_EQ(grid->GetScrollPosition(), 10);
  grid->SetDirection(agdDown);
  EXPECT_EQ(grid->ColumnsItem->text(), "Columns");
  EXPECT_EQ(grid->GetScrollPosition(), 10);
  EXPECT_EQ(SymbolAt(0, grid->TopRow()), "S10");
}

// The scroll position is -1 without alerts in every direction; a negative position acts
// as 0; within the scrollable range setting and getting are inverses.
TEST_F(AlertGridLayoutTest, ScrollPositionRoundTrips) {
  for (TAlertGridDirection d : {agdDown, agdUp, agdLeft, agdRight}) {
    grid->SetDirection(d);
    EXPECT_EQ(grid->GetScrollPosition(), -1) << int(d);
  }
  grid->AlertsArrived(MakeAlerts(300), false);
  for (TAlertGridDirection d : {agdDown, agdUp, agdLeft, agdRight}) {
    SCOPED_TRACE(static_cast<int>(d));
    grid->SetDirection(d);
    for (int p : {0, 1, 37, 120}) {
      grid->SetScrollPosition(p);
      EXPECT_EQ(grid->GetScrollPosition(), p);
    }
    grid->SetScrollPosition(-5);
    EXPECT_EQ(grid->GetScrollPosition(), 0);
  }
}

// Formatting: an equal name changes nothing, another one checks exactly its items.
TEST_F(AlertGridLayoutTest, FormattingChecksItsItems) {
  auto* list2 = new TFormattingAction(QStringLiteral("List 2"), grid->ColorsItem.get());
  list2->FormattingName = "LIST_2";
  auto* dark = new TFormattingAction(QStringLiteral("Dark"), grid->ColorsItem.get());
  dark->FormattingName = "DARK";
  grid->ColorsItem->addAction(list2);
  grid->ColorsItem->addAction(dark);
  grid->SetFormatting("DARK");
  EXPECT_EQ(grid->FormattingName(), "DARK");
  EXPECT_TRUE(dark->isChecked());
  EXPECT_FALSE(list2->isChecked());
  grid->SetFormatting("NOT_SENT");
  EXPECT_FALSE(dark->isChecked());
}

// Every relayout raises OnWindowConfigChanged; sizes set inside it start no relayout.
TEST_F(AlertGridLayoutTest, RelayoutRaisesWindowConfigChangedOnce) {
  int calls = 0;
  grid->OnWindowConfigChanged = [&] {
    ++calls;
    EXPECT_TRUE(grid->InRelayout());
    grid->SetColWidths(0, grid->ColWidths(0) + 1);
  };
  grid->Relayout();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(grid->InRelayout());
}

}  // namespace
