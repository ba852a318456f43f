// The per-window connection: identities, history modes, batch delivery and the contents
// of its registrations.
#include "AlertDataFixture.h"
#include "ConnectionTestAccess.h"
#include "alert_data/LocalTime.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;

// Windows are driven through their public calls, and the effects are read in three places: the
// fields of the window connection, the batches its grid received, and the requests that reached
// the simulated server. Registrations are sent from the event loop, so server handlers are set
// before a window is opened and tests wait for a result instead of expecting it at once. Tests
// that look for the absence of something let the loop run a little longer first.
class AlertWindowConnectionTest : public AlertDataFixture {};

TEST(WindowIds, EightUpperCaseHexDigits) {
  // 255 is FF in hex and is padded with zeros to eight digits; the server sees window ids in this
  // form.
  EXPECT_EQ(FormatWindowId(255), "000000FF");
  EXPECT_EQ(FormatWindowId(0xABCDEF12u), "ABCDEF12");
  EXPECT_EQ(FormatWindowId(0), "00000000");
}

TEST_F(AlertWindowConnectionTest, IdentitiesInUseAreSkippedAndTheCounterWraps) {
  TAlertWindowConnection::SetNextIdentity(0xFFFFFFFFu);
  TTestWindow& last = AddWindow();
  TTestWindow& wrapped = AddWindow();
  EXPECT_EQ(last.Connection->WindowId, "FFFFFFFF");
  EXPECT_EQ(wrapped.Connection->WindowId, "00000000");
  // The counter is set back while FFFFFFFF and 00000000 still belong to open windows. The third
  // window has to pass over both, wrapping on the way, and gets 00000001.
  TAlertWindowConnection::SetNextIdentity(0xFFFFFFFFu);
  TTestWindow& third = AddWindow();
  EXPECT_EQ(third.Connection->WindowId, "00000001");
}

// Which batches reach the grid in each history mode, and what they leave behind.
TEST_F(AlertWindowConnectionTest, DeliveryByHistoryMode) {
  const TAlertRecords three(3);
  // Mode 7 is none of the named modes and must deliver nothing. A delivered size of 0 differs from
  // SIZE_MAX: the grid then does get a batch, but an empty one. Only requested history uses up the
  // maximum, 10 - 3 = 7.
  const struct {
    uint8_t mode;
    bool historical;
    size_t delivered;  // SIZE_MAX: nothing reaches the grid
    uint8_t skipHistoryAfter;
    int32_t maxCountAfter;
  } cases[] = {
      {hmLive, false, 3, 2, 10},           {hmLive, true, SIZE_MAX, 0, 10},
      {hmHistoryRequested, true, 3, 2, 7}, {hmHistoryRequested, false, SIZE_MAX, 0, 10},
      {hmHistoryMore, true, 0, 0, 10},     {hmHistoryMore, false, SIZE_MAX, 0, 10},
      {hmHistoryFinished, true, 0, 0, 10}, {hmHistoryFinished, false, SIZE_MAX, 0, 10},
      {7, true, SIZE_MAX, 0, 10},
  };
  for (const auto& c : cases) {
    TTestWindow window;
    window.Connection->HistoryMode = c.mode;
    window.Connection->HistoryMaxCount = 10;
    window.Connection->DeliverAlerts(three, c.historical);
    if (c.delivered == SIZE_MAX) {
      EXPECT_TRUE(window.Batches.empty()) << int(c.mode) << c.historical;
    } else {
      ASSERT_EQ(window.Batches.size(), 1u) << int(c.mode) << c.historical;
      EXPECT_EQ(window.Batches[0].first.size(), c.delivered) << int(c.mode) << c.historical;
      EXPECT_EQ(window.Batches[0].second, c.historical);
    }
    EXPECT_EQ(window.Connection->SkipHistory, c.skipHistoryAfter) << int(c.mode) << c.historical;
    EXPECT_EQ(window.Connection->HistoryMaxCount, c.maxCountAfter) << int(c.mode) << c.historical;
  }
}

TEST_F(AlertWindowConnectionTest, HistoryMaxCountStopsAtZero) {
  TTestWindow& window = AddWindow();
  window.Connection->HistoryMode = hmHistoryRequested;
  window.Connection->HistoryMaxCount = 2;
  // Five alerts against a remaining maximum of 2 would give -3; the count stops at 0 instead.
  window.Connection->DeliverAlerts(TAlertRecords(5), true);
  EXPECT_EQ(window.Connection->HistoryMaxCount, 0);
}

