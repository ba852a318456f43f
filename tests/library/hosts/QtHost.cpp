// A Qt host in its own process: it has its QApplication before it loads the library with
// dlopen, resolves every export by name, and runs the simulated alert server in-process.
#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include "AlertReplies.h"
#include "AlertService.h"
#include "SimServer.h"
#include "TestSupport.h"
#include "velqor_alerts.h"

namespace {

#define VQ_EXPORTS(X)                                                                              \
  X(VQ_CreateAlertWindow) X(VQ_CreateStatusWindow) X(VQ_ReleaseWindow) X(VQ_SetWindowPosition)    \
  X(VQ_GetDataConfig) X(VQ_SetDataConfig) X(VQ_GetWindowConfig) X(VQ_SetWindowConfig)             \
  X(VQ_GetWindowName) X(VQ_SimulateMenuClick) X(VQ_AddCustomMenuItem) X(VQ_SetCustomMenuCallback) \
  X(VQ_SetAlertSelectedCallback) X(VQ_SetEachAlertCallback) X(VQ_SetWindowNameCallback)           \
  X(VQ_GetCallbackWindow) X(VQ_GetCallbackMenuCaption) X(VQ_GetCallbackMenuId)                    \
  X(VQ_GetCallbackAlertSymbol) X(VQ_GetCallbackAlertType) X(VQ_GetCallbackAlertTimeStamp)         \
  X(VQ_GetCallbackAlertDescription) X(VQ_GetCallbackAlertQuality) X(VQ_GetCallbackAlertRelVol)    \
  X(VQ_SetUsernameAndPassword) X(VQ_SetVendorID) X(VQ_SetTcpIpServerAddress)                      \
  X(VQ_SetSocksProxyInformation) X(VQ_SetHttpProxyInformation) X(VQ_SetHelpURL)                   \
  X(VQ_SetReplacementSamplesURL) X(VQ_Reset) X(VQ_Connect) X(VQ_Disconnect)                      \
  X(VQ_SetDebugInformation)

// The library's exports, resolved from one dlopen handle.
struct TLibrary {
#define VQ_POINTER(name) decltype(&::name) name = nullptr;
  VQ_EXPORTS(VQ_POINTER)
#undef VQ_POINTER
  void* Handle = nullptr;

  // Loads the library and resolves every export; false with `error` set when one fails.
  bool Open(std::string& error) {
    Handle = dlopen(VQ_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
      error = dlerror();
      return false;
    }
#define VQ_RESOLVE(name)                                                      \
  name = reinterpret_cast<decltype(&::name)>(dlsym(Handle, #name));           \
  if (!name) error += #name " ";
    VQ_EXPORTS(VQ_RESOLVE)
#undef VQ_RESOLVE
    return error.empty();
  }
  void Close() {
    if (Handle) dlclose(Handle);
    Handle = nullptr;
  }
};

TLibrary vq;

struct TSeen {
  VQ_HWND Window;
  std::string Symbol, Type, Description;
  int32_t TimeStamp;
  double Quality, RelVol;
};
std::vector<TSeen> gSeen;
bool gReleaseInCallback = false;
int gMenuCalls = 0;

void EachAlert() {
  const char* symbol = vq.VQ_GetCallbackAlertSymbol();
  const char* type = vq.VQ_GetCallbackAlertType();
  const char* description = vq.VQ_GetCallbackAlertDescription();
  gSeen.push_back({vq.VQ_GetCallbackWindow(), symbol ? symbol : "<null>", type ? type : "<null>",
                   description ? description : "<null>", vq.VQ_GetCallbackAlertTimeStamp(),
                   vq.VQ_GetCallbackAlertQuality(), vq.VQ_GetCallbackAlertRelVol()});
  if (gReleaseInCallback) vq.VQ_ReleaseWindow(vq.VQ_GetCallbackWindow());
}

void CustomMenu() { ++gMenuCalls; }

TSimAlert MakeAlert(int64_t id, const std::string& window, const std::string& symbol, const std::string& type,
                    int64_t time, const std::string& quality, const std::string& relVol) {
  TSimAlert alert;
  alert.Id = id;
  alert.WindowId = window;
  alert.Symbol = symbol;
  alert.Type = type;
  alert.Time = time;
  alert.Description = symbol + " " + type;
  alert.Quality = quality;
  alert.RelVol = relVol;
  return alert;
}

bool IsCommand(const TSimRequest& request, const char* command) { return request.Command() == command; }

class QtHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    gSeen.clear();
    gReleaseInCallback = false;
    gMenuCalls = 0;
    ASSERT_TRUE(server.Listen());
    TAlertServiceOptions options;
    options.HoldMs = 300;
    service = InstallAlertService(server, options);
    // Polls are held here; a test answers them with the alerts it wants.
    server.SetHandler("get_alerts", [this](TSimConnection& c, const TSimRequest& r) {
      heldPoll = &c;
      heldPollId = r.Id;
    });
    host.resize(800, 600);
    host.show();
    OpenLibrary();
  }
  void TearDown() override { vq.Close(); }

