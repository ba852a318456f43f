// Window exports in one process with a Qt host: creation inside a host widget, placement,
// the registry, the callbacks with their getters, and releases from awkward places.
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "ConnectionTestAccess.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/AlertGrids.h"
#include "library/ModuleTable.h"
#include "library/SharedResultText.h"
#include "library/WindowRegistry.h"
#include "velqor_alerts.h"

namespace {

struct TSeen {
  VQ_HWND Window;
  std::string Symbol;
  std::string Type;
  int32_t TimeStamp;
  std::string Description;
  double Quality;
  double RelVol;
};

// Filled by RecordCallback, one element for each callback. It is a global because the callback
// receives no arguments.
std::vector<TSeen> gSeen;
bool gReleaseInCallback = false;

// Gives null a text of its own, so that a recorded null cannot be mistaken for an empty text.
std::string Text(const char* text) { return text ? text : "<null>"; }

void RecordCallback() {
  // All getters are read before the possible release below, because a release empties them. The
  // braces also fix the order of the calls from left to right.
  gSeen.push_back({VQ_GetCallbackWindow(), Text(VQ_GetCallbackAlertSymbol()), Text(VQ_GetCallbackAlertType()),
                   VQ_GetCallbackAlertTimeStamp(), Text(VQ_GetCallbackAlertDescription()),
                   VQ_GetCallbackAlertQuality(), VQ_GetCallbackAlertRelVol()});
  if (gReleaseInCallback) VQ_ReleaseWindow(VQ_GetCallbackWindow());
}

// Derives every text and the time from the symbol, so a getter that mixes up two alerts is
// noticed. "A" gives type "TA" and time 1700000065, as the character code of 'A' is 65.
TAlertRecord Alert(const std::string& symbol, double quality, double relVol) {
  TAlertRecord alert;
  alert.Symbol = symbol;
  alert.AlertType = "T" + symbol;
  alert.TimeStamp = 1700000000 + static_cast<int32_t>(symbol[0]);
  alert.Description = "about " + symbol;
  alert.Quality = quality;
  alert.RelVol = relVol;
  return alert;
}

// The numbers must be exactly zero here, unlike a figure missing from an alert, which arrives as
// NaN. The menu caption and id are left out because they outlast the release of their window.
void ExpectNoCallbackWindow() {
  EXPECT_EQ(VQ_GetCallbackWindow(), 0u);
  EXPECT_EQ(VQ_GetCallbackAlertSymbol(), nullptr);
  EXPECT_EQ(VQ_GetCallbackAlertType(), nullptr);
  EXPECT_EQ(VQ_GetCallbackAlertDescription(), nullptr);
  EXPECT_EQ(VQ_GetCallbackAlertTimeStamp(), 0);
  EXPECT_EQ(VQ_GetCallbackAlertQuality(), 0.0);
  EXPECT_EQ(VQ_GetCallbackAlertRelVol(), 0.0);
}

class WindowExportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    gSeen.clear();
    gReleaseInCallback = false;
    AllowLibraryRestart();
    VQ_SetTcpIpServerAddress(("127.0.0.1:" + std::to_string(test_support::FreeTcpPort())).c_str());
    // Alerts in these tests come from direct calls on the grids, so an unused port serves as the
    // address and the connection's timer is stopped.
    TConnectionTestAccess::Timer(*TAllAlertsConnection::GetInstance()).stop();
    host.resize(640, 480);
    // A child widget counts as visible only when its parents are shown, which the placement test
    // relies on.
    host.show();
  }
  void TearDown() override {
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }

  // Uses EXPECT_NE because the ASSERT macros cannot stand in a function that returns a value.
  VQ_HWND NewAlertWindow() {
    const VQ_HWND window = VQ_CreateAlertWindow(host.winId());
    EXPECT_NE(window, 0u);
    return window;
  }

  // As a member it outlives TearDown, so the library shuts down while the parent of its windows
  // still exists.
  QWidget host;
};

}  // namespace

