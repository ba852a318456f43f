// The alert grid's live side: batches and the each-alert event, keeping the user's place,
// ticks that repaint only the age cells, the window name by history mode, real mouse
// clicks, and a grid released from inside the each-alert event.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

#include "AlertGridFixture.h"
#include "UrlCatcher.h"
#include "alert_windows/AlertArrival.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

class AlertGridArrivalTest : public AlertGridFixture {
protected:
  std::vector<std::string> delivered;
  void RecordEachAlert() {
    grid->OnEachAlert = [this](const TAlertRecord& alert) {
      EXPECT_EQ(grid->CurrentAlert().Symbol, alert.Symbol);
      delivered.push_back(alert.Symbol);
    };
  }
};

// A live batch [A, B, C] is heard oldest first; A ends up newest, in the first row.
TEST_F(AlertGridArrivalTest, LiveBatchIsDeliveredOldestFirst) {
  RecordEachAlert();
  grid->AlertsArrived({MakeAlert("A"), MakeAlert("B"), MakeAlert("C")}, false);
  EXPECT_EQ(delivered, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(grid->CurrentAlert().Symbol, "A");
  EXPECT_EQ(SymbolAt(0, 1), "A");
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_FALSE(grid->Suspended());
}

// Which batches a grid takes follows the "RealTime" check mark; a dropped batch changes
// nothing, not even the menu states or the name.
TEST_F(AlertGridArrivalTest, BatchesOfTheOtherModeAreDropped) {
  RecordEachAlert();
  int nameChanges = 0;
  grid->OnWindowNameChanged = [&] { ++nameChanges; };
  grid->Connection()->HistoryMode = hmHistoryMore;
  grid->AlertsArrived({MakeAlert("H1")}, true);
  EXPECT_EQ(grid->Alerts().Count(), 0);
  EXPECT_TRUE(delivered.empty());
  EXPECT_FALSE(grid->MoreItem->isEnabled());
  EXPECT_EQ(nameChanges, 0);

  grid->RealTimeItem->setChecked(false);
  grid->AlertsArrived({MakeAlert("L1")}, false);
  EXPECT_EQ(grid->Alerts().Count(), 0);
  grid->AlertsArrived({MakeAlert("H1"), MakeAlert("H2")}, true);
  EXPECT_EQ(delivered, (std::vector<std::string>{"H1", "H2"}));  // history in its order
  EXPECT_EQ(SymbolAt(0, 1), "H1");
  EXPECT_TRUE(grid->MoreItem->isEnabled());
}

// The newest alert in view stays in place as live alerts arrive; at position 0 the new
// newest alert comes into view. History batches leave the position alone.
TEST_F(AlertGridArrivalTest, ArrivalKeepsTheViewedAlert) {
  grid->AlertsArrived(MakeAlerts(100), false);  // S0 newest
  for (TAlertGridDirection d : {agdDown, agdUp, agdLeft, agdRight}) {
    SCOPED_TRACE(static_cast<int>(d));
    grid->SetDirection(d);
    grid->SetScrollPosition(5);
    const std::string viewed = grid->Alerts().Get(5).Symbol;
    grid->AlertsArrived(MakeAlerts(3, 1000 + 10 * d), false);
    EXPECT_EQ(grid->GetScrollPosition(), 8);
    EXPECT_EQ(grid->Alerts().Get(8).Symbol, viewed);
    grid->SetScrollPosition(0);
    grid->AlertsArrived(MakeAlerts(1, 2000 + d), false);
    EXPECT_EQ(grid->GetScrollPosition(), 0);
  }
  // Down: the viewed alert is the top row; newest at the top after a batch at 0.
  grid->SetDirection(agdDown);
  EXPECT_EQ(SymbolAt(0, grid->TopRow()), grid->Alerts().Get(0).Symbol);
}

// The first batch of an empty grid shows its newest alert at the arriving edge.
TEST_F(AlertGridArrivalTest, FirstBatchShowsNewestAtTheArrivingEdge) {
  grid->SetDirection(agdUp);
  grid->AlertsArrived(MakeAlerts(120), false);
  EXPECT_EQ(grid->GetScrollPosition(), 0);
  EXPECT_EQ(SymbolAt(0, grid->TopRow() + grid->VisibleRowCount() - 1), "S0");
  EXPECT_EQ(grid->RowCount(), 121);
}

// An exception from the host's handling of one alert is reported with its location and
// the rest of the batch is still delivered.
TEST_F(AlertGridArrivalTest, EachAlertExceptionsAreContainedPerAlert) {
  grid->OnEachAlert = [this](const TAlertRecord& alert) {
    delivered.push_back(alert.Symbol);
    if (alert.Symbol == "B") throw EConvertError("host failed");
  };
  grid->AlertsArrived({MakeAlert("A"), MakeAlert("B"), MakeAlert("C")}, false);
  EXPECT_EQ(delivered, (std::vector<std::string>{"C", "B", "A"}));
  ASSERT_NE(SharedDebugWindow(), nullptr);
  const std::string text = SharedDebugWindow()->PendingText() +
                           SharedDebugWindow()->Lines().join('\n').toStdString();
  EXPECT_NE(text.find("Location=AlertGrids, OnEachAlert, Realtime"), std::string::npos) << text;
  EXPECT_NE(text.find("host failed"), std::string::npos);
}

// The host releases the window from inside the each-alert event, through the real path:
// the connection that the grid owns delivers the batch. Nothing more is delivered and
// nothing touches the freed grid.
TEST_F(AlertGridArrivalTest, ReleasingTheGridInsideEachAlertStopsDelivery) {
  QPointer<TAlertGrid> watched(grid);
  grid->OnEachAlert = [this](const TAlertRecord& alert) {
    delivered.push_back(alert.Symbol);
    delete panel;  // frees the grid, its connection and the batch the connection held
    panel = nullptr;
  };
  TAlertRecords batch = MakeAlerts(5);
  grid->Connection()->DeliverAlerts(batch, false);
  EXPECT_TRUE(watched.isNull());
  EXPECT_EQ(delivered, (std::vector<std::string>{"S4"}));
  test_support::ProcessPostedEvents();
}

// The connection object may also be reset from inside the event; the batch goes on.
TEST_F(AlertGridArrivalTest, ResettingTheConnectionInsideEachAlertKeepsDelivering) {
  grid->OnEachAlert = [this](const TAlertRecord& alert) {
    delivered.push_back(alert.Symbol);
    connection->Reset();
  };
  grid->AlertsArrived(MakeAlerts(3), false);
  EXPECT_EQ(delivered.size(), 3u);
}

// A drawing probe: records the cells that are drawn.
class RecordingGrid : public TAlertGrid {
public:
  using TAlertGrid::TAlertGrid;
  std::vector<std::pair<int, int>> Drawn;

protected:
  void DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                TGridDrawState state) override {
    Drawn.emplace_back(col, row);
    TAlertGrid::DrawCell(painter, col, row, rect, state);
  }
};