  void OpenLibrary() {
    std::string error;
    ASSERT_TRUE(vq.Open(error)) << error;
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    vq.VQ_SetTcpIpServerAddress(address.c_str());
  }

  TSimConnection* Session() { return server.LastConnection(); }

  int CountOf(const char* command) {
    int count = 0;
    for (TSimConnection* c : server.Connections())
      for (const TSimRequest& r : c->Requests()) count += IsCommand(r, command);
    return count;
  }

  // Logs in and waits for the window's registration and its first held poll.
  std::string LogInAndRegister() {
    vq.VQ_SetUsernameAndPassword("host-user", "host-secret");
    const bool ready = test_support::WaitUntil([&] {
      return Session() && !service->RegisteredWindows(*Session()).empty() && heldPoll && heldPoll == Session();
    });
    EXPECT_TRUE(ready);
    return ready ? service->RegisteredWindows(*Session()).front() : std::string();
  }

  void AnswerPoll(const std::string& window, const std::vector<TSimAlert>& alerts) {
    ASSERT_TRUE(heldPoll);
    heldPoll->Reply(heldPollId, sim_replies::AlertsReply({window}, alerts, alerts.size(), false));
    heldPoll = nullptr;
  }

  TSimServer server;
  std::unique_ptr<TAlertService> service;
  QPointer<TSimConnection> heldPoll;
  int32_t heldPollId = 0;
  QWidget host;
};

}  // namespace

TEST_F(QtHostTest, FirstSessionSendsThePreambleAndNoLogin) {
  ASSERT_TRUE(test_support::WaitUntil([&] { return Session() && !Session()->RawReceived().empty(); }));
  test_support::RunEventLoopFor(300);
  EXPECT_EQ(Session()->RawReceived().rfind("command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n", 0), 0u);
  EXPECT_EQ(CountOf("login"), 0);
}

TEST_F(QtHostTest, AlertsReachTheEachAlertCallbackOldestFirst) {
  const VQ_HWND window = vq.VQ_CreateAlertWindow(host.winId());
  const VQ_HWND status = vq.VQ_CreateStatusWindow(host.winId());
  ASSERT_NE(window, 0u);
  ASSERT_NE(status, 0u);
  vq.VQ_SetWindowPosition(window, 0, 0, 600, 400);
  vq.VQ_SetWindowPosition(status, 600, 0, 100, 30);
  vq.VQ_SetEachAlertCallback(EachAlert);
  const std::string id = LogInAndRegister();
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(CountOf("login"), 1);
  EXPECT_GE(CountOf("set_config_info"), 1);

  AnswerPoll(id, {MakeAlert(1, id, "NEWER", "NHP", 1700000060, "", "1.75"),
                  MakeAlert(2, id, "OLDER", "NLP", 1700000000, "2.5", "")});
  ASSERT_TRUE(test_support::WaitUntil([&] { return gSeen.size() == 2; }));
  EXPECT_EQ(gSeen[0].Symbol, "OLDER");
  EXPECT_EQ(gSeen[0].Type, "NLP");
  EXPECT_EQ(gSeen[0].Description, "OLDER NLP");
  EXPECT_EQ(gSeen[0].TimeStamp, 1700000000);
  EXPECT_EQ(gSeen[0].Quality, 2.5);
  EXPECT_TRUE(std::isnan(gSeen[0].RelVol));
  EXPECT_EQ(gSeen[1].Symbol, "NEWER");
  EXPECT_TRUE(std::isnan(gSeen[1].Quality));
  EXPECT_EQ(gSeen[1].RelVol, 1.75);
  for (const TSeen& seen : gSeen) EXPECT_EQ(seen.Window, window);

  // The status window shows the green light of a working session.
  QWidget* statusWidget = QWidget::find(status);
  ASSERT_NE(statusWidget, nullptr);
  const bool green = test_support::WaitUntil([&] {
    const QImage image = statusWidget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.green() > 150 && c.red() < 80 && c.blue() < 80) return true;
      }
    return false;
  });
  EXPECT_TRUE(green);
}

