// The connection object against the simulated server over loopback TCP: login, window
// registration, alert polling, resets, keep-alive and the general-information fetch.
#include <functional>
#include <regex>
#include <set>

#include "AlertDataFixture.h"
#include "AlertGenerator.h"
#include "AlertReplies.h"
#include "ConnectionTestAccess.h"
#include "alert_data/LocalTime.h"
#include "alert_data/XmlNode.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;

// `extra` lands beside DATA, not inside it, which is where the tests put the RESTART element.
// Nothing is escaped or checked, so a caller can also pass broken markup on purpose, such as an
// unclosed tag.
std::string AlertReply(const std::string& data, const std::string& extra = "") {
  return "<R><DATA>" + data + "</DATA>" + extra + "</R>";
}

// An empty `alerts` gives a window element without alerts, which is enough to name an unknown
// window.
std::string WindowData(const std::string& id, const std::string& alerts) {
  return "<W ID=\"" + id + "\">" + alerts + "</W>";
}

// Adds nothing to the fixture; the name of its own only groups these tests.
class ServerSessionTest : public AlertDataFixture {};

// The names are compared as one ordered list, so a pair that is added, dropped or moved fails the
// test even when all the values are right.
TEST_F(ServerSessionTest, LoginIsTheFirstRequestWithItsPairsInOrder) {
  LogIn();
  ASSERT_TRUE(WaitForCommand("login"));
  const std::vector<TSimConnection*> logins = LoginConnections();
  ASSERT_EQ(logins.size(), 1u);
  const TSimRequest& login = logins[0]->Requests().front();
  ASSERT_EQ(login.Command(), "login");
  std::vector<std::string> names;
  for (const TSimPair& pair : login.Pairs) names.push_back(pair.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"command", "username", "password", "vendor_id", "unique_id",
                                             "restart_after", "restart_key", "sequence"}));
  EXPECT_EQ(login.Value("username"), "joe");
  EXPECT_EQ(login.Value("password"), "secret");
  EXPECT_EQ(login.Value("vendor_id"), "DLL");
  // regex_match has to cover the whole value, so this accepts exactly eight upper-case hex digits
  // or the word NONE, and nothing longer.
  EXPECT_TRUE(std::regex_match(login.Value("unique_id"), std::regex("[0-9A-F]{8}|NONE"))) << login.Value("unique_id");
  // A first login has no earlier session to resume, so the pair is sent but empty. The graceful
  // restart test below covers the filled case.
  EXPECT_EQ(login.Value("restart_after"), "");
  EXPECT_GT(login.Id, 0);
}

// Registration does not depend on a user name, while login and polling do. Waiting for
// set_config_info first proves that a connection is up, so the zero counts below are not merely
// the result of nothing having been sent yet.
TEST_F(ServerSessionTest, WithoutAUserNameWindowsRegisterButNothingLogsInOrPolls) {
  AcceptRegistrations();
  AddWindow();
  ASSERT_TRUE(WaitForCommand("set_config_info"));
  // Something that must not happen cannot be waited for, so the loop runs a little longer to give
  // a stray login or poll time to arrive.
  test_support::RunEventLoopFor(100);
  for (TSimConnection* c : server.Connections()) {
    EXPECT_EQ(CountCommand(c, "login"), 0);
    EXPECT_EQ(CountCommand(c, "get_alerts"), 0);
  }
}

