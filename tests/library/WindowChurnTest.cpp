// A host that swaps its alert window from inside its callbacks, thousands of times: every
// window it releases is freed, and heap in use levels off.
#include <malloc.h>

#include <cstdint>
#include <functional>
#include <string>
#include <QWidget>
#include <gtest/gtest.h>

#include "ConnectionTestAccess.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/AlertGrids.h"
#include "library/ModuleTable.h"
#include "library/WindowRegistry.h"
#include "velqor_alerts.h"

namespace {

VQ_HWND gParent = 0;
VQ_HWND gWindow = 0;  // the host's one alert window

// The host's callback: it releases its window (the one that called back, for the window
// callbacks) and makes a new one in its place, sized as a host shows it.
void SwapWindow() {
  VQ_ReleaseWindow(gWindow);
  gWindow = VQ_CreateAlertWindow(gParent);
  VQ_SetWindowPosition(gWindow, 0, 0, 400, 300);
  VQ_AddCustomMenuItem(gWindow, "Swap", 1);
}

TAlertRecord Alert() {
  TAlertRecord alert;
  alert.Symbol = "SWAP";
  alert.AlertType = "NHP";
  alert.Description = "a new window, please";
  return alert;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

struct TCallbackKind {
  const char* What;
  void (*SetSlot)(VQ_Callback);
  std::function<void()> Raise;  // raises the callback once
};

class WindowChurnTest : public ::testing::Test {
protected:
  void SetUp() override {
    AllowLibraryRestart();
    VQ_SetTcpIpServerAddress(("127.0.0.1:" + std::to_string(test_support::FreeTcpPort())).c_str());
    TConnectionTestAccess::Timer(*TAllAlertsConnection::GetInstance()).stop();
    host.resize(640, 480);
    host.show();
    gParent = host.winId();
    SwapWindow();
  }
  void TearDown() override {
    VQ_ReleaseWindow(gWindow);
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }

  // `count` swaps, each painted as the host's loop paints the new window, with the turn
  // after it that frees the window released.
  void Churn(const TCallbackKind& kind, int count) {
    for (int i = 0; i < count; ++i) {
      const VQ_HWND before = gWindow;
      kind.Raise();
      ASSERT_NE(gWindow, before);
      ASSERT_NE(FindWindowControl(gWindow), nullptr);
      FindWindowControl(gWindow)->grab();
      test_support::ProcessPostedEvents();
    }
  }

  QWidget host;
};

}  // namespace

TEST_F(WindowChurnTest, HeapLevelsOffUnderSwapsInsideEveryCallbackKind) {
  const TCallbackKind kinds[] = {
      {"each alert", VQ_SetEachAlertCallback, [] { FindAlertGrid(gWindow)->AlertsArrived({Alert()}, false); }},
      {"alert selected", VQ_SetAlertSelectedCallback, [] { FindAlertGrid(gWindow)->OnAlertSelected(Alert()); }},
      {"custom menu", VQ_SetCustomMenuCallback, [] { VQ_SimulateMenuClick(gWindow, "Swap"); }},
      {"window name", VQ_SetWindowNameCallback, [] { FindAlertGrid(gWindow)->OnWindowNameChanged(); }},
      {"list of lists", VQ_SetListOfListsCallback, [] { VQ_RequestListOfLists(); }},
  };
  // A window left about 2 KB behind when its text areas' palettes reached their scroll
  // bars; a warm-up first fills what grows once (fonts, glyphs, the style's own pieces).
  constexpr int kWarmUp = 300;
  constexpr int kMeasured = 600;
  constexpr size_t kMaxBytesPerWindow = 400;
  for (const TCallbackKind& kind : kinds) {
    SCOPED_TRACE(kind.What);
    kind.SetSlot(SwapWindow);
    Churn(kind, kWarmUp);
    const size_t before = HeapInUse();
    Churn(kind, kMeasured);
    const size_t after = HeapInUse();
    kind.SetSlot(nullptr);
    EXPECT_EQ(RegisteredWindowCount(), 1);
    EXPECT_EQ(PendingReleaseCount(), 0);
    const int64_t growth = static_cast<int64_t>(after) - static_cast<int64_t>(before);
    EXPECT_LT(growth, static_cast<int64_t>(kMeasured * kMaxBytesPerWindow))
        << growth / kMeasured << " bytes a window";
  }
}
