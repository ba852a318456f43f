// A Qt host in its own process: it has its QApplication before it loads the library with
// dlopen, resolves every export by name, and runs the simulated alert server in-process.
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include "AlertReplies.h"
#include "AlertsLibrary.h"
#include "AlertService.h"
#include "SimServer.h"
#include "TestSupport.h"
#include "velqor_alerts.h"

namespace {

// Plays the host's part against the library: each test calls the exports through `vq` and checks
// what the in-process server received and what the callbacks saw. OpenLibrary points the library
// at the server, whose get_alerts handler holds the latest poll until AnswerPoll replies to it;
// the alerts then come back through EachAlert into `gSeen`. Server, library and host window share
// one event loop, so the tests wait with WaitUntil rather than block. SetUp resets the globals
// before each test and TearDown unloads the library while the server and the host window still
// exist.
TAlertsLibrary vq;

struct TSeen {
  VQ_HWND Window;
  std::string Symbol, Type, Description;
  int32_t TimeStamp;
  double Quality, RelVol;
};
// Globals, because the callbacks are plain functions without arguments and have no other way to
// reach the running test.
std::vector<TSeen> gSeen;
bool gReleaseInCallback = false;
int gMenuCalls = 0;

void EachAlert() {
  const char* symbol = vq.GetCallbackAlertSymbol();
  const char* type = vq.GetCallbackAlertType();
  const char* description = vq.GetCallbackAlertDescription();
  // A null text is stored as "<null>": a std::string can't be built from a null pointer, and this
  // way null stays distinct from empty.
  gSeen.push_back({vq.GetCallbackWindow(), symbol ? symbol : "<null>", type ? type : "<null>",
                   description ? description : "<null>", vq.GetCallbackAlertTimeStamp(),
                   vq.GetCallbackAlertQuality(), vq.GetCallbackAlertRelVol()});
  // Comes last, since the getters above must be read while the alert is still current.
  if (gReleaseInCallback) vq.ReleaseWindow(vq.GetCallbackWindow());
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
  // The description is derived from the other two, so "OLDER" and "NLP" give "OLDER NLP". Quality
  // and RelVol stay texts, where an empty one stands for no value.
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
    // The port is known only after this, and OpenLibrary needs it for the address.
    ASSERT_TRUE(server.Listen());
    TAlertServiceOptions options;
    options.HoldMs = 300;
    service = InstallAlertService(server, options);
    // Polls are held here; a test answers them with the alerts it wants.
    server.SetHandler("get_alerts", [this](TSimConnection& c, const TSimRequest& r) {
      // A newer poll replaces the one held before. The id is kept with the connection because the
      // reply must carry it.
      heldPoll = &c;
      heldPollId = r.Id;
    });
    host.resize(800, 600);
    host.show();
    OpenLibrary();
  }
  // Runs before the fixture's members are destroyed, so the library lets go of its windows and
  // session while `host` and `server` are alive.
  void TearDown() override { vq.Unload(); }

  void OpenLibrary() {
    ASSERT_TRUE(vq.Load(VQ_LIBRARY_FILE)) << vq.Error();
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    vq.SetTcpIpServerAddress(address.c_str());
  }

  TSimConnection* Session() { return server.LastConnection(); }

  // Counts over all connections the server lists, not just the current session, so a test that
  // loads the library twice sees the logins of both.
  int CountOf(const char* command) {
    int count = 0;
    for (TSimConnection* c : server.Connections())
      for (const TSimRequest& r : c->Requests()) count += IsCommand(r, command);
    return count;
  }

  // Logs in and waits for the window's registration and its first held poll.
  std::string LogInAndRegister() {
    vq.SetUsernameAndPassword("host-user", "host-secret");
    const bool ready = test_support::WaitUntil([&] {
      // The held poll must belong to the current session; one left from an earlier connection
      // doesn't count as ready.
      return Session() && !service->RegisteredWindows(*Session()).empty() && heldPoll && heldPoll == Session();
    });
    // ASSERT_TRUE can't be used in a function that returns a value, so a timeout is reported here
    // and an empty id returned, which fails the callers' checks for 8 characters.
    EXPECT_TRUE(ready);
    return ready ? service->RegisteredWindows(*Session()).front() : std::string();
  }

  void AnswerPoll(const std::string& window, const std::vector<TSimAlert>& alerts) {
    ASSERT_TRUE(heldPoll);
    heldPoll->Reply(heldPollId, sim_replies::AlertsReply({window}, alerts, alerts.size(), false));
    // One reply per poll: another AnswerPoll fails its assertion until the library has polled
    // again.
    heldPoll = nullptr;
  }

  TSimServer server;
  // Declared after `server`, so it is destroyed before the server it was installed on.
  std::unique_ptr<TAlertService> service;
  // Turns null by itself when the server deletes the connection.
  QPointer<TSimConnection> heldPoll;
  int32_t heldPollId = 0;
  QWidget host;
};

}  // namespace

