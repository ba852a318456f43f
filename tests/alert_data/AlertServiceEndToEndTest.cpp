// The connection object against the simulated server's own alert service (not handlers
// scripted by the test): both sides agree on every request and reply, and a graceful
// restart in the middle of a flow of alerts loses and repeats nothing.
#include <set>
#include <string>
#include <tuple>

#include "AlertDataFixture.h"
#include "AlertService.h"

using test_support::WaitUntil;

namespace {

// Test windows talk through the real connection object to a simulated server on which a complete
// alert service is installed. The service answers registrations and polls by itself; the tests
// only ask it to generate alerts for a window id and then count what arrives in the batches of
// that window. Since delivery runs through the event loop, each test waits for a window to be
// registered before it generates alerts for it.
class AlertServiceEndToEnd : public AlertDataFixture {
protected:
  void SetUp() override {
    AlertDataFixture::SetUp();
    TAlertServiceOptions options;
    options.HoldMs = 200;
    // The base SetUp has to run first, since the service is installed on its server. TearDown goes
    // the other way: the service is freed only after the base has finished.
    service = InstallAlertService(server, options);
  }
  void TearDown() override {
    AlertDataFixture::TearDown();
    service.reset();
  }

  static int Alerts(const TTestWindow& window) {
    int n = 0;
    for (const auto& batch : window.Batches) n += static_cast<int>(batch.first.size());
    return n;
  }
  // Alerts with equal symbol, description and time stamp collapse into one entry, so a set smaller
  // than the plain count means that an alert came twice.
  static std::set<std::tuple<std::string, std::string, int32_t>> Distinct(const TTestWindow& window) {
    std::set<std::tuple<std::string, std::string, int32_t>> seen;
    for (const auto& batch : window.Batches)
      for (const TAlertRecord& alert : batch.first)
        seen.insert({alert.Symbol, alert.Description, alert.TimeStamp});
    return seen;
  }

  std::unique_ptr<TAlertService> service;
};

TEST_F(AlertServiceEndToEnd, TwoWindowsRegisterAndReceiveGeneratedAlerts) {
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  first.Connection->Config = "Sh_NHP=ON&WN=First+Window";
  second.Connection->Config = "Sh_NLP=ON&WN=Second";
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return first.Connection->Registered && second.Connection->Registered; }));
  // The window names come with the reply to the registration, so the test waits for the
  // configuration change before it reads them. The plus sign in WN=First+Window arrives as a
  // space.
  ASSERT_TRUE(WaitUntil([&] { return first.ConfigChanges > 0 && second.ConfigChanges > 0; }));
  EXPECT_EQ(first.Connection->WindowName, "First Window");
  EXPECT_EQ(second.Connection->WindowName, "Second");

  service->GenerateAlerts(first.Connection->WindowId, 3);
  service->GenerateAlerts(second.Connection->WindowId, 2);
  ASSERT_TRUE(WaitUntil([&] { return Alerts(first) == 3 && Alerts(second) == 2; }));
  for (const auto& batch : first.Batches)
    for (const TAlertRecord& alert : batch.first) {
      EXPECT_FALSE(alert.Symbol.empty());
      EXPECT_GT(alert.TimeStamp, 0);
    }
}

TEST_F(AlertServiceEndToEnd, GracefulRestartLosesAndRepeatsNothing) {
  TTestWindow& window = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return window.Connection->Registered; }));
  const std::string id = window.Connection->WindowId;
  service->GenerateAlerts(id, 5);
  ASSERT_TRUE(WaitUntil([&] { return Alerts(window) == 5; }));

  ASSERT_TRUE(service->SendGracefulRestart(*LoginConnections().back()));
  service->GenerateAlerts(id, 5);  // generated while the client moves to a new session
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }));
  // Waiting for at least 10 lets a repeated alert through to the exact check below. The further
  // 300 ms give late repeats time to arrive; 10 alerts that are also 10 distinct ones rule out
  // both loss and repetition.
  ASSERT_TRUE(WaitUntil([&] { return Alerts(window) >= 10; }));
  test_support::RunEventLoopFor(300);
  EXPECT_EQ(Alerts(window), 10);
  EXPECT_EQ(Distinct(window).size(), 10u);
}

}  // namespace