// Follows two windows from registration to delivery. One reply carries alerts for both, an id that
// belongs to neither, and a new restart id, so routing, removal and the restart position are
// checked together.
TEST_F(ServerSessionTest, TwoWindowsRegisterAndReceiveTheirAlerts) {
  // The window id is echoed in the reply, so each window can be checked for having received its
  // own configuration and not its neighbour's.
  server.SetHandler("set_config_info", [](TSimConnection& c, const TSimRequest& r) {
    c.Reply(r.Id, "<R><STATUS SHORT_FORM=\"short-" + r.Value("window_id") + "\" WINDOW_NAME=\"Name\"/></R>");
  });
  HoldAlertPolls();
  TAlertWindowConnection::SetNextIdentity(0xABCDEF00u);  // ids with letters
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return first.ConfigChanges == 1 && second.ConfigChanges == 1; }));
  EXPECT_EQ(first.Connection->Config, "short-" + first.Connection->WindowId);
  EXPECT_EQ(first.Connection->WindowName, "Name");
  EXPECT_TRUE(first.Connection->Registered);

  // The server may write an id in another case than the client registered. Sending the second
  // window's id in lower case checks that the lookup ignores case, and this only means something
  // because the ids hold letters.
  std::string lowerId = second.Connection->WindowId;
  // tolower is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char first.
  for (char& ch : lowerId) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(AnswerPoll(AlertReply(
      WindowData(first.Connection->WindowId, "<A SYMBOL=\"AAA\" TYPE=\"NHP\" TIME=\"1000\"/>") +
          WindowData(lowerId, "<A SYMBOL=\"BBB\"/><A SYMBOL=\"CCC\"/>") + WindowData("DEADBEEF", "<A/>"),
      "<RESTART LAST_ID=\"77\"/>")));
  ASSERT_TRUE(WaitUntil([&] { return second.NonEmptyBatches() == 1; }));
  ASSERT_EQ(first.NonEmptyBatches(), 1);
  EXPECT_EQ(first.Batches.back().first[0].Symbol, "AAA");
  // The second half of a batch is its historical flag; alerts from a poll reply arrive as live
  // ones.
  EXPECT_FALSE(first.Batches.back().second);
  ASSERT_EQ(second.Batches.back().first.size(), 2u);
  EXPECT_EQ(second.Batches.back().first[1].Symbol, "CCC");
  EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "77");

  ASSERT_TRUE(WaitForCommand("remove_config_info"));
  // The next poll is the sign that the client has finished with the first reply and carries on in
  // spite of the unknown window.
  ASSERT_TRUE(WaitForCommand("get_alerts", 2));
  const TSimConnection* session = LoginConnections().back();
  for (const TSimRequest& r : session->Requests())
    if (r.Command() == "remove_config_info") {
      EXPECT_EQ(r.Value("window_id"), "DEADBEEF");
      // The removal goes out with id 0, unlike the login, whose id is positive.
      EXPECT_EQ(r.Id, 0);
    }
}

// A reply flooded with windows this client does not have: the server is asked to remove
// each of them once per session, a bounded number per reply, and the bound is reported once.
TEST_F(ServerSessionTest, UnknownWindowsAreRemovedOnceEachAndBoundedPerReply) {
  // The notice is searched for in a debug window that outlives a single test, so it is freed
  // first; otherwise a notice from an earlier test could satisfy or spoil the checks below.
  FreeSharedDebugWindow();
  AcceptRegistrations();
  HoldAlertPolls();
  AddWindow();
  LogIn();
  // DEADBEEF stands twice in the same reply, which checks duplicates within one reply; sending the
  // whole flood twice checks them across replies.
  std::string flood = WindowData("DEADBEEF", "<A/>") + WindowData("DEADBEEF", "<A/>");
  for (int i = 0; i < 5000; ++i) flood += WindowData("U" + std::to_string(i), "");
  const auto removes = [&] { return test_support::RequestsOf(server, "remove_config_info"); };
  // The flood names 5001 different windows. The first reply removes DEADBEEF and U0 to U98, which
  // makes 100. The second skips those and removes U99 to U198, so the total is 200.
  for (size_t reply = 1; reply <= 2; ++reply) {
    ASSERT_TRUE(AnswerPoll(AlertReply(flood)));
    ASSERT_TRUE(WaitForCommand("get_alerts", static_cast<int>(reply) + 1));
    ASSERT_TRUE(WaitUntil([&] { return removes().size() == 100 * reply; })) << removes().size();
  }
  std::set<std::string> ids;
  // insert() reports false for an id already in the set, so any window removed twice fails here
  // and is named.
  for (const TSimRequest& r : removes()) EXPECT_TRUE(ids.insert(r.Value("window_id")).second) << r.Value("window_id");
  EXPECT_EQ(ids.count("DEADBEEF"), 1u);
  // U198 is the last id the second reply has room for. Finding it shows that the ids already
  // removed did not use up any of that reply's 100.
  EXPECT_EQ(ids.count("U198"), 1u);
  const TMiscDebugWindow* window = SharedDebugWindow();
  ASSERT_NE(window, nullptr);
  // Text may still be pending or already be shown as lines, so both are joined before searching.
  const std::string report = window->PendingText() + window->Lines().join("\n").toStdString();
  // 5001 different ids less the 100 removed by the first reply leave 4901. The second reply would
  // leave 4801, but must not be reported.
  const std::string notice = "An alert reply names 4901 unknown windows past the removes allowed";
  EXPECT_NE(report.find(notice), std::string::npos) << report;
  // The search starts behind the first notice and leaves out the count, so a second notice with
  // any other number would be found too.
  EXPECT_EQ(report.find("unknown windows past", report.find(notice) + notice.size()), std::string::npos);
}