TEST_F(WindowExportsTest, WindowsLiveInsideTheHostWidgetAndMove) {
  const VQ_HWND alert = NewAlertWindow();
  const VQ_HWND status = VQ_CreateStatusWindow(host.winId());
  ASSERT_NE(status, 0u);
  EXPECT_NE(alert, status);
  for (VQ_HWND window : {alert, status}) {
    QWidget* control = FindWindowControl(window);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget(), &host);
    EXPECT_TRUE(control->isVisible());
    EXPECT_EQ(static_cast<VQ_HWND>(control->winId()), window);
    VQ_SetWindowPosition(window, 10, 20, 300, 200);
    EXPECT_EQ(control->geometry(), QRect(10, 20, 300, 200));
  }
  // Sizes no screen shows are clamped: the host keeps its memory.
  QWidget* control = FindWindowControl(alert);
  // The position is limited to 32767 in either direction and the size to 8192, so INT32_MIN
  // becomes -32767 and a height of 32767 becomes 8192. A negative width, as in the next call,
  // becomes 0 while the height of 100 stays.
  VQ_SetWindowPosition(alert, INT32_MIN, INT32_MAX, INT32_MAX, 32767);
  EXPECT_EQ(control->geometry(), QRect(-32767, 32767, 8192, 8192));
  VQ_SetWindowPosition(alert, 0, 0, -5, 100);
  EXPECT_EQ(control->geometry(), QRect(0, 0, 0, 100));
  EXPECT_NE(FindAlertGrid(alert), nullptr);
  EXPECT_EQ(FindAlertGrid(status), nullptr);
  EXPECT_EQ(RegisteredWindowCount(), 2);
}

TEST_F(WindowExportsTest, ParentZeroGivesAFramelessTopLevelWindow) {
  const VQ_HWND window = VQ_CreateAlertWindow(0);
  ASSERT_NE(window, 0u);
  QWidget* control = FindWindowControl(window);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->isWindow());
  EXPECT_TRUE(control->windowFlags() & Qt::FramelessWindowHint);
}

// A parent that is neither a widget of this process nor a native window gives 0 and no
// window, as the header promises.
TEST_F(WindowExportsTest, ParentThatIsNoWindowGivesZero) {
  // No event loop runs between this release and the use as a parent, so the handle has to be
  // refused from the moment of its release.
  const VQ_HWND released = NewAlertWindow();
  VQ_ReleaseWindow(released);
  for (VQ_HWND parent : {VQ_HWND{0xdeadbeef}, released, ~VQ_HWND{0}}) {
    SCOPED_TRACE(parent);
    EXPECT_EQ(VQ_CreateAlertWindow(parent), 0u);
    EXPECT_EQ(VQ_CreateStatusWindow(parent), 0u);
  }
  EXPECT_EQ(RegisteredWindowCount(), 0);
}

// Handles the library did not make, released ones and status windows: text getters give a
// non-null empty text, everything else does nothing.
TEST_F(WindowExportsTest, UnknownReleasedAndStatusHandlesGiveEmptyTexts) {
  const VQ_HWND released = NewAlertWindow();
  VQ_ReleaseWindow(released);
  // The second release of the same handle must do nothing.
  VQ_ReleaseWindow(released);
  const VQ_HWND status = VQ_CreateStatusWindow(host.winId());
  for (VQ_HWND window : {VQ_HWND{0}, VQ_HWND{0x12345}, released, status}) {
    SCOPED_TRACE(window);
    for (const char* text : {VQ_GetDataConfig(window), VQ_GetWindowConfig(window), VQ_GetWindowName(window)}) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, "");
    }
    VQ_SetDataConfig(window, nullptr);
    VQ_SetWindowConfig(window, "B,1,3,40,0,0");
    VQ_SimulateMenuClick(window, nullptr);
    VQ_AddCustomMenuItem(window, nullptr, 1);
  }
  // Tried only with the released handle, since a status window is a real window and would move.
  VQ_SetWindowPosition(released, 1, 2, 3, 4);
  EXPECT_EQ(RegisteredWindowCount(), 1);
}

