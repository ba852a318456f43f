/*
 * Gives a test a listening simulated server, a connection pointed at it and recorders for what
 * comes back. Status callbacks land in reports, window callbacks in the TTestWindow that AddWindow
 * returns, and held polls in heldPolls until AnswerPoll replies to them. A derived fixture that
 * overrides SetUp has to call this one first, because the server and the connection are unusable
 * before it.
 */
#pragma once
// A fresh connection object per test, talking over loopback TCP to an in-process simulated
// server whose handlers each test registers. The 500 ms timer is stopped: tests call
// TimerTick themselves.
#include <memory>
#include <string>
#include <vector>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "QuietConnection.h"
#include "SimServer.h"
#include "SimServerRequests.h"
#include "TestSupport.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/GenericNetRequest.h"

struct TStatusReport {
  TStatusKind Kind;
  std::string Text;
};

// A window connection with the batches it was handed.
struct TTestWindow {
  std::unique_ptr<TAlertWindowConnection> Connection = std::make_unique<TAlertWindowConnection>();
  std::vector<std::pair<TAlertRecords, bool>> Batches;  // (alerts, historical)
  int ConfigChanges = 0;
  int GeneralInfoCalls = 0;

  // The callbacks capture this object's address, so it must stay where it was built; AddWindow
  // therefore keeps each one on the heap.
  TTestWindow() {
    Connection->OnAlerts = [this](const TAlertRecords& alerts, bool historical) {
      Batches.emplace_back(alerts, historical);
    };
    Connection->OnConfigChanged = [this] { ++ConfigChanges; };
    Connection->OnGeneralInfo = [this] { ++GeneralInfoCalls; };
  }
  // Empty batches are left out: batches of 0, 3 and 0 alerts give 1, while Batches.size() is 3.
  int NonEmptyBatches() const {
    int n = 0;
    for (const auto& batch : Batches) n += !batch.first.empty();
    return n;
  }
};

class AlertDataFixture : public ::testing::Test {
protected:
  void SetUp() override {
    // Listening comes first because the address below needs the port. A failure here ends SetUp
    // with connection still null, and the test body is then skipped, though TearDown still runs.
    ASSERT_TRUE(server.Listen());
    connection = test_support::NewQuietConnection();
    TGenericNetRequest::SetTimerRunning(false);
    connection->OnStatus = [this](TStatusKind kind, const std::string& text) { reports.push_back({kind, text}); };
    connection->SetServerAddress("127.0.0.1:" + std::to_string(server.Port()));
    connection->SetVendorId("DLL");
  }

  void TearDown() override {
    windows.clear();
    FreeAllAlertsConnection();
    // The switch is static and outlives the fixture, so leaving it off would carry over into later
    // tests of the same process.
    TGenericNetRequest::SetTimerRunning(true);
    test_support::ProcessPostedEvents();
  }

  TTestWindow& AddWindow() {
    windows.push_back(std::make_unique<TTestWindow>());
    // The reference stays valid when more windows are added, since only the pointers move as the
    // vector grows.
    return *windows.back();
  }

  void LogIn() {
    connection->SetUsername("joe");
    connection->SetPassword("secret");
  }

  // Replies to set_config_info with an accepting STATUS that repeats the configuration.
  void AcceptRegistrations() {
    server.SetHandler("set_config_info", [](TSimConnection& c, const TSimRequest& r) {
      c.Reply(r.Id, "<R><STATUS SHORT_FORM=\"" + r.Value("long_form") + "\" WINDOW_NAME=\"\"/></R>");
    });
  }

  // Keeps every get_alerts for the test to answer.
  void HoldAlertPolls() {
    server.SetHandler("get_alerts", [this](TSimConnection& c, const TSimRequest& r) {
      heldPolls.push_back({QPointer<TSimConnection>(&c), r.Id});
    });
  }

  // Waits for a held poll and answers the oldest. Returns false when none arrives in time or its
  // connection object is gone; in the latter case the poll is dropped all the same, so the next
  // call takes the one after it.
  bool AnswerPoll(const std::string& body) {
    if (!test_support::WaitUntil([this] { return !heldPolls.empty(); })) return false;
    auto [c, id] = heldPolls.front();
    heldPolls.erase(heldPolls.begin());
    if (!c) return false;
    c->Reply(id, body);
    return true;
  }

  static std::vector<std::string> Commands(const TSimConnection* c) {
    std::vector<std::string> commands;
    for (const TSimRequest& r : c->Requests()) commands.push_back(r.Command());
    return commands;
  }

  static int CountCommand(const TSimConnection* c, const std::string& command) {
    int n = 0;
    for (const TSimRequest& r : c->Requests()) n += r.Command() == command;
    return n;
  }

  // The connections on which a login arrived, in order.
  std::vector<TSimConnection*> LoginConnections() const {
    std::vector<TSimConnection*> result;
    // A connection with several logins is still listed once.
    for (TSimConnection* c : server.Connections())
      if (CountCommand(c, "login") > 0) result.push_back(c);
    return result;
  }

  bool WaitForCommand(const std::string& command, int count = 1) {
    return test_support::WaitUntil(
        [&] { return test_support::RequestsOf(server, command).size() >= static_cast<size_t>(count); });
  }

  TSimServer server;
  TAllAlertsConnection* connection = nullptr;
  std::vector<TStatusReport> reports;
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> heldPolls;
  std::vector<std::unique_ptr<TTestWindow>> windows;
  std::string documentBody;
};