// A hostile description: the window gets the alert with its text cut to what an alert
// keeps, the cut is reported once, and polling goes on.
TEST_F(ServerSessionTest, AlertTextsPastTheirBoundArriveCutAndAreReportedOnce) {
  FreeSharedDebugWindow();
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& window = AddWindow();
  LogIn();
  const std::string id = window.Connection->WindowId;
  // 4 << 20 is 4194304, so with the six characters of "start " the text has 4194310. The distinct
  // beginning shows that the cut keeps the front of the text and not its end.
  const std::string description = "start " + std::string(4 << 20, 'x');
  for (int reply = 1; reply <= 2; ++reply) {
    ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(id, "<A SYMBOL=\"LONG\" DESCRIPTION=\"" + description + "\"/>"))));
    ASSERT_TRUE(WaitForCommand("get_alerts", reply + 1));
  }
  // Both replies must deliver their alert: the text is shortened, but the alert itself is not
  // dropped, and the second time is treated like the first.
  ASSERT_EQ(window.NonEmptyBatches(), 2);
  EXPECT_EQ(window.Batches.back().first.at(0).Description, description.substr(0, kMaxAlertDescriptionLength));
  const TMiscDebugWindow* debug = SharedDebugWindow();
  ASSERT_NE(debug, nullptr);
  const std::string report = debug->PendingText() + debug->Lines().join("\n").toStdString();
  const std::string notice = "1 alert texts of a reply were cut to the longest an alert keeps";
  // The failure output is limited to 2000 characters, because the report could otherwise fill the
  // log.
  EXPECT_NE(report.find(notice), std::string::npos) << report.substr(0, 2000);
  EXPECT_EQ(report.find("were cut", report.find(notice) + notice.size()), std::string::npos);
}

// The requests of one turn leave together: login, the registrations in list order, one poll.
TEST_F(ServerSessionTest, AResetOpensExactlyOneNewSessionWithLoginRegistrationsAndOnePoll) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitForCommand("get_alerts"));
  // Taken before the reset, so the test counts only the connections that the reset itself opens.
  const size_t connectionsBefore = server.Connections().size();

  connection->Reset();
  ASSERT_TRUE(WaitUntil([&] { return server.Connections().size() > connectionsBefore &&
                                     CountCommand(server.LastConnection(), "get_alerts") == 1; }));
  // The wait above ends at the first poll. The extra time lets a second session or a second poll
  // show up, which the exact comparisons below would then catch.
  test_support::RunEventLoopFor(100);
  EXPECT_EQ(server.Connections().size(), connectionsBefore + 1);
  const TSimConnection* fresh = server.LastConnection();
  EXPECT_EQ(Commands(fresh), (std::vector<std::string>{"login", "set_config_info", "set_config_info", "get_alerts"}));
  EXPECT_EQ(fresh->Requests()[1].Value("window_id"), first.Connection->WindowId);
  EXPECT_EQ(fresh->Requests()[2].Value("window_id"), second.Connection->WindowId);
  int resets = 0;
  for (const TStatusReport& r : reports) resets += r.Kind == skReset;
  EXPECT_EQ(resets, 3);  // user name, password, then this reset
}

// Counted from the last alert reply: pings from the 6th tick, a new session at the 25th.
TEST_F(ServerSessionTest, AStalledServerIsPingedThenReplaced) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& window = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitForCommand("get_alerts"));
  TSimConnection* stalled = LoginConnections().back();
  for (int tick = 1; tick <= 24; ++tick) {
    // Ticks are made by hand, so the 25 steps take no real time and the counts stay exact. Posted
    // events are handled after each one so that its effects are done before the next.
    TConnectionTestAccess::TimerTick(*connection);
    ProcessPostedEvents();
  }
  // Ticks 6 to 24 each send one ping, which makes 19.
  ASSERT_TRUE(WaitUntil([&] { return CountCommand(stalled, "ping") == 19; }));
  EXPECT_EQ(window.Batches.size(), 23u);  // empty live ticks from the 2nd tick on
  EXPECT_EQ(LoginConnections().size(), 1u);

  TConnectionTestAccess::TimerTick(*connection);
  // Checked directly after the call: the 25th tick itself sets the count back, before the new
  // session has logged in. Without that the next tick would replace the new session as well.
  EXPECT_EQ(TConnectionTestAccess::TicksWithoutAlerts(*connection), 0);
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return CountCommand(LoginConnections()[1], "get_alerts") == 1; }));
  // The 25th tick replaces the session instead of pinging it, so the old connection still has 19.
  EXPECT_EQ(CountCommand(stalled, "ping"), 19);
}