TEST(SharedResultText, EarlierPointersShowTheLatestTextAndStayReadable) {
  TSharedResultText shared;
  const char* first = shared.Set("data config");
  const char* second = shared.Set("window config");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "window config");
  const std::string longText(5000, 'x');
  const char* third = shared.Set(longText);
  EXPECT_EQ(third, longText);
  // Growing moved the text to a new block, but the old one stays and shows as much of the new text
  // as fits. The comparison takes the length from the old block, so it does not depend on its
  // size.
  EXPECT_EQ(std::string(first), longText.substr(0, std::strlen(first)));  // cut, never freed
  shared.Set("short");
  EXPECT_STREQ(first, "short");
  EXPECT_STREQ(third, "short");
  shared.Clear();
  EXPECT_STREQ(first, "");
}

TEST_F(WindowExportsTest, EachAlertCallbackSeesTheBatchOldestFirst) {
  ExpectNoCallbackWindow();
  const VQ_HWND window = NewAlertWindow();
  VQ_SetEachAlertCallback(RecordCallback);
  // The batch is handed over newest first, C, B, A, and the callbacks must come as A, B, C. That
  // makes gSeen[1] the alert B with NaN as quality and gSeen[2] the alert C with NaN as relative
  // volume.
  FindAlertGrid(window)->AlertsArrived({Alert("C", 3.5, NAN), Alert("B", NAN, 1.25), Alert("A", 1, 2)}, false);
  ASSERT_EQ(gSeen.size(), 3u);
  const char* order[] = {"A", "B", "C"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(gSeen[i].Window, window);
    EXPECT_EQ(gSeen[i].Symbol, order[i]);
    EXPECT_EQ(gSeen[i].Type, std::string("T") + order[i]);
    EXPECT_EQ(gSeen[i].TimeStamp, 1700000000 + order[i][0]);
    EXPECT_EQ(gSeen[i].Description, std::string("about ") + order[i]);
  }
  // NaN is not equal to itself, so it needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(gSeen[1].Quality));
  EXPECT_EQ(gSeen[1].RelVol, 1.25);
  EXPECT_EQ(gSeen[2].Quality, 3.5);
  EXPECT_TRUE(std::isnan(gSeen[2].RelVol));
  EXPECT_EQ(VQ_GetCallbackWindow(), window);  // kept after the callback

  VQ_ReleaseWindow(window);
  ExpectNoCallbackWindow();
}

TEST_F(WindowExportsTest, EmptySlotsLeaveTheCallbackWindowAlone) {
  const VQ_HWND first = NewAlertWindow();
  const VQ_HWND second = NewAlertWindow();
  VQ_SetCustomMenuCallback(RecordCallback);
  FindAlertGrid(first)->OnCustomMenu("First item", 7);
  EXPECT_EQ(VQ_GetCallbackWindow(), first);
  EXPECT_STREQ(VQ_GetCallbackMenuCaption(), "First item");
  EXPECT_EQ(VQ_GetCallbackMenuId(), 7);

  // An event without a callback to run must not change the callback window, so the getters still
  // speak of the first window.
  FindAlertGrid(second)->AlertsArrived({Alert("X", 1, 1)}, false);  // no each-alert slot
  EXPECT_EQ(VQ_GetCallbackWindow(), first);
  FindAlertGrid(second)->OnCustomMenu("Second item", -3);
  EXPECT_EQ(VQ_GetCallbackWindow(), second);
  EXPECT_STREQ(VQ_GetCallbackMenuCaption(), "Second item");
  EXPECT_EQ(VQ_GetCallbackMenuId(), -3);

  // Once the slot is emptied, the event with id 9 leaves the window, caption and id of the last
  // delivered one.
  VQ_SetCustomMenuCallback(nullptr);
  FindAlertGrid(first)->OnCustomMenu("Unheard", 9);
  EXPECT_EQ(VQ_GetCallbackWindow(), second);
  EXPECT_EQ(VQ_GetCallbackMenuId(), -3);
  VQ_ReleaseWindow(second);
  EXPECT_EQ(VQ_GetCallbackWindow(), 0u);
  EXPECT_STREQ(VQ_GetCallbackMenuCaption(), "Second item");  // kept after the release
}

