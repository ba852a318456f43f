// Settings, the window list, status reports and the 500 ms tick of the connection object.
#include <cmath>

#include "AlertDataFixture.h"
#include "ConnectionTestAccess.h"
#include "alert_data/LocalTime.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;

// The connection object is changed through its setters and through the test access, which reaches
// its private state, and is then checked by its session, its counters and its status reports. Much
// of its work is posted to the event loop, so tests let that run before they look for a session or
// a request. Time is taken from a local clock that tests replace with a fixed or movable value and
// put back at the end. Dates count in days, so one minute is 1.0 / 1440.
class ConnectionObjectTest : public AlertDataFixture {
protected:
  // Makes a session and lets its connect run, so a restart is visible as a new session.
  TTalkWithServer* SettledSession() {
    // Asking with true creates a session when there is none. The posted events are run next, so
    // that no connect is still waiting when a setter is tried.
    TTalkWithServer* session = connection->GetSession(true);
    ProcessPostedEvents();
    return session;
  }
};

// A changed setting restarts (drops the session); proxy and SOCKS setters mark ProxyChanged.
TEST_F(ConnectionObjectTest, ChangedSettingsRestartEqualOnesDoNothing) {
  // Each function writes the present value when changed is false and a different one when it is
  // true. SOCKS level and port compare with the literals 4 and 1080, which must therefore match
  // the values a new connection starts with.
  const struct {
    const char* name;
    std::function<void(TAllAlertsConnection&, bool changed)> set;
    bool proxy;
  } cases[] = {
      {"vendor", [](TAllAlertsConnection& c, bool ch) { c.SetVendorId(ch ? "HOST" : c.VendorId()); }, false},
      {"server", [](TAllAlertsConnection& c, bool ch) { c.SetServerAddress(ch ? "127.0.0.1:1" : c.Settings().ServerAddress); }, false},
      {"proxy user", [](TAllAlertsConnection& c, bool ch) { c.SetProxyUsername(ch ? "u" : c.Settings().HttpProxy.Username); }, true},
      {"proxy password", [](TAllAlertsConnection& c, bool ch) { c.SetProxyPassword(ch ? "p" : c.Settings().HttpProxy.Password); }, true},
      {"proxy host", [](TAllAlertsConnection& c, bool ch) { c.SetProxyHost(ch ? "h" : c.Settings().HttpProxy.Host); }, true},
      {"proxy port", [](TAllAlertsConnection& c, bool ch) { c.SetProxyPort(ch ? 3128 : c.Settings().HttpProxy.Port); }, true},
      {"socks server", [](TAllAlertsConnection& c, bool ch) { c.SetSocksServer(ch ? "s" : c.Settings().Socks.Server); }, true},
      {"socks level", [](TAllAlertsConnection& c, bool ch) { c.SetSocksLevel(ch ? 5 : 4); }, true},
      {"socks port", [](TAllAlertsConnection& c, bool ch) { c.SetSocksPort(ch ? 1081 : 1080); }, true},
      {"socks user", [](TAllAlertsConnection& c, bool ch) { c.SetSocksUsercode(ch ? "su" : c.Settings().Socks.Usercode); }, true},
      {"socks password", [](TAllAlertsConnection& c, bool ch) { c.SetSocksPassword(ch ? "sp" : c.Settings().Socks.Password); }, true},
  };
  for (const auto& c : cases) {
    // Every case gets a new connection, since ProxyChanged and the changed settings would
    // otherwise carry over into the next one.
    FreeAllAlertsConnection();
    connection = test_support::NewQuietConnection();
    TTalkWithServer* session = SettledSession();
    c.set(*connection, false);
    EXPECT_EQ(connection->Session(), session) << c.name;
    EXPECT_FALSE(TConnectionTestAccess::ProxyChanged(*connection)) << c.name;
    c.set(*connection, true);
    // A restart drops the session without making a new one at once. The reset count stays 0
    // because changing a setting is a restart, not a reset.
    EXPECT_EQ(connection->Session(), nullptr) << c.name;
    EXPECT_EQ(TConnectionTestAccess::ProxyChanged(*connection), c.proxy) << c.name;
    EXPECT_EQ(connection->ResetCount(), 0) << c.name;
  }
}