// The server hands over restart keys (confirmed at once), later asks for a graceful restart.
TEST_F(ServerSessionTest, GracefulRestartResumesWithTheNewKeys) {
  // The reply id is kept because the test answers the same login a second time later. QPointer
  // turns null if the connection object is deleted, so no dangling pointer is left in the list.
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> loginIds;
  server.SetHandler("login", [&loginIds](TSimConnection& c, const TSimRequest& r) {
    loginIds.push_back({QPointer<TSimConnection>(&c), r.Id});
    // Only the first login is answered. The resumed one stays without a reply, so its session
    // remains as it is while it is examined.
    if (loginIds.size() == 1) c.Reply(r.Id, "<L><RESTART LAST_ID=\"41\" KEY=\"k-1\" SEQUENCE=\"7\"/></L>");
  });
  LogIn();
  ASSERT_TRUE(WaitForCommand("confirm_login"));
  TSimConnection* first = LoginConnections()[0];
  EXPECT_EQ(Commands(first), (std::vector<std::string>{"login", "confirm_login"}));
  EXPECT_EQ(first->Requests()[1].Value("key"), "k-1");
  EXPECT_EQ(first->Requests()[1].Id, 0);

  // This is a second reply to the login already answered above; the client has to keep listening
  // on that request after the first reply.
  first->Reply(loginIds[0].second, "<L><STATUS GRACEFUL_RESTART=\"1\"/></L>");
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }));
  const TSimRequest& resumed = LoginConnections()[1]->Requests().front();
  // The new login repeats the three values of the first reply: LAST_ID as restart_after, KEY as
  // restart_key and SEQUENCE as sequence.
  EXPECT_EQ(resumed.Value("restart_after"), "41");
  EXPECT_EQ(resumed.Value("restart_key"), "k-1");
  EXPECT_EQ(resumed.Value("sequence"), "7");
  ASSERT_TRUE(WaitUntil([&] { return !first->IsOpen(); }));
}

// The keys of every confirm_login on `c`, in order.
std::vector<std::string> ConfirmedKeys(const TSimConnection* c) {
  // The result is in order of arrival and keeps duplicates, since the callers check how often and
  // in which order keys were confirmed.
  std::vector<std::string> keys;
  for (const TSimRequest& r : c->Requests())
    if (r.Command() == "confirm_login") keys.push_back(r.Value("key"));
  return keys;
}

// A server may answer the login any number of times: a flood of the same restart key is
// confirmed once, a new key at once, and a new session confirms its key again.
TEST_F(ServerSessionTest, EachRestartKeyIsConfirmedOnceASession) {
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> logins;
  server.SetHandler("login", [&logins](TSimConnection& c, const TSimRequest& r) { logins.push_back({&c, r.Id}); });
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return logins.size() == 1; }));
  TSimConnection* first = logins[0].first;
  const auto answer = [&](const std::string& restart) { first->Reply(logins[0].second, "<L>" + restart + "</L>"); };
  answer("<RESTART KEY=\"k-1\"/>");  // no last id yet: nothing to confirm
  // A last id without a key in the same element confirms nothing either; the first confirmation
  // comes from the loop below.
  answer("<RESTART LAST_ID=\"41\"/>");
  for (int i = 0; i < 500; ++i) {
    answer("<RESTART LAST_ID=\"41\" KEY=\"k-1\" SEQUENCE=\"7\"/>");
    // The empty RESTART between the repeats must not make the client forget which key it
    // confirmed, or the next k-1 would be confirmed again.
    answer("<RESTART/>");
  }
  answer("<RESTART LAST_ID=\"42\" KEY=\"k-2\"/>");
  // Only the key decides: a new last id with the same k-2 sends nothing.
  answer("<RESTART LAST_ID=\"43\" KEY=\"k-2\"/>");
  // k-1 is confirmed again here because k-2 came between. A key is compared with the last one
  // confirmed, not with all those of the session.
  answer("<RESTART LAST_ID=\"43\" KEY=\"k-1\"/>");
  ASSERT_TRUE(WaitUntil([&] { return ConfirmedKeys(first).size() >= 3; }));
  // The wait ends at three keys. Handling the remaining events gives a surplus confirmation the
  // chance to appear before the exact comparison.
  ProcessPostedEvents();
  EXPECT_EQ(ConfirmedKeys(first), (std::vector<std::string>{"k-1", "k-2", "k-1"}));

  connection->Restart();
  ASSERT_TRUE(WaitUntil([&] { return logins.size() == 2 && logins[1].first; }));
  TSimConnection* second = logins[1].first;
  // The last key received is carried over to the new session's login, although the record of what
  // was confirmed is not.
  EXPECT_EQ(second->Requests().front().Value("restart_key"), "k-1");
  for (int i = 0; i < 3; ++i) second->Reply(logins[1].second, "<L><RESTART LAST_ID=\"43\" KEY=\"k-1\"/></L>");
  second->Reply(logins[1].second, "<L><RESTART LAST_ID=\"44\" KEY=\"k-3\"/></L>");
  ASSERT_TRUE(WaitUntil([&] { return ConfirmedKeys(second).size() >= 2; }));
  // k-1 was the last key confirmed on the first session, yet it is confirmed once more here, since
  // the record starts empty with each session.
  EXPECT_EQ(ConfirmedKeys(second), (std::vector<std::string>{"k-1", "k-3"}));
  EXPECT_EQ(ConfirmedKeys(first).size(), 3u);
}