// An empty live batch repaints only the age cells in view, and still recomputes the menu
// states and the name.
TEST_F(AlertGridArrivalTest, EmptyBatchRepaintsOnlyAgeCells) {
  auto* probe = new RecordingGrid(panel);  // replaces the fixture's grid in the panel
  grid = probe;
  probe->AlertsArrived(MakeAlerts(5), false);
  QTest::qWait(50);
  test_support::ProcessPostedEvents();
  probe->Drawn.clear();
  probe->Connection()->HistoryMode = hmHistoryRequested;
  probe->AlertsArrived({}, false);
  QTest::qWait(50);  // serve the pending region
  ASSERT_FALSE(probe->Drawn.empty());
  for (const auto& [col, row] : probe->Drawn) EXPECT_EQ(probe->GetColumnType(col), cdAge) << col;
  EXPECT_FALSE(probe->TimeFrameItem->isEnabled());
  EXPECT_EQ(probe->WindowName(), "History Loading:  ");
}

// The window name by history mode; the change event only for a real change.
TEST_F(AlertGridArrivalTest, WindowNameFollowsTheHistoryMode) {
  int changes = 0;
  grid->OnWindowNameChanged = [&] { ++changes; };
  grid->Connection()->WindowName = "Gappers";
  grid->ConfigChanged();
  EXPECT_EQ(grid->BaseWindowName(), "Gappers");
  EXPECT_EQ(changes, 1);
  grid->ConfigChanged();
  EXPECT_EQ(changes, 1);
  struct Case {
    uint8_t mode;
    const char* name;
  };
  const Case cases[] = {{hmHistoryRequested, "History Loading:  Gappers"},
                        {hmHistoryMore, "History:  Gappers (more available)"},
                        {hmHistoryFinished, "History:  Gappers"},
                        {hmLive, "Gappers"}};
  for (const Case& c : cases) {
    grid->Connection()->HistoryMode = c.mode;
    grid->UpdateWindowName();
    EXPECT_EQ(grid->WindowName(), c.name);
  }
  EXPECT_EQ(changes, 5);
}

// The empty history batch that ends a request with more available enables "More" and
// names the window, raising the name event once.
TEST_F(AlertGridArrivalTest, EmptyHistoryBatchEndsTheRequest) {
  grid->Connection()->WindowName = "Gappers";
  grid->ConfigChanged();
  grid->RealTimeItem->setChecked(false);
  int changes = 0;
  grid->OnWindowNameChanged = [&] { ++changes; };
  grid->Connection()->HistoryMode = hmHistoryMore;
  grid->AlertsArrived({}, true);
  EXPECT_TRUE(grid->MoreItem->isEnabled());
  EXPECT_TRUE(grid->TimeFrameItem->isEnabled());
  EXPECT_EQ(grid->WindowName(), "History:  Gappers (more available)");
  EXPECT_EQ(changes, 1);
}

// ---- mouse ----------------------------------------------------------------------------