TEST_F(ConnectionObjectTest, CredentialsResetAlsoWhenEqualAfterDisconnectForGood) {
  connection->SetUsername("joe");
  connection->SetPassword("pw");
  EXPECT_EQ(connection->ResetCount(), 2);
  connection->SetUsername("joe");
  EXPECT_EQ(connection->ResetCount(), 2);
  // After a disconnect for good, entering the same name again has to work as a new attempt, so
  // equality no longer stops the reset. The reset also clears this flag and forgets the restart
  // key.
  TConnectionTestAccess::DisconnectedForGood(*connection) = true;
  TConnectionTestAccess::RestartKey(*connection) = "k";
  reports.clear();
  connection->SetUsername("joe");
  EXPECT_EQ(connection->ResetCount(), 3);
  EXPECT_FALSE(connection->DisconnectedForGood());
  EXPECT_EQ(TConnectionTestAccess::RestartKey(*connection), "");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Kind, skReset);
}

// Two resets in one call give one connect and one poll on the next turn.
TEST_F(ConnectionObjectTest, WakeUpsOfTwoResetsCollapse) {
  AcceptRegistrations();
  AddWindow();
  ProcessPostedEvents();
  // Taken after the window's first connect, so the sum below counts only what the two resets
  // cause: a single further connection, with one poll and one registration on it.
  const size_t before = server.Connections().size();
  connection->SetUsername("joe");
  connection->SetPassword("pw");
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 1 &&
                                     CountCommand(LoginConnections()[0], "get_alerts") == 1; }));
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(server.Connections().size(), before + 1);
  EXPECT_EQ(CountCommand(LoginConnections()[0], "set_config_info"), 1);
}

TEST_F(ConnectionObjectTest, HttpTimeoutNeverBelowTen) {
  EXPECT_EQ(connection->HttpTimeout(), 10000);
  // The value is raised to the lower bound of 10 instead of being refused; 250 is above it and is
  // kept as given.
  connection->SetHttpTimeout(0);
  EXPECT_EQ(connection->HttpTimeout(), 10);
  connection->SetHttpTimeout(250);
  EXPECT_EQ(connection->HttpTimeout(), 250);
}

TEST_F(ConnectionObjectTest, RemovingAWindowMovesTheLastIntoItsPlace) {
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  TTestWindow& third = AddWindow();
  // The pointers are taken before the removal for comparison by identity. From first, second,
  // third, dropping the first leaves third, second: the order of the list is not kept.
  TAlertWindowConnection* secondConnection = second.Connection.get();
  TAlertWindowConnection* thirdConnection = third.Connection.get();
  first.Connection.reset();
  EXPECT_EQ(connection->Windows(), (std::vector<TAlertWindowConnection*>{thirdConnection, secondConnection}));
}

TEST_F(ConnectionObjectTest, CancelWithoutSessionCreatesNone) {
  ProcessPostedEvents();
  // The session is dropped first, so the cancel finds none. A request without a session has
  // nothing left to cancel, and opening a connection just for that would be wrong.
  connection->Restart();
  connection->CancelRequest(3);
  EXPECT_EQ(connection->Session(), nullptr);
}

TEST_F(ConnectionObjectTest, StatusHandlerFailuresAndAbsenceAreHarmless) {
  // Reporting must not let an error of the handler out to the network code that reports. An absent
  // handler has to be checked for as well, because calling an empty std::function throws.
  connection->OnStatus = [](TStatusKind, const std::string&) { throw EVqError("handler broke"); };
  EXPECT_NO_THROW(connection->ReportNetworkActivity(false, "x"));
  connection->OnStatus = nullptr;
  EXPECT_NO_THROW(connection->ReportNetworkActivity(true, ""));
  EXPECT_NO_THROW(connection->Reset());
}

// A lost session is reported only with a user name, an open window and no disconnect for good.
TEST_F(ConnectionObjectTest, LossIsReportedOnlyWhenSomeoneWaits) {
  // The first row has all that is needed for a report; each of the others takes away one condition
  // and must stay silent.
  const struct {
    bool username, window, forGood, reported;
  } cases[] = {{true, true, false, true},
               {false, true, false, false},
               {true, false, false, false},
               {true, true, true, false}};
  server.SetHandler("login", [](TSimConnection& c, const TSimRequest&) { c.Close(); });
  server.SetHandler("set_config_info", [](TSimConnection& c, const TSimRequest&) { c.Close(); });
  for (const auto& c : cases) {
    windows.clear();
    connection->SetUsername(c.username ? "joe" : "");
    if (c.window) AddWindow();
    ProcessPostedEvents();
    // The flag is set after the name because SetUsername can reset the connection, and a reset
    // clears it.
    TConnectionTestAccess::DisconnectedForGood(*connection) = c.forGood;
    reports.clear();
    // Whatever reaches the server first (the login or a registration) makes it hang up.
    connection->GetSession(true)->SendMessage(MakeMessageToServer({"command", "set_config_info"}), false, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return connection->Session() && connection->Session()->State() == TSessionState::Closed; }))
        << c.username << c.window << c.forGood;
    int failures = 0;
    for (const TStatusReport& r : reports) failures += r.Kind == skNetworkFailure && !r.Text.empty();
    EXPECT_EQ(failures, c.reported ? 1 : 0) << c.username << c.window << c.forGood;
    TConnectionTestAccess::DisconnectedForGood(*connection) = false;
    TConnectionTestAccess::CheckSession(*connection);
  }
}