TEST_F(ServerSessionTest, AnUnreadableLoginReplyRestartsAndLogsInAgain) {
  int logins = 0;
  server.SetHandler("login", [&logins](TSimConnection& c, const TSimRequest& r) {
    // Only the first login gets the broken reply. The second is left unanswered, so the test ends
    // with exactly two logins and not a chain of restarts.
    if (++logins == 1) c.Reply(r.Id, "<L><broken");
  });
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }));
  bool reported = false;
  // The prefix is 30 characters long, so a longer text means that a reason follows it.
  for (const TStatusReport& report : reports)
    reported |= report.Kind == skNetworkFailure && report.Text.rfind("Invalid message from server:  ", 0) == 0 &&
                report.Text.size() > 30;
  EXPECT_TRUE(reported);
}

TEST_F(ServerSessionTest, DisconnectedForGoodStopsPollingAndReportsTheMessage) {
  const struct {
    const char* status;
    const char* text;
  } cases[] = {{"<STATUS DISCONNECT_FOR_GOOD=\"1\" VQ-ErrorMsg=\"Account closed\"/>", "Message from server:  Account closed"},
               {"<STATUS DISCONNECT_FOR_GOOD=\"1\"/>", "Disconnected by server."}};
  AcceptRegistrations();
  HoldAlertPolls();
  AddWindow();
  for (const auto& c : cases) {
    reports.clear();
    heldPolls.clear();
    // Replaces the handler of the previous case. `c` is held by reference, which works because the
    // table outlives the loop.
    server.SetHandler("login", [&c](TSimConnection& sc, const TSimRequest& r) {
      sc.Reply(r.Id, std::string("<L>") + c.status + "</L>");
    });
    LogIn();
    // The second case begins while the connection is still disconnected for good from the first.
    // Only leaving that state lets a new login go out and bring this case's message.
    connection->Reset();
    ASSERT_TRUE(WaitUntil([&] { return connection->DisconnectedForGood(); }));
    std::vector<std::string> texts;
    for (const TStatusReport& r : reports)
      if (r.Kind == skDisconnectedForGood) texts.push_back(r.Text);
    // Comparing the whole list also checks that the message is reported once only, and that the
    // fixed text is used when the server sends none.
    EXPECT_EQ(texts, std::vector<std::string>{c.text});
    // Restart() does open a connection, so the check is on the number of logins, which must stay
    // the same, while the windows register on the new connection.
    const size_t sessions = LoginConnections().size();
    connection->Restart();  // a new session, but no login and no poll
    test_support::RunEventLoopFor(100);
    EXPECT_EQ(LoginConnections().size(), sessions);
    EXPECT_EQ(CountCommand(server.LastConnection(), "get_alerts"), 0);
    EXPECT_GE(CountCommand(server.LastConnection(), "set_config_info"), 1);
  }
}

// A lost session is reported once; the next tick frees it and the windows register anew.
TEST_F(ServerSessionTest, ALostSessionIsReportedAndRebuiltByTheNextTick) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& window = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitForCommand("get_alerts"));
  reports.clear();
  LoginConnections().back()->Close();
  // The closed session stays in place until a tick, so its state can be read here. The pointer is
  // tested first because the connection may have no session at that moment.
  ASSERT_TRUE(WaitUntil([&] { return connection->Session() && connection->Session()->State() == TSessionState::Closed; }));
  int failures = 0;
  for (const TStatusReport& r : reports) failures += r.Kind == skNetworkFailure && !r.Text.empty();
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(window.Connection->Registered);  // until the tick finds the closed session

  TConnectionTestAccess::TimerTick(*connection);
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2 &&
                                     CountCommand(LoginConnections()[1], "get_alerts") == 1; }));
  EXPECT_EQ(CountCommand(LoginConnections()[1], "set_config_info"), 1);
  // Request 1 is the registration behind the login. This window has not shown any alerts yet, so
  // it still asks for the history; the next test covers the opposite case.
  EXPECT_EQ(LoginConnections()[1]->Requests()[1].Value("skip_history"), "0");
}

