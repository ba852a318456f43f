// The modules start in one fixed order and stop in its reverse; the library shuts down
// once, freeing the windows still open before the modules they use.
#include <string>
#include <vector>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "alert_data/AlertIcons.h"
#include "alert_data/IconDispatch.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/StatusFrames.h"
#include "library/ModuleTable.h"
#include "library/WindowRegistry.h"
#include "platform/P64.h"
#include "velqor_alerts.h"

namespace {

std::vector<std::string> Trace(void (*run)(const TModuleObserver&)) {
  std::vector<std::string> names;
  run([&](const char* name) { names.emplace_back(name); });
  return names;
}

class LibraryLifeTest : public ::testing::Test {
protected:
  void SetUp() override { AllowLibraryRestart(); }
  void TearDown() override {
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }
};

}  // namespace

// The start-up table, then the shut-down table with the debug window after every module
// that may still report to it.
TEST_F(LibraryLifeTest, ModulesStartAndStopInTheFixedOrders) {
  const std::vector<std::string> started = Trace(StartModules);
  EXPECT_EQ(started, (std::vector<std::string>{"SocketServerConnections", "P64", "GenericNetRequest",
                                               "AlertIcons", "GetAlertData", "SymbolLists",
                                               "MiscDefaults", "StatusFrames", "WindowControl"}));
  EXPECT_NE(GetStatusFrameList(), nullptr);
  EXPECT_NE(IconDispatch(), nullptr);
  EXPECT_NE(TAllAlertsConnection::GetInstance(), nullptr);
  EXPECT_EQ(P64Encode("abc"), "ywjJ");  // the tunnel's alphabet is built by the table

  const std::vector<std::string> stopped = Trace(StopModules);
  EXPECT_EQ(stopped, (std::vector<std::string>{"WindowControl", "UpdateLists", "StatusFrames",
                                               "ListOfListsUnit", "AlertGrids", "MiscDefaults",
                                               "SymbolLists", "GetAlertData", "AlertIcons",
                                               "GenericNetRequest", "SimpleHttpRequest",
                                               "TalkWithServer", "MiscDebugWindows"}));
  EXPECT_EQ(GetStatusFrameList(), nullptr);
  EXPECT_EQ(IconDispatch(), nullptr);
  EXPECT_EQ(TAllAlertsConnection::GetInstance(), nullptr);
}

// The first export starts the library: help on, vendor "DLL", a connect posted.
TEST_F(LibraryLifeTest, FirstExportStartsTheLibrary) {
  ASSERT_EQ(LibraryState(), TLibraryState::NotStarted);
  VQ_Connect();
  ASSERT_EQ(LibraryState(), TLibraryState::Running);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->GetHelpEnabled());
  EXPECT_EQ(connection->VendorId(), "DLL");
  EXPECT_FALSE(connection->HaveUsername());
}

TEST_F(LibraryLifeTest, ShutDownFreesOpenWindowsFirstAndRunsOnce) {
  QWidget host;
  host.resize(400, 300);
  host.show();
  const VQ_HWND alert = VQ_CreateAlertWindow(host.winId());
  const VQ_HWND status = VQ_CreateStatusWindow(host.winId());
  ASSERT_NE(alert, 0u);
  ASSERT_NE(status, 0u);
  QPointer<QWidget> alertControl = FindWindowControl(alert);
  QPointer<QWidget> statusControl = FindWindowControl(status);
  ASSERT_EQ(GetStatusFrameList()->Frames().size(), 1u);

  ShutDownLibrary();
  EXPECT_TRUE(alertControl.isNull());
  EXPECT_TRUE(statusControl.isNull());
  EXPECT_EQ(TAllAlertsConnection::GetInstance(), nullptr);

  ShutDownLibrary();  // a second shut-down does nothing
  EXPECT_EQ(LibraryState(), TLibraryState::ShutDown);
  // After the shut-down the exports do nothing and start nothing again.
  EXPECT_EQ(VQ_CreateAlertWindow(host.winId()), 0u);
  EXPECT_STREQ(VQ_GetWindowName(alert), "");
  EXPECT_EQ(VQ_GetCallbackAlertSymbol(), nullptr);
  VQ_SetUsernameAndPassword("user", "secret");
  EXPECT_EQ(TAllAlertsConnection::GetInstance(), nullptr);
  test_support::ProcessPostedEvents();
}