// A session that cannot be opened reports why, on every attempt: a name that does not
// resolve, a port text that is no port, a port where nothing listens.
TEST_F(ConnectionObjectTest, FailedConnectsReportTheirReason) {
  const std::string deadPort = std::to_string(test_support::FreeTcpPort());
  const struct {
    std::string address, reason;
  } cases[] = {{"nowhere.invalid:8888", "DNS error"},
               {"127.0.0.1:port", "TSocketServerConnection.Connect, ESocketException, connect: Invalid port 'port'"},
               {"127.0.0.1:" + deadPort, "Error in server connection."}};
  // A user name and an open window are both needed, or the failures would not be reported at all.
  LogIn();
  AddWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    connection->SetServerAddress(c.address);
    // The second round shows that a reason is given again for the same address, not only when the
    // address changes.
    for (int attempt = 0; attempt < 2; ++attempt) {
      reports.clear();
      TConnectionTestAccess::CheckSession(*connection);  // frees the last attempt's session; the windows ask again
      std::vector<std::string> failures;
      // The condition is evaluated repeatedly and gathers the failure texts as they come in; the
      // first one must be the reason for this address.
      ASSERT_TRUE(WaitUntil([&] {
        for (const TStatusReport& r : reports)
          if (r.Kind == skNetworkFailure) failures.push_back(r.Text);
        return !failures.empty();
      }));
      EXPECT_EQ(failures.front(), c.reason);
    }
  }
}

// Counted from the last alert reply: empty live batches from the 2nd tick on; with no
// window or after a disconnect for good the count stands still.
TEST_F(ConnectionObjectTest, TickCountsEmptyBatchesAndStandsStillWithoutWindows) {
  // Without a window the count of ticks stays at 0 however often the timer fires.
  TConnectionTestAccess::TimerTick(*connection);
  TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(TConnectionTestAccess::TicksWithoutAlerts(*connection), 0);
  TTestWindow& window = AddWindow();
  window.Connection->Registered = true;
  // The first tick after the last alert reply only counts. The three that follow bring the count
  // to 4 and each hand the window an empty live batch, which makes 3 batches.
  TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(window.Batches.size(), 0u);
  for (int i = 0; i < 3; ++i) TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(TConnectionTestAccess::TicksWithoutAlerts(*connection), 4);
  EXPECT_EQ(window.Batches.size(), 3u);
  for (const auto& batch : window.Batches) {
    EXPECT_TRUE(batch.first.empty());
    EXPECT_FALSE(batch.second);
  }
  // Only the count stops here. The window still gets its empty batch, the fourth, although the
  // count stays at 4.
  TConnectionTestAccess::DisconnectedForGood(*connection) = true;
  TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(TConnectionTestAccess::TicksWithoutAlerts(*connection), 4);
  EXPECT_EQ(window.Batches.size(), 4u);
}

TEST_F(ConnectionObjectTest, ServerTimeNeedsSecondsAboveZero) {
  SetLocalClock([] { return 40000.0; });
  // 86400 * 4 seconds are 4 days and 43200000 milliseconds are half a day, so the server stands at
  // the epoch plus 4.5 days; the offset is that minus the local 40000. Seconds of 0 or below leave
  // the earlier 0.25 in place.
  const struct {
    int32_t seconds, milliseconds;
    double offset;
  } cases[] = {{0, 500, 0.25},                      // milliseconds alone: unchanged
               {-5, 0, 0.25},
               {86400 * 4, 43200000, kUnixEpochDay + 4.5 - 40000.0}};
  for (const auto& c : cases) {
    TConnectionTestAccess::ServerTimeOffset(*connection) = 0.25;
    TConnectionTestAccess::Login(*connection).SetServerTime(c.seconds, c.milliseconds);
    EXPECT_NEAR(TConnectionTestAccess::ServerTimeOffset(*connection), c.offset, 1e-9) << c.seconds << "/" << c.milliseconds;
  }
  // The last case's offset is still set. Added to the fixed local clock, it gives back exactly the
  // time the server sent.
  EXPECT_NEAR(connection->ServerNow(), kUnixEpochDay + 4.5, 1e-9);
  SetLocalClock(nullptr);
}