// A window that already has alerts would show them twice if the server sent the history again, so
// its next registration asks to skip it.
TEST_F(ServerSessionTest, AWindowThatShowedAlertsSkipsHistoryWhenItRegistersAgain) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& window = AddWindow();
  LogIn();
  ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(window.Connection->WindowId, "<A SYMBOL=\"X\"/>"))));
  // The alert must have reached the window before the restart, as it is the delivery that changes
  // skip_history from 0 to 1.
  ASSERT_TRUE(WaitUntil([&] { return window.NonEmptyBatches() == 1; }));
  connection->Restart();
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2 &&
                                     CountCommand(LoginConnections()[1], "set_config_info") == 1; }));
  EXPECT_EQ(LoginConnections()[1]->Requests()[1].Value("skip_history"), "1");
}

// Host callbacks inside delivery may release windows or reset the connection.
TEST_F(ServerSessionTest, DeliverySurvivesCallbacksThatReleaseWindowsOrReset) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  const std::string secondId = second.Connection->WindowId;
  LogIn();
  // The first window's callback destroys the second window's connection while the same reply still
  // has an alert for it. Empty batches are ignored, because ticks deliver those too and would
  // trigger the release early.
  first.Connection->OnAlerts = [this](const TAlertRecords& alerts, bool) {
    if (!alerts.empty()) windows[1]->Connection.reset();
  };
  ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(first.Connection->WindowId, "<A/>") + WindowData(secondId, "<A/>"),
                                    "<RESTART LAST_ID=\"5\"/>")));
  ASSERT_TRUE(WaitForCommand("get_alerts", 2));
  // The released window receives nothing, while the restart id of the reply is still taken and
  // polling goes on.
  EXPECT_TRUE(second.Batches.empty());
  EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "5");
  EXPECT_EQ(connection->WindowCount(), 1);

  first.Connection->OnAlerts = [this](const TAlertRecords& alerts, bool) {
    if (!alerts.empty()) connection->Reset();
  };
  ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(first.Connection->WindowId, "<A/>"), "<RESTART LAST_ID=\"6\"/>")));
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }));
  // The reset clears the restart position, and the 6 of the reply being delivered at that moment
  // must not survive it. Otherwise the fresh login would resume from an old place.
  EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "");
}

// A number that cannot be read drops only its alert: the others reach their windows in
// order, the restart id moves on and the loss is reported. A reply that is not well-formed
// XML still fails as a whole. Polling goes on after both.
TEST_F(ServerSessionTest, AnUnreadableNumberDropsOnlyItsAlertAndPollingGoesOn) {
  AcceptRegistrations();
  HoldAlertPolls();
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  LogIn();
  const std::string a = first.Connection->WindowId, b = second.Connection->WindowId;
  // The bad alert stands between two good ones, and another window follows, so the test sees both
  // that the rest of its own window is kept and that later windows are reached.
  ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(a, "<A SYMBOL=\"A1\"/><A SYMBOL=\"BAD\" DAY_RANGE=\"wide\"/>"
                                                  "<A SYMBOL=\"A2\"/>") +
                                        WindowData(b, "<A SYMBOL=\"B1\"/>"),
                                    "<RESTART LAST_ID=\"9\"/>")));
  ASSERT_TRUE(WaitForCommand("get_alerts", 2));
  ASSERT_EQ(first.Batches.size(), 1u);
  ASSERT_EQ(first.Batches[0].first.size(), 2u);
  EXPECT_EQ(first.Batches[0].first[0].Symbol, "A1");
  EXPECT_EQ(first.Batches[0].first[1].Symbol, "A2");
  ASSERT_EQ(second.Batches.size(), 1u);
  EXPECT_EQ(second.Batches[0].first.at(0).Symbol, "B1");
  EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "9");
  std::vector<std::string> failures;
  for (const TStatusReport& r : reports)
    if (r.Kind == skNetworkFailure && !r.Text.empty()) failures.push_back(r.Text);
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "Exception in ReceiveAlertData:  EConvertError, 'wide' is not a valid floating point value "
                          "in DAY_RANGE; alert dropped: symbol \"BAD\", window \"" + a + "\""}));

  reports.clear();
  // The X tag is never closed, so the reply is not well-formed. Neither C1 nor the restart id 10
  // in front of the error may take effect, which is why the id stays at 9 below.
  ASSERT_TRUE(AnswerPoll(AlertReply(WindowData(a, "<A SYMBOL=\"C1\"/>"), "<RESTART LAST_ID=\"10\"/><X>")));
  ASSERT_TRUE(WaitForCommand("get_alerts", 3));
  EXPECT_EQ(first.Batches.size(), 1u);
  EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "9");
  ASSERT_FALSE(reports.empty());
  bool reported = false;
  for (const TStatusReport& r : reports)
    reported |= r.Kind == skNetworkFailure && r.Text.rfind("Exception in ReceiveAlertData:  EXmlException, ", 0) == 0;
  EXPECT_TRUE(reported);
}