TEST_F(AlertWindowConnectionTest, SkipHistoryFollowsShownClearedAndNewConfiguration) {
  TTestWindow& window = AddWindow();
  TAlertWindowConnection& w = *window.Connection;
  // SkipHistory goes to 2 once a batch with alerts was delivered, and an empty batch does not take
  // it back. At 2 it also outlasts a changed configuration. Clearing the grid lowers it to 1, and
  // from there a new configuration takes it to 0.
  w.DeliverAlerts(TAlertRecords(1), false);
  EXPECT_EQ(w.SkipHistory, 2);
  w.DeliverAlerts({}, false);
  EXPECT_EQ(w.SkipHistory, 2);
  w.SetConfig(w.Config + "&x=1");
  EXPECT_EQ(w.SkipHistory, 2);
  w.AlertsCleared();
  EXPECT_EQ(w.SkipHistory, 1);
  w.Registered = true;
  // Setting the configuration it already has must not cost the window its registration.
  w.SetConfig(w.Config);
  EXPECT_TRUE(w.Registered);
  EXPECT_EQ(w.SkipHistory, 1);
  w.SetConfig("O=2");
  EXPECT_FALSE(w.Registered);
  EXPECT_EQ(w.SkipHistory, 0);
}

TEST_F(AlertWindowConnectionTest, HistorySettersAreIgnoredWhileHistoryIsRequested) {
  TTestWindow& window = AddWindow();
  TAlertWindowConnection& w = *window.Connection;
  w.SetHistoryMaxCount(1000);
  w.HistoryStartId = "r1";
  // A new request starts from the beginning, so it empties the start id; RequestMoreHistory below
  // continues from one and therefore keeps "r2".
  w.RequestHistory();
  EXPECT_EQ(w.HistoryMode, hmHistoryRequested);
  EXPECT_EQ(w.HistoryStartId, "");
  // These three calls come while history is requested and must change nothing: the maximum stays
  // at 1000 and both times at 0.0. HistoryStartId is a plain field and can still be written.
  w.SetHistoryMaxCount(500);
  w.SetHistoryStartTime(3);
  w.SetHistoryEndTime(4);
  w.HistoryStartId = "r2";
  w.RequestMoreHistory();
  EXPECT_EQ(w.HistoryMaxCount, 1000);
  EXPECT_EQ(w.HistoryStartTime, 0.0);
  EXPECT_EQ(w.HistoryEndTime, 0.0);
  EXPECT_EQ(w.HistoryStartId, "r2");
  w.GoLive();
  EXPECT_EQ(w.HistoryMode, hmLive);
}

TEST_F(AlertWindowConnectionTest, RegistrationsCarryTheirModesFields) {
  setenv("TZ", "UTC0", 1);
  tzset();
  AcceptRegistrations();
  std::vector<TSimRequest> registrations;
  // Replaces the handler that AcceptRegistrations installed, so that each registration is also
  // recorded. It has to be in place before the window opens, or the first one would be missed.
  server.SetHandler("set_config_info", [&](TSimConnection& c, const TSimRequest& r) {
    registrations.push_back(r);
    c.Reply(r.Id, "<R><STATUS/></R>");
  });
  TTestWindow& window = AddWindow();
  TAlertWindowConnection& w = *window.Connection;
  ASSERT_TRUE(WaitUntil([&] { return registrations.size() == 1; }));
  // The pairs are compared with their order. A live registration carries skip_history, while a
  // history request carries the long_history fields in its place.
  EXPECT_EQ(registrations[0].Pairs, (std::vector<TSimPair>{{"command", "set_config_info"},
                                                           {"window_id", w.WindowId},
                                                           {"long_form", kDefaultAlertConfig},
                                                           {"skip_history", "0"}}));
  w.SetHistoryMaxCount(1000);
  w.SetHistoryStartTime(0);
  // Two days after the epoch are 2 * 86400 = 172800 seconds in UTC, the end time expected below.
  // The start time 0 is sent as "0".
  w.SetHistoryEndTime(kUnixEpochDay + 2);
  w.RequestHistory();
  ASSERT_TRUE(WaitUntil([&] { return registrations.size() == 2; }));
  EXPECT_EQ(registrations[1].Pairs, (std::vector<TSimPair>{{"command", "set_config_info"},
                                                           {"window_id", w.WindowId},
                                                           {"long_form", kDefaultAlertConfig},
                                                           {"long_history", "1"},
                                                           {"long_history_max_count", "1000"},
                                                           {"long_history_start_id", ""},
                                                           {"long_history_start_time", "0"},
                                                           {"long_history_end_time", "172800"}}));
  EXPECT_EQ(CountCommand(server.LastConnection(), "history_listen"), 1);

  // Finished history: nothing is sent, an earlier request is cancelled, the window counts
  // as registered.
  w.HistoryMode = hmHistoryFinished;
  w.Reregister();
  ProcessPostedEvents();
  // Gives a registration sent by mistake the time to reach the server before the count is checked.
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(registrations.size(), 2u);
  EXPECT_TRUE(w.Registered);
  EXPECT_EQ(w.ConfigRequestId, 0);
}