TEST_F(QtHostTest, ReleaseInsideTheWindowsOwnCallback) {
  const VQ_HWND window = vq.VQ_CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  vq.VQ_SetEachAlertCallback(EachAlert);
  const std::string id = LogInAndRegister();
  gReleaseInCallback = true;
  AnswerPoll(id, {MakeAlert(1, id, "C", "NHP", 3, "", ""), MakeAlert(2, id, "B", "NHP", 2, "", ""),
                  MakeAlert(3, id, "A", "NHP", 1, "", "")});
  ASSERT_TRUE(test_support::WaitUntil([&] { return !gSeen.empty(); }));
  EXPECT_TRUE(test_support::WaitUntil([&] { return QWidget::find(window) == nullptr; }));
  EXPECT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(vq.VQ_GetCallbackWindow(), 0u);
  EXPECT_EQ(vq.VQ_GetCallbackAlertSymbol(), nullptr);
  EXPECT_EQ(vq.VQ_GetCallbackAlertQuality(), 0.0);
  // The server is told that the window is gone.
  EXPECT_TRUE(test_support::WaitUntil([&] { return CountOf("remove_config_info") >= 1; }));
}

TEST_F(QtHostTest, NewWindowConfigAndCustomMenuClick) {
  const VQ_HWND window = vq.VQ_CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  const std::string config = vq.VQ_GetWindowConfig(window);
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.rfind("C,8,7,", 0), 0u) << config;
  EXPECT_EQ(std::count(config.begin(), config.end(), ','), 21) << config;

  vq.VQ_SetCustomMenuCallback(CustomMenu);
  vq.VQ_AddCustomMenuItem(window, "Send to chart", 42);
  vq.VQ_SimulateMenuClick(window, "\"Send to chart\"");  // blanks separate path steps unquoted
  EXPECT_EQ(gMenuCalls, 1);  // before the export returned
  EXPECT_STREQ(vq.VQ_GetCallbackMenuCaption(), "Send to chart");
  EXPECT_EQ(vq.VQ_GetCallbackMenuId(), 42);
  EXPECT_EQ(vq.VQ_GetCallbackWindow(), window);
}

// Unloading frees the windows the host left open and ends the session; loading the
// library again starts it afresh.
TEST_F(QtHostTest, UnloadAndLoadAgain) {
  const VQ_HWND window = vq.VQ_CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  LogInAndRegister();
  QPointer<TSimConnection> first = Session();
  vq.Close();
  EXPECT_EQ(QWidget::find(window), nullptr);
  EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(test_support::WaitUntil([&] { return !first || !first->IsOpen(); }));
  test_support::RunEventLoopFor(200);  // nothing of the unloaded library may run now

  OpenLibrary();
  ASSERT_TRUE(test_support::WaitUntil([&] { return Session() != first; }));
  const VQ_HWND again = vq.VQ_CreateAlertWindow(host.winId());
  ASSERT_NE(again, 0u);
  heldPoll = nullptr;
  EXPECT_EQ(LogInAndRegister().size(), 8u);
  EXPECT_EQ(CountOf("login"), 2);
}