// `perWindow` alerts of the simulated server for each window, in window order.
std::vector<TSimAlert> SimAlerts(const std::vector<std::string>& windowIds, int perWindow) {
  TAlertGenerator generator(7);
  std::vector<TSimAlert> alerts;
  for (const std::string& windowId : windowIds)
    for (int i = 0; i < perWindow; ++i) {
      // Ids start at 1 and run on across windows. With 1000 per window the second window has 1001
      // to 2000. The time grows with the id, so an alert out of place shows in its time stamp.
      const int64_t id = static_cast<int64_t>(alerts.size()) + 1;
      alerts.push_back(generator.Make(id, windowId, 1700000000 + id));
    }
  return alerts;
}

// `text` put into `reply` before its `n`th (from 0) `tag`, or after that tag's name.
std::string Inserted(std::string reply, const std::string& tag, size_t n, const std::string& text, bool inside) {
  // With tag "<A", n 1 and text " X", the reply "<A/><A/>" becomes "<A/><A X/>" when `inside` is
  // true and "<A/> X<A/>" when it is false. If there are too few tags the reply comes back
  // unchanged.
  size_t at = reply.find(tag);
  for (size_t i = 0; i < n && at != std::string::npos; ++i) at = reply.find(tag, at + 1);
  if (at != std::string::npos) reply.insert(inside ? at + tag.size() : at, text);
  return reply;
}

std::string Repeated(size_t count, const std::function<std::string(size_t)>& piece) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece(i);
  return text;
}