TEST_F(ConnectionObjectTest, AccountStatusEventOnlyOnChange) {
  std::vector<std::pair<TAccountState, int32_t>> events;
  connection->OnAccountStatus = [&](TAccountState state, int32_t next) { events.emplace_back(state, next); };
  TConnectionTestAccess::Login(*connection).SetAccountStatus(TAccountState::Good, 99);
  TConnectionTestAccess::Login(*connection).SetAccountStatus(TAccountState::Good, 99);
  TConnectionTestAccess::Login(*connection).SetAccountStatus(TAccountState::Good, 100);
  // A restart takes the account state back to None with payment 0, and this is reported as a
  // change too. The second of the two equal calls above leaves no event.
  connection->Restart();
  EXPECT_EQ(events, (std::vector<std::pair<TAccountState, int32_t>>{
                        {TAccountState::Good, 99}, {TAccountState::Good, 100}, {TAccountState::None, 0}}));
}

// Chart expiry from CHART_TIME: flushed at once when the new expiry lies more than two
// hours after the stored one; a bad or missing value leaves it.
TEST_F(ConnectionObjectTest, ChartTimeSetsAndFlushesTheChartExpiry) {
  double now = 45000.0;
  SetLocalClock([&now] { return now; });
  int flushes = 0;
  connection->OnExpireCharts = [&flushes] { ++flushes; };
  AddWindow();
  // CHART_TIME is in seconds from now: 3600 adds 1/24 day. With 36000 the new expiry is 45000.417,
  // nearly ten hours after the stored 45000.01, so the charts are flushed. From 45000.02 to
  // 45000.042 is only about half an hour. A stored 0 means that none is set yet, so no gap is
  // measured against it.
  const struct {
    const char* chartTime;
    double storedBefore;
    double expected;
    int flushes;
  } cases[] = {
      {"3600", 0, 45000.0 + 1.0 / 24, 0},
      {"36000", 45000.01, 45000.0 + 10.0 / 24, 1},
      {"3600", 45000.02, 45000.0 + 1.0 / 24, 0},
      {"0", 45000.3, 45000.3, 0},
      {"-5", 45000.3, 45000.3, 0},
      {"soon", 45000.3, 45000.3, 0},
      {nullptr, 45000.3, 45000.3, 0},
  };
  server.SetHandler("download", [this](TSimConnection& c, const TSimRequest& r) { c.Reply(r.Id, documentBody); });
  for (const auto& c : cases) {
    flushes = 0;
    TConnectionTestAccess::ChartExpiry(*connection) = c.storedBefore;
    documentBody = c.chartTime ? std::string("<G><CHART_TIME>") + c.chartTime + "</CHART_TIME></G>" : "<G/>";
    TConnectionTestAccess::GeneralInfo(*connection).RequestGeneralInfo();
    // The request becomes null once the fetch is done, so the expiry is not read before the
    // document has been handled.
    ASSERT_TRUE(WaitUntil([&] { return TConnectionTestAccess::GeneralInfoRequest(*connection) == nullptr; }));
    EXPECT_NEAR(TConnectionTestAccess::ChartExpiry(*connection), c.expected, 1e-9) << (c.chartTime ? c.chartTime : "none");
    EXPECT_EQ(flushes, c.flushes) << (c.chartTime ? c.chartTime : "none");
  }
  // The expiry lies 0.01 day ahead and the clock then moves by 0.02, which puts it in the past.
  // The next tick flushes once and clears the expiry to 0, so that later ticks do not flush again.
  TConnectionTestAccess::ChartExpiry(*connection) = now + 0.01;
  now += 0.02;
  flushes = 0;
  TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(TConnectionTestAccess::ChartExpiry(*connection), 0.0);
  SetLocalClock(nullptr);
}

