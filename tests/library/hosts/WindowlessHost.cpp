// A host whose application object is not a QApplication: a QGuiApplication (a Qt Quick
// host) or a QCoreApplication (a service), named by VQ_HOST_APPLICATION. It links the
// library as a host built against it does. It gets no windows, told once why, and the data
// side works as for any host. Each test runs in a process of its own.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include "AlertService.h"
#include "ListService.h"
#include "SimServer.h"
#include "SimServerRequests.h"
#include "TestSupport.h"
#include "velqor_alerts.h"

namespace {

std::vector<std::string> gMessages;  // Qt's warnings and debug output in this process
int gListOfListsCalls = 0;

void CollectMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  gMessages.push_back(message.toStdString());
  std::fprintf(stderr, "%s\n", gMessages.back().c_str());
}

int MessagesNaming(const std::string& word) {
  int count = 0;
  for (const std::string& message : gMessages) count += message.find(word) != std::string::npos;
  return count;
}

void ListOfListsArrived() { ++gListOfListsCalls; }

class WindowlessHost : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    alerts = InstallAlertService(server);
    lists = InstallListService(server);
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    VQ_SetTcpIpServerAddress(address.c_str());
  }

  int CountOf(const char* command) { return static_cast<int>(test_support::RequestsOf(server, command).size()); }

  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  std::unique_ptr<TListService> lists;
};

}  // namespace

TEST_F(WindowlessHost, CreateExportsGiveZeroAndSayWhyOnce) {
  std::vector<VQ_HWND> parents = {0, 0x5a5a};
  std::unique_ptr<QWindow> window;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    window = std::make_unique<QWindow>();  // a Qt Quick host would offer the native window of its scene
    window->show();
    parents.push_back(window->winId());
  }
  for (VQ_HWND parent : parents) {
    EXPECT_EQ(VQ_CreateAlertWindow(parent), 0u) << parent;
    EXPECT_EQ(VQ_CreateStatusWindow(parent), 0u) << parent;
  }
  EXPECT_EQ(MessagesNaming("no alert or status windows"), 1);
  EXPECT_EQ(MessagesNaming(VQ_HOST_APPLICATION_NAME), 1);
  if (window) {
    EXPECT_EQ(QGuiApplication::topLevelWindows().size(), 1);  // only the host's own
    window.reset();
  }
  // The window functions take the 0 they were given as an unknown window.
  EXPECT_STREQ(VQ_GetWindowConfig(0), "");
  VQ_SetWindowPosition(0, 0, 0, 100, 100);
  VQ_ReleaseWindow(0);
}

TEST_F(WindowlessHost, LoginAndSymbolListsWork) {
  lists->SetLists("windowless", {{7, {"Main", {"ABC"}}}});
  VQ_SetListOfListsCallback(ListOfListsArrived);
  VQ_SetUsernameAndPassword("windowless", "windowless-secret");
  VQ_RequestListOfLists();
  ASSERT_TRUE(test_support::WaitUntil([] { return gListOfListsCalls > 0; }, 10000));
  EXPECT_EQ(CountOf("login"), 1);
  const VQ_ListPair* pairs = VQ_ReadListOfLists();
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs[0].id, 7);
  EXPECT_STREQ(pairs[0].name, "Main");
  EXPECT_EQ(pairs[1].id, 0);

  VQ_AddSymbolToList(7, " xyz ");
  EXPECT_TRUE(test_support::WaitUntil([&] { return lists->ListsOf("windowless")[7].Symbols.count("XYZ") == 1; },
                                      10000));
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(CollectMessage);
  VQ_HOST_APPLICATION app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