// A host with 32 windows that each get a full batch of 1000 alerts is read whole. A reply
// past a bound of the XML tree delivers every alert before it, in order, and reports how
// many came after it, once; polling goes on.
TEST_F(ServerSessionTest, AlertRepliesAreReadUpToTheBoundsOfTheTree) {
  AcceptRegistrations();
  HoldAlertPolls();
  std::vector<std::string> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(AddWindow().Connection->WindowId);
  LogIn();
  const auto unknownWindows = [](const std::string& reply) {
    // The 40000 extra elements go in before the 17th WINDOW tag, so that many alerts stand ahead
    // of them and must still be delivered. The space in the tag keeps longer names from matching.
    return Inserted(reply, "<WINDOW ", 16, Repeated(40000, [](size_t i) {
                      return "<WINDOW ID=\"U" + std::to_string(i) + "\"/>";
                    }), false);
  };
  const auto manyAttributes = [](const std::string& reply) {
    // The added attributes alone fill what one tag may have, so the alert's own attributes push it
    // past the bound. At 100 alerts for each of 32 windows there are 3200, and the change falls
    // about halfway.
    return Inserted(reply, "<ALERT", 1600, Repeated(TXmlParser::kMaxTagAttributes, [](size_t i) {
                      return " X" + std::to_string(i) + "=\"\"";
                    }), true);
  };
  const struct {
    const char* name;
    int perWindow;
    std::string bound;  // empty: the whole reply is read
    std::function<std::string(const std::string&)> change;
  } cases[] = {
      {"32 full batches", 1000, "", nullptr},
      {"past the elements", 1000, "more than " + std::to_string(kMaxXmlElements) + " elements", unknownWindows},
      {"past the attributes", 1900, "more than " + std::to_string(kMaxXmlAttributes) + " attributes", nullptr},
      {"a tag past its attributes", 100,
       "a tag with more than " + std::to_string(TXmlParser::kMaxTagAttributes) + " attributes", manyAttributes},
  };
  // Each answered poll is followed by a new one, so the first case waits for the second
  // get_alerts, the next for the third, and so on.
  int polls = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& window : windows) window->Batches.clear();
    reports.clear();
    const std::vector<TSimAlert> sent = SimAlerts(ids, c.perWindow);
    std::string reply = sim_replies::AlertsReply(ids, sent, 99, false);
    if (c.change) reply = c.change(reply);
    ASSERT_TRUE(AnswerPoll(reply));
    ASSERT_TRUE(WaitForCommand("get_alerts", ++polls));

    // The windows are joined in the order they were added, the same order in which SimAlerts makes
    // the alerts, so both lists can be compared index by index.
    std::vector<TAlertRecord> delivered;
    for (auto& window : windows)
      for (const auto& [alerts, historical] : window->Batches) delivered.insert(delivered.end(), alerts.begin(), alerts.end());
    // Keeps the index into `sent` in range below. Together with the loop it shows that the
    // delivered alerts are an unbroken beginning of those sent, with none lost in the middle.
    ASSERT_LE(delivered.size(), sent.size());
    for (size_t i = 0; i < delivered.size(); ++i) {
      ASSERT_EQ(delivered[i].Symbol, sent[i].Symbol) << i;
      ASSERT_EQ(delivered[i].TimeStamp, sent[i].Time) << i;
      ASSERT_EQ(delivered[i].Description, sent[i].Description) << i;
    }
    std::vector<std::string> failures;
    for (const TStatusReport& r : reports)
      if (r.Kind == skNetworkFailure && !r.Text.empty()) failures.push_back(r.Text);
    if (c.bound.empty()) {
      EXPECT_EQ(delivered.size(), sent.size());
      // The streamed part is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(failures.empty()) << failures.front();
      EXPECT_EQ(TConnectionTestAccess::RestartAfter(*connection), "99");
      continue;
    }
    // Guards against a bound that drops nearly everything: of 32000 alerts more than 10666 have to
    // arrive.
    EXPECT_GT(delivered.size(), sent.size() / 3);
    EXPECT_EQ(failures, std::vector<std::string>{"An alert reply is larger than the XML tree takes (" + c.bound +
                                                 "): " + std::to_string(sent.size() - delivered.size()) +
                                                 " alerts after the bound were dropped"});
  }
}

TEST_F(ServerSessionTest, GeneralInformationIsFetchedAndRetriedAfterALostSession) {
  AcceptRegistrations();
  HoldAlertPolls();
  int downloads = 0;
  std::vector<TSimRequest> seen;
  // The first download is answered by closing the connection, so the request is lost together with
  // its session; the second one gets the information.
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) {
    seen.push_back(r);
    if (++downloads == 1)
      c.Close();
    else
      c.Reply(r.Id, "<INFO><CHART_TIME>3600</CHART_TIME><QUALITY/></INFO>");
  });
  TTestWindow& window = AddWindow();
  LogIn();
  ASSERT_TRUE(WaitForCommand("get_alerts"));
  // The tick starts the fetch; no download is expected before it.
  TConnectionTestAccess::TimerTick(*connection);
  ASSERT_TRUE(WaitUntil([&] { return downloads == 1 && connection->Session()->State() == TSessionState::Closed; }));
  EXPECT_EQ(seen[0].Value("location"), "/Misc/");
  EXPECT_EQ(seen[0].Value("file"), "GeneralInfo.xml");

  // The retry on the closed session fails at once; after the tick has replaced the
  // session the next one gets through.
  TGenericNetRequest::OnTimerGlobal();
  EXPECT_EQ(downloads, 1);
  TConnectionTestAccess::TimerTick(*connection);
  TGenericNetRequest::OnTimerGlobal();
  ASSERT_TRUE(WaitUntil([&] { return window.GeneralInfoCalls == 1; }));
  ASSERT_NE(connection->GeneralInfo(), nullptr);
  EXPECT_EQ(connection->GeneralInfo()->GetName(), "INFO");
  // After success the request is gone, so later timer calls have nothing left to retry.
  EXPECT_EQ(TConnectionTestAccess::GeneralInfoRequest(*connection), nullptr);
  // Times are counted in days: CHART_TIME of 3600 seconds is 1/24. The tolerance of 1e-4 days is
  // about 8.6 seconds, which covers the time that passes while the test runs.
  EXPECT_NEAR(TConnectionTestAccess::ChartExpiry(*connection) - LocalNow(), 1.0 / 24, 1e-4);
  // The next fetch is due eight hours after this one.
  EXPECT_NEAR(TConnectionTestAccess::NextGeneralInfoTime(*connection) - LocalNow(), 8.0 / 24, 1e-4);
}

}  // namespace