// The host releases the window inside each kind of its own callback: no further callback,
// the getters give nothing, and the window goes once the stack has unwound.
TEST_F(WindowExportsTest, ReleaseInsideItsOwnCallback) {
  struct TCase {
    const char* What;
    void (*SetSlot)(VQ_Callback);
    // Raises the event directly on the grid, so each case runs through the same sequence of
    // release and checks.
    std::function<void(TAlertGrid&)> Raise;
  };
  const TCase cases[] = {
      {"each alert", VQ_SetEachAlertCallback,
       [](TAlertGrid& g) { g.AlertsArrived({Alert("C", 1, 1), Alert("B", 1, 1), Alert("A", 1, 1)}, false); }},
      {"alert selected", VQ_SetAlertSelectedCallback, [](TAlertGrid& g) { g.OnAlertSelected(Alert("A", 1, 1)); }},
      {"custom menu", VQ_SetCustomMenuCallback, [](TAlertGrid& g) { g.OnCustomMenu("Item", 1); }},
      {"window name", VQ_SetWindowNameCallback, [](TAlertGrid& g) { g.OnWindowNameChanged(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    gSeen.clear();
    const VQ_HWND window = NewAlertWindow();
    // A QPointer turns null when its object is destroyed, which lets the test watch the deletion
    // without touching freed memory.
    QPointer<QWidget> control = FindWindowControl(window);
    QPointer<TAlertGrid> grid = FindAlertGrid(window);
    c.SetSlot(RecordCallback);
    gReleaseInCallback = true;
    c.Raise(*grid);
    gReleaseInCallback = false;
    // In the first case three alerts were handed over, yet only the oldest is reported, because
    // its callback released the window.
    EXPECT_EQ(gSeen.size(), 1u);
    ExpectNoCallbackWindow();
    EXPECT_EQ(FindWindowWrapper(window), nullptr);
    ASSERT_FALSE(grid.isNull());  // still on the stack a moment ago: freed later
    // The grid still exists but belongs to a released window, so raising the event again must not
    // reach the callback.
    c.Raise(*grid);
    EXPECT_EQ(gSeen.size(), 1u);
    EXPECT_TRUE(test_support::WaitUntil([&] { return control.isNull(); }));
    EXPECT_EQ(PendingReleaseCount(), 0);
    // Empties the slot so that the next case is reported through its own slot only.
    c.SetSlot(nullptr);
  }
}

TEST_F(WindowExportsTest, ReleaseDuringAModalLoopWaitsForItsEnd) {
  const VQ_HWND window = NewAlertWindow();
  QPointer<QWidget> control = FindWindowControl(window);
  QDialog dialog;
  bool stillThereInsideLoop = false;
  // Fires only once dialog.exec() runs its loop, so the release happens inside the modal loop.
  // Without the reject() at its end, exec() would not return.
  QTimer::singleShot(0, &dialog, [&] {
    VQ_ReleaseWindow(window);
    // Gives a deletion that was merely posted the chance to run, so the check after it shows that
    // the release really waits.
    test_support::ProcessPostedEvents();
    stillThereInsideLoop = !control.isNull();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(stillThereInsideLoop);
  EXPECT_EQ(FindWindowWrapper(window), nullptr);
  EXPECT_TRUE(test_support::WaitUntil([&] { return control.isNull(); }));
}

// A Qt host that deletes the widget holding a window drops its registry entry.
TEST_F(WindowExportsTest, HostDeletingTheParentForgetsTheWindow) {
  auto* holder = new QWidget(&host);
  holder->show();
  const VQ_HWND window = VQ_CreateAlertWindow(holder->winId());
  ASSERT_NE(window, 0u);
  VQ_SetEachAlertCallback(RecordCallback);
  FindAlertGrid(window)->AlertsArrived({Alert("A", 1, 1)}, false);
  // Makes sure the window is the callback window first, otherwise the empty getters after the
  // deletion would prove nothing.
  ASSERT_EQ(VQ_GetCallbackWindow(), window);

  // Deleting a QWidget also deletes its children, so the window goes at once and without
  // VQ_ReleaseWindow. The later calls with its old handle must do nothing and leave no release
  // pending.
  delete holder;
  EXPECT_EQ(FindWindowWrapper(window), nullptr);
  EXPECT_EQ(RegisteredWindowCount(), 0);
  ExpectNoCallbackWindow();
  VQ_ReleaseWindow(window);
  VQ_SetWindowPosition(window, 0, 0, 10, 10);
  test_support::ProcessPostedEvents();
  EXPECT_EQ(PendingReleaseCount(), 0);
}