// The server's reply may replace configuration and name, or refuse the registration.
TEST_F(AlertWindowConnectionTest, RegistrationReplies) {
  // An empty SHORT_FORM makes the reply's name count for nothing too, so N2 is not taken over. An
  // error message refuses the registration, yet the S3 sent with it still becomes the
  // configuration. A reply without STATUS counts as accepted.
  const struct {
    const char* reply;
    bool registered;
    const char* config;
    const char* name;
    int changes;
  } cases[] = {
      {"<R><STATUS SHORT_FORM=\"S1\" WINDOW_NAME=\"N1\"/></R>", true, "S1", "N1", 1},
      {"<R><STATUS SHORT_FORM=\"\" WINDOW_NAME=\"N2\"/></R>", true, kDefaultAlertConfig, "", 0},
      {"<R><STATUS SHORT_FORM=\"S3\" VQ-ErrorMsg=\"no\"/></R>", false, "S3", "", 1},
      {"<R/>", true, kDefaultAlertConfig, "", 0},
  };
  for (const auto& c : cases) {
    // The previous window goes first, so that the new reply is answered only to the window under
    // test.
    windows.clear();
    server.SetHandler("set_config_info", [&c](TSimConnection& sc, const TSimRequest& r) { sc.Reply(r.Id, c.reply); });
    TTestWindow& window = AddWindow();
    ASSERT_TRUE(WaitUntil([&] { return window.Connection->ConfigRequestId == 0 && window.Connection->Registered == c.registered &&
                                       window.ConfigChanges == c.changes; }))
        << c.reply;
    // The wait ends as soon as the expected state is reached; the extra 20 ms would show a second
    // change arriving late.
    test_support::RunEventLoopFor(20);
    EXPECT_EQ(window.Connection->Config, c.config) << c.reply;
    EXPECT_EQ(window.Connection->WindowName, c.name) << c.reply;
    EXPECT_EQ(window.ConfigChanges, c.changes) << c.reply;
  }
}

// The same short form and name again change nothing.
TEST_F(AlertWindowConnectionTest, AnEqualShortFormIsNoChange) {
  server.SetHandler("set_config_info", [](TSimConnection& c, const TSimRequest& r) {
    // The server echoes the long form as the short form, so nothing differs from what the window
    // already holds and no change may be reported.
    c.Reply(r.Id, "<R><STATUS SHORT_FORM=\"" + r.Value("long_form") + "\" WINDOW_NAME=\"\"/></R>");
  });
  TTestWindow& window = AddWindow();
  ASSERT_TRUE(WaitUntil([&] { return window.Connection->Registered && window.Connection->ConfigRequestId == 0; }));
  EXPECT_EQ(window.ConfigChanges, 0);
}

TEST_F(AlertWindowConnectionTest, ReleaseWithdrawsTheWindowOnlyWithAUserName) {
  AcceptRegistrations();
  const struct {
    bool username;
    int removals;
  } cases[] = {{false, 0}, {true, 1}};
  for (const auto& c : cases) {
    connection->SetUsername(c.username ? "joe" : "");
    TTestWindow& window = AddWindow();
    ASSERT_TRUE(WaitUntil([&] { return window.Connection->Registered; }));
    TSimConnection* session = server.LastConnection();
    // The id is copied because clearing the windows destroys the object that holds it. The
    // requests are counted by this id, so those of other windows do not matter.
    const std::string id = window.Connection->WindowId;
    windows.clear();
    test_support::RunEventLoopFor(50);
    int removals = 0;
    for (const TSimRequest& r : session->Requests())
      removals += r.Command() == "remove_config_info" && r.Value("window_id") == id;
    EXPECT_EQ(removals, c.removals) << c.username;
  }
}

// Freeing a window cancels a run that still runs, without reporting to the receiver,
// which is being destroyed with the window; a run waiting to be sent again is only dropped.
TEST_F(AlertWindowConnectionTest, FreeingAWindowEndsItsRunWithoutCallingItsReceiver) {
  const struct {
    const char* what;
    bool sessionClosed;  // the run starts on a closed session and waits for its resend
    TBacktallyState state;
    int cancels;
  } cases[] = {{"running", false, TBacktallyState::Running, 1}, {"waiting for its resend", true, TBacktallyState::Resend, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTestWindow& window = AddWindow();
    TAlertWindowConnection& w = *window.Connection;
    // Once the registration has arrived, a session exists on the server side that can be closed or
    // searched for the cancel request.
    ASSERT_TRUE(WaitForCommand("set_config_info"));
    TSimConnection* session = server.LastConnection();
    if (c.sessionClosed) {
      session->Close();
      ASSERT_TRUE(WaitUntil([&] { return connection->Session()->State() == TSessionState::Closed; }));
    }
    int calls = 0;
    w.StartBacktally(MakeMessageToServer({"command", "backtally_new_request", "window_id", w.WindowId}),
                     [&calls](const TBacktallyInfo&) { ++calls; });
    // The receiver is called once from within StartBacktally itself. The same count after the
    // window is freed shows that the destruction adds no further call.
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(w.BacktallyInfo.State, c.state);
    const std::string id = w.WindowId;
    windows.clear();
    EXPECT_EQ(calls, 1);
    test_support::RunEventLoopFor(50);
    int cancels = 0;
    // The cancel request is looked for on the session that was open at the start. A run waiting
    // for its resend has nothing on the server to cancel, so 0 are expected there.
    for (const TSimRequest& r : session->Requests())
      cancels += r.Command() == "backtally_cancel_request" && r.Value("window_id") == id;
    EXPECT_EQ(cancels, c.cancels);
    TConnectionTestAccess::CheckSession(*connection);
  }
}

}  // namespace