TEST_F(ConnectionObjectTest, AnUnreadableDocumentKeepsThePreviousOneAndComesBackInAMinute) {
  SetLocalClock([] { return 45000.0; });
  const IXmlNodePtr previous = ParseXml("<OLD/>");
  TConnectionTestAccess::GeneralInfoDocument(*connection) = previous;
  server.SetHandler("download", [](TSimConnection& c, const TSimRequest& r) { c.Reply(r.Id, "<G><broken"); });
  TConnectionTestAccess::GeneralInfo(*connection).RequestGeneralInfo();
  // Starting a fetch already sets the next one for 5 minutes later. The unreadable answer then
  // brings that forward to 1 minute.
  EXPECT_NEAR(TConnectionTestAccess::NextGeneralInfoTime(*connection), 45000.0 + 5.0 / 1440, 1e-9);
  ASSERT_TRUE(WaitUntil([&] { return TConnectionTestAccess::GeneralInfoRequest(*connection) == nullptr; }));
  // The comparison is by pointer: the earlier document itself must still be in place, not an empty
  // or partly read one.
  EXPECT_EQ(connection->GeneralInfo(), previous);
  EXPECT_NEAR(TConnectionTestAccess::NextGeneralInfoTime(*connection), 45000.0 + 1.0 / 1440, 1e-9);
  SetLocalClock(nullptr);
}

// A huge unreadable document is quoted in the report by its start and its length only.
TEST_F(ConnectionObjectTest, AHugeUnreadableDocumentIsQuotedByItsStart) {
  // Starts with no debug window, so the pending text read below belongs to this report and not to
  // an earlier test.
  FreeSharedDebugWindow();
  // As large as a fetch keeps (larger ones are refused unread, see GenericNetRequestTest).
  const std::string document = "<G><broken" + std::string(TGenericNetRequest::kMaxBodyBytes - 10, 'x');
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) { c.Reply(r.Id, document); });
  TConnectionTestAccess::GeneralInfo(*connection).RequestGeneralInfo();
  ASSERT_TRUE(WaitUntil([&] { return TConnectionTestAccess::GeneralInfoRequest(*connection) == nullptr; }));
  ASSERT_NE(SharedDebugWindow(), nullptr);
  const std::string report = SharedDebugWindow()->PendingText();
  EXPECT_NE(report.find("ReceiveGeneralInfo, \"<G><broken"), std::string::npos);
  EXPECT_NE(report.find("... (" + std::to_string(document.size()) + " bytes)\""), std::string::npos) << report.size();
  // The quote mentions the full size but contains only the start; a bound on the whole report
  // shows that the rest of the document was not copied into it.
  EXPECT_LT(report.size(), 2 * kMaxReportQuote);
}

}  // namespace

namespace {

// The fetch starts only with a window open; one that has not delivered within 5 minutes
// is cancelled by the next tick and replaced.
TEST_F(ConnectionObjectTest, AGeneralInformationFetchIsReplacedAfterFiveMinutes) {
  double now = 45000.0;
  SetLocalClock([&now] { return now; });
  // The requests are held back unanswered so that the test decides when each reply comes. QPointer
  // turns null if the connection is destroyed meanwhile, instead of dangling.
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> held;
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) { held.push_back({&c, r.Id}); });
  TConnectionTestAccess::TimerTick(*connection);
  EXPECT_EQ(TConnectionTestAccess::GeneralInfoRequest(*connection), nullptr);
  TTestWindow& window = AddWindow();
  TConnectionTestAccess::TimerTick(*connection);
  ASSERT_TRUE(WaitUntil([&] { return held.size() == 1; }));
  // After 4 minutes the fetch is still within its time and the tick leaves it alone; 2 more make
  // 6, past the limit of 5, and the next tick sends the second request.
  now += 4.0 / 1440;
  TConnectionTestAccess::TimerTick(*connection);
  now += 2.0 / 1440;
  TConnectionTestAccess::TimerTick(*connection);
  ASSERT_TRUE(WaitUntil([&] { return held.size() == 2; }));
  // The late answer to the cancelled fetch must reach no window. Only the reply to the second
  // request is delivered, and its document is the one kept.
  held[0].first->Reply(held[0].second, "<OLD/>");
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(window.GeneralInfoCalls, 0);
  held[1].first->Reply(held[1].second, "<NEW/>");
  ASSERT_TRUE(WaitUntil([&] { return window.GeneralInfoCalls == 1; }));
  EXPECT_EQ(connection->GeneralInfo()->GetName(), "NEW");
  SetLocalClock(nullptr);
}

}  // namespace