class AlertGridClickTest : public AlertGridArrivalTest {
protected:
  void SetUp() override {
    AlertGridArrivalTest::SetUp();
    TAlertRecord alert = MakeAlert("MSFT");
    alert.Description = "<b>bold</b> & more";
    grid->AlertsArrived({alert}, false);
    grid->OnAlertSelected = [this](const TAlertRecord& selected) {
      selections.push_back({selected.Symbol, grid->CurrentSelectionType()});
    };
    test_support::ProcessPostedEvents();
  }
  std::string Description() const {
    return panel->DescriptionMemo()->toPlainText().toLatin1().toStdString();
  }
  int ColumnOf(TDataTypes kind) const {
    for (int col = 0; col < grid->ColCount(); ++col)
      if (grid->GetColumnType(col) == kind) return col;
    return -1;
  }
  void Click(int col, int row) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(col, row));
  }
  // Press, release, the second press (a double-click event) and its release.
  void DoubleClickAt(const QPoint& at) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
  }
  void DoubleClick(int col, int row) { DoubleClickAt(CellCentre(col, row)); }
  std::vector<std::pair<std::string, TAlertGridSelectionType>> selections;
};

// With the default double-click selection a single click only shows the description
// (server text as plain text); a double click also selects, and the selection type is
// back to none after the call.
TEST_F(AlertGridClickTest, SingleClickDescribesDoubleClickSelects) {
  const int symbolCol = ColumnOf(cdSymbol);
  Click(symbolCol, 1);
  const std::string expected =
      TAlertArrival::DescriptionText(grid->Alerts().Get(0));
  EXPECT_EQ(Description(), expected);
  EXPECT_EQ(expected.rfind("MSFT at ", 0), 0u);
  EXPECT_NE(expected.find(":  <b>bold</b> & more"), std::string::npos);
  EXPECT_TRUE(selections.empty());
  DoubleClick(symbolCol, 1);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0].first, "MSFT");
  EXPECT_EQ(selections[0].second, agstDoubleClick);
  EXPECT_EQ(grid->CurrentSelectionType(), agstNone);
  EXPECT_EQ(grid->CurrentAlert().Symbol, "MSFT");
}

// Clicks by selection type: which clicks select, and how.
TEST_F(AlertGridClickTest, SelectionTypes) {
  struct Case {
    TAlertGridSelectionType allow;
    bool doubleClick;
    std::vector<TAlertGridSelectionType> expected;
  };
  const Case cases[] = {
      {agstNone, true, {}},
      {agstSingleClick, false, {agstSingleClick}},
      {agstSingleClick, true, {agstSingleClick}},  // its first press and release
      {agstDoubleClick, false, {}},
      {agstBoth, true, {agstSingleClick, agstDoubleClick}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.allow));
    selections.clear();
    grid->SetAllowSelectionType(c.allow);
    c.doubleClick ? DoubleClick(ColumnOf(cdSymbol), 1) : Click(ColumnOf(cdSymbol), 1);
    std::vector<TAlertGridSelectionType> got;
    for (const auto& s : selections) got.push_back(s.second);
    EXPECT_EQ(got, c.expected);
  }
}

// A single click on an icon cell opens the help of the alert type when help is enabled and
// selects nothing; with help off it selects like any cell.
TEST_F(AlertGridClickTest, IconClickOpensHelp) {
  test_support::UrlCatcher catcher;
  grid->SetAllowSelectionType(agstBoth);
  connection->SetHelpEnabled(true);
  Click(ColumnOf(cdIcon), 1);
  ASSERT_EQ(catcher.Opened.size(), 1u);
  EXPECT_TRUE(catcher.Opened[0].toString().endsWith("#NHP"));
  EXPECT_TRUE(selections.empty());
  connection->SetHelpEnabled(false);
  Click(ColumnOf(cdIcon), 1);
  EXPECT_EQ(selections.size(), 1u);
}

// A click below the last alert row, a right click and a double click on the header column
// of a horizontal grid change nothing; a double click on the header row fits the widths.
TEST_F(AlertGridClickTest, ClicksOutsideAlertsDoNothing) {
  grid->SetAllowSelectionType(agstBoth);
  const std::string before = Description();
  const QRect last = grid->CellRect(0, 1);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 30));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, CellCentre(ColumnOf(cdSymbol), 1));
  EXPECT_EQ(Description(), before);
  EXPECT_TRUE(selections.empty());

  DoubleClick(ColumnOf(cdDescription), 0);
  int sum = 0;
  for (int col = 0; col < grid->ColCount(); ++col) sum += grid->ColWidths(col) + 1;
  EXPECT_EQ(sum, grid->viewport()->width());

  grid->SetDirection(agdRight);
  std::vector<int> widths;
  for (int col = 0; col < grid->ColCount(); ++col) widths.push_back(grid->ColWidths(col));
  DoubleClick(0, 0);
  for (int col = 0; col < grid->ColCount(); ++col) EXPECT_EQ(grid->ColWidths(col), widths[col]);
}

// The host releases the window from inside the selection event.
TEST_F(AlertGridClickTest, ReleasingTheGridInsideSelection) {
  grid->OnAlertSelected = [this](const TAlertRecord&) {
    delete panel;
    panel = nullptr;
  };
  QPointer<TAlertGrid> watched(grid);
  DoubleClick(ColumnOf(cdSymbol), 1);
  EXPECT_TRUE(watched.isNull());
}

}  // namespace