TEST_F(QtHostTest, FirstSessionSendsThePreambleAndNoLogin) {
  ASSERT_TRUE(test_support::WaitUntil([&] { return Session() && !Session()->RawReceived().empty(); }));
  // Gives a login time to arrive; without this wait the zero count below would prove little.
  test_support::RunEventLoopFor(300);
  // rfind with position 0 matches only at the start, so the result 0 means that the received bytes
  // begin with these two commands.
  EXPECT_EQ(Session()->RawReceived().rfind("command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n", 0), 0u);
  EXPECT_EQ(CountOf("login"), 0);
}

TEST_F(QtHostTest, AlertsReachTheEachAlertCallbackOldestFirst) {
  const VQ_HWND window = vq.CreateAlertWindow(host.winId());
  const VQ_HWND status = vq.CreateStatusWindow(host.winId());
  ASSERT_NE(window, 0u);
  ASSERT_NE(status, 0u);
  vq.SetWindowPosition(window, 0, 0, 600, 400);
  vq.SetWindowPosition(status, 600, 0, 100, 30);
  vq.SetEachAlertCallback(EachAlert);
  const std::string id = LogInAndRegister();
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(CountOf("login"), 1);
  EXPECT_GE(CountOf("set_config_info"), 1);

  // The reply has the later alert first (1700000060 before 1700000000), while the callback must
  // get the earlier one first. Each alert leaves one number empty to show that it arrives as NaN.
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
  // Grabs the widget anew on each try, as the light may change later than the alerts arrive. One
  // clearly green pixel is enough: (0, 200, 0) passes, while white fails because its red is 255.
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
  const VQ_HWND window = vq.CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  vq.SetEachAlertCallback(EachAlert);
  const std::string id = LogInAndRegister();
  // Set after the login, just before the alerts that trigger the release.
  gReleaseInCallback = true;
  // All three come in one reply, and A, with time 1, is delivered first. Its callback releases the
  // window, so B and C must not follow and `gSeen` stays at one entry.
  AnswerPoll(id, {MakeAlert(1, id, "C", "NHP", 3, "", ""), MakeAlert(2, id, "B", "NHP", 2, "", ""),
                  MakeAlert(3, id, "A", "NHP", 1, "", "")});
  ASSERT_TRUE(test_support::WaitUntil([&] { return !gSeen.empty(); }));
  // QWidget::find gives null once no widget of this process has that id, which shows that the
  // window is really gone.
  EXPECT_TRUE(test_support::WaitUntil([&] { return QWidget::find(window) == nullptr; }));
  EXPECT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(vq.GetCallbackWindow(), 0u);
  EXPECT_EQ(vq.GetCallbackAlertSymbol(), nullptr);
  EXPECT_EQ(vq.GetCallbackAlertQuality(), 0.0);
  // The server is told that the window is gone.
  EXPECT_TRUE(test_support::WaitUntil([&] { return CountOf("remove_config_info") >= 1; }));
}

TEST_F(QtHostTest, NewWindowConfigAndCustomMenuClick) {
  const VQ_HWND window = vq.CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  const std::string config = vq.GetWindowConfig(window);
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.rfind("C,8,7,", 0), 0u) << config;
  // 21 commas separate 22 fields.
  EXPECT_EQ(std::count(config.begin(), config.end(), ','), 21) << config;

  vq.SetCustomMenuCallback(CustomMenu);
  vq.AddCustomMenuItem(window, "Send to chart", 42);
  vq.SimulateMenuClick(window, "\"Send to chart\"");  // blanks separate path steps unquoted
  EXPECT_EQ(gMenuCalls, 1);  // before the export returned
  EXPECT_STREQ(vq.GetCallbackMenuCaption(), "Send to chart");
  EXPECT_EQ(vq.GetCallbackMenuId(), 42);
  EXPECT_EQ(vq.GetCallbackWindow(), window);
}

// Unloading frees the windows the host left open and ends the session; loading the
// library again starts it afresh.
TEST_F(QtHostTest, UnloadAndLoadAgain) {
  const VQ_HWND window = vq.CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  LogInAndRegister();
  // A QPointer, because the server may delete the connection after the unload; the wait below
  // accepts both a deleted and a closed one.
  QPointer<TSimConnection> first = Session();
  vq.Unload();
  EXPECT_EQ(QWidget::find(window), nullptr);
  EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
  EXPECT_TRUE(test_support::WaitUntil([&] { return !first || !first->IsOpen(); }));
  test_support::RunEventLoopFor(200);  // nothing of the unloaded library may run now

  OpenLibrary();
  // If `first` has become null meanwhile, this holds as soon as the server has a connection again.
  ASSERT_TRUE(test_support::WaitUntil([&] { return Session() != first; }));
  const VQ_HWND again = vq.CreateAlertWindow(host.winId());
  ASSERT_NE(again, 0u);
  heldPoll = nullptr;
  EXPECT_EQ(LogInAndRegister().size(), 8u);
  // One login from each load of the library.
  EXPECT_EQ(CountOf("login"), 2);
}
