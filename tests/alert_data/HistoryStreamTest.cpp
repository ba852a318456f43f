// The shared history listen: one per session, events matched to windows exactly.
#include <map>

#include "AlertDataFixture.h"
#include "AlertGenerator.h"
#include "AlertReplies.h"
#include "ConnectionTestAccess.h"

namespace {

using test_support::WaitUntil;

class HistoryStreamTest : public AlertDataFixture {};

void RecordRuns(TAlertWindowConnection& window, std::vector<TBacktallyInfo>& calls) {
  window.StartBacktally(MakeMessageToServer({"command", "backtally_new_request", "window_id", window.WindowId}),
                        [&calls](const TBacktallyInfo& info) { calls.push_back(info); });
}

// The two listens with every request held: the test answers registrations and sends on
// the listens itself.
class StreamTest : public AlertDataFixture {
protected:
  using THeld = std::pair<QPointer<TSimConnection>, TSimRequest>;

  void SetUp() override {
    AlertDataFixture::SetUp();
    for (const char* command : {"history_listen", "backtally_listen", "set_config_info", "backtally_new_request"})
      server.SetHandler(command, [this, command](TSimConnection& c, const TSimRequest& r) {
        held[command].push_back({&c, r});
      });
  }

  // Replies `body` on the newest request of `command` and waits until the client has
  // handled it (the session reports every good reply before its callback runs).
  void ReplyTo(const std::string& command, const std::string& body) {
    ASSERT_FALSE(held[command].empty()) << command;
    const THeld& newest = held[command].back();
    ASSERT_TRUE(newest.first) << command;
    const size_t before = Successes();
    newest.first->Reply(newest.second.Id, body);
    ASSERT_TRUE(WaitUntil([&] { return Successes() > before; })) << command;
  }
  size_t Successes() const {
    size_t n = 0;
    for (const TStatusReport& r : reports) n += r.Kind == skNetworkSuccess;
    return n;
  }
  void AnswerRegistration() { ReplyTo("set_config_info", "<R><STATUS/></R>"); }
  // `children` on the newest listen of `command`, under one top element.
  void Send(const std::string& command, const std::string& children) { ReplyTo(command, "<L>" + children + "</L>"); }
  static std::string Event(const std::string& window, const std::string& type, const std::string& inner = "",
                           const std::string& restart = "") {
    return "<E WINDOW=\"" + window + "\" TYPE=\"" + type + "\" RESTART=\"" + restart + "\">" + inner + "</E>";
  }
  size_t Held(const std::string& command) { return held[command].size(); }
  bool WaitForHeld(const std::string& command, size_t count) {
    return WaitUntil([&] { return held[command].size() >= count; });
  }
  // One window of a logged-in connection whose alert polls are held.
  TTestWindow& LoggedInWindow() {
    LogIn();
    HoldAlertPolls();
    return AddWindow();
  }
  // A window whose history was asked for and whose registration was answered.
  bool RequestHistory(TTestWindow& window, size_t registrations) {
    window.Connection->RequestHistory();
    if (!WaitForHeld("set_config_info", registrations)) return false;
    AnswerRegistration();
    return !held["history_listen"].empty();
  }
  // History asked for (the first registration answered) and a run started whose listen
  // the server holds.
  bool StartHistoryAndRun(TTestWindow& window, std::vector<TBacktallyInfo>& runs) {
    if (!RequestHistory(window, 1)) return false;
    RecordRuns(*window.Connection, runs);
    return WaitForHeld("backtally_listen", 1);
  }
  // Ends the session from the server's side and frees it as the connection's tick does.
  bool LoseSession() {
    server.LastConnection()->Close();
    if (!WaitUntil([&] { return !connection->Session() || connection->Session()->State() == TSessionState::Closed; })) return false;
    TConnectionTestAccess::CheckSession(*connection);
    return true;
  }
  std::vector<std::string> Failures() const {
    std::vector<std::string> texts;
    for (const TStatusReport& r : reports)
      if (r.Kind == skNetworkFailure && !r.Text.empty()) texts.push_back(r.Text);
    return texts;
  }

  std::map<std::string, std::vector<THeld>> held;
};

TEST_F(HistoryStreamTest, BatchesAndTheEndReachTheirWindowsOnOneListen) {
  AcceptRegistrations();
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> listens;
  server.SetHandler("history_listen", [&](TSimConnection& c, const TSimRequest& r) { listens.push_back({&c, r.Id}); });
  TAlertWindowConnection::SetNextIdentity(0xABCDEF00u);  // ids with letters
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  first.Connection->SetHistoryMaxCount(100);
  first.Connection->RequestHistory();
  second.Connection->RequestHistory();
  ASSERT_TRUE(WaitUntil([&] { return listens.size() == 1 && first.Connection->Registered && second.Connection->Registered; }));
  const std::string a = first.Connection->WindowId, b = second.Connection->WindowId;
  std::string bLower = b;
  for (char& ch : bLower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  listens[0].first->Reply(listens[0].second,
                          "<H><E WINDOW=\"" + a + "\" TYPE=\"alerts\" RESTART=\"r1\"><A/><A/></E>"
                          "<E WINDOW=\"" + a + "\" TYPE=\"alerts\" RESTART=\"r2\"><A/></E>"
                          "<E WINDOW=\"" + bLower + "\" TYPE=\"alerts\"><A/></E>"
                          "<E WINDOW=\"" + a + "\" TYPE=\"finished\"/>"
                          "<E WINDOW=\"" + b + "\" TYPE=\"finished\"/></H>");
  ASSERT_TRUE(WaitUntil([&] { return first.Connection->HistoryMode == hmHistoryMore; }));
  ASSERT_EQ(first.Batches.size(), 3u);
  EXPECT_EQ(first.Batches[0].first.size(), 2u);
  EXPECT_EQ(first.Batches[1].first.size(), 1u);
  EXPECT_TRUE(first.Batches[2].first.empty());
  EXPECT_TRUE(first.Batches[2].second);
  EXPECT_EQ(first.Connection->HistoryStartId, "r2");
  EXPECT_EQ(first.Connection->HistoryMaxCount, 97);
  EXPECT_EQ(second.Connection->HistoryMode, hmHistoryFinished);
  ASSERT_EQ(second.Batches.size(), 1u);  // the lower-case id matched nothing
  EXPECT_TRUE(second.Batches[0].first.empty());
  EXPECT_EQ(CountCommand(server.LastConnection(), "history_listen"), 1);
}

// History events of a request the window has left reach nothing: a late "finished" no
// longer silences a window that went live, and the answer of an earlier request is not
// taken for the current one's.
TEST_F(StreamTest, HistoryEventsApplyOnlyToTheCurrentHistoryRequest) {
  TTestWindow& window = LoggedInWindow();
  TAlertWindowConnection& w = *window.Connection;
  ASSERT_TRUE(WaitForHeld("set_config_info", 1));
  AnswerRegistration();
  ASSERT_TRUE(RequestHistory(window, 2));
  const std::string id = w.WindowId;

  w.GoLive();
  Send("history_listen", Event(id, "alerts", "<A/><A/>", "r1") + Event(id, "finished"));
  EXPECT_EQ(w.HistoryMode, hmLive);
  EXPECT_EQ(w.HistoryStartId, "");
  EXPECT_TRUE(window.Batches.empty());
  ASSERT_TRUE(AnswerPoll("<R><DATA><W ID=\"" + id + "\"><A SYMBOL=\"LIVE\"/></W></DATA></R>"));
  ASSERT_TRUE(WaitUntil([&] { return !window.Batches.empty(); }));
  EXPECT_FALSE(window.Batches[0].second);
  EXPECT_EQ(window.Batches[0].first.at(0).Symbol, "LIVE");

  // Live, then history again before the earlier answer is over: until the new
  // registration is answered, what streams is the earlier answer.
  window.Batches.clear();
  ASSERT_TRUE(WaitForHeld("set_config_info", 3));
  AnswerRegistration();
  ASSERT_TRUE(RequestHistory(window, 4));
  Send("history_listen", Event(id, "alerts", "<A/>", "old"));
  w.GoLive();
  w.RequestHistory();
  ASSERT_TRUE(WaitForHeld("set_config_info", 5));
  Send("history_listen", Event(id, "alerts", "<A/>", "old") + Event(id, "finished"));
  EXPECT_EQ(w.HistoryMode, hmHistoryRequested);
  ASSERT_EQ(window.Batches.size(), 1u);  // the one before the switch
  AnswerRegistration();
  Send("history_listen", Event(id, "alerts", "<A/><A/>", "new") + Event(id, "finished"));
  EXPECT_EQ(w.HistoryMode, hmHistoryMore);
  EXPECT_EQ(w.HistoryStartId, "new");
  ASSERT_EQ(window.Batches.size(), 3u);
  EXPECT_EQ(window.Batches[1].first.size(), 2u);

  // A finished request takes nothing more.
  Send("history_listen", Event(id, "alerts", "<A/>", "late") + Event(id, "finished"));
  EXPECT_EQ(w.HistoryStartId, "new");
  EXPECT_EQ(window.Batches.size(), 3u);
}

// A history reply past the bounds of the XML tree delivers the alerts before them, in
// order, and reports how many came after them; the events after the bound are lost too.
TEST_F(StreamTest, AHistoryReplyIsReadUpToTheBoundsOfTheTree) {
  TTestWindow& window = LoggedInWindow();
  TAlertWindowConnection& w = *window.Connection;
  ASSERT_TRUE(WaitForHeld("set_config_info", 1));
  AnswerRegistration();
  ASSERT_TRUE(RequestHistory(window, 2));
  const std::string id = w.WindowId;
  TAlertGenerator generator(7);
  std::vector<TSimAlert> sent;
  std::string alerts;
  for (int i = 1; i <= 60000; ++i) {
    sent.push_back(generator.Make(i, id, 1700000000 + i));
    alerts += sim_replies::AlertElement(sent.back());
  }
  Send("history_listen", Event(id, "alerts", alerts, "r") + Event(id, "finished"));

  ASSERT_EQ(window.Batches.size(), 1u);
  EXPECT_TRUE(window.Batches[0].second);
  const TAlertRecords& delivered = window.Batches[0].first;
  EXPECT_GT(delivered.size(), sent.size() / 2);
  for (size_t i = 0; i < delivered.size(); ++i) {
    ASSERT_EQ(delivered[i].Symbol, sent[i].Symbol) << i;
    ASSERT_EQ(delivered[i].TimeStamp, sent[i].Time) << i;
  }
  EXPECT_EQ(Failures(), std::vector<std::string>{"A history reply is larger than the XML tree takes (more than " +
                                                 std::to_string(kMaxXmlAttributes) + " attributes): " +
                                                 std::to_string(sent.size() - delivered.size()) +
                                                 " alerts after the bound were dropped"});
  EXPECT_EQ(w.HistoryStartId, "r");
  EXPECT_EQ(w.HistoryMode, hmHistoryRequested);
}

// A lost history listen is opened again by the window's registration on the next session;
// a run lost with its session is sent again, with a new listen, after the next alert reply.
TEST_F(StreamTest, LostListensAreOpenedAgainOnTheNextSession) {
  TTestWindow& window = LoggedInWindow();
  TAlertWindowConnection& w = *window.Connection;
  std::vector<TBacktallyInfo> runs;
  ASSERT_TRUE(StartHistoryAndRun(window, runs));
  ASSERT_TRUE(WaitForHeld("backtally_new_request", 1));
  ASSERT_EQ(runs.size(), 1u);

  ASSERT_TRUE(LoseSession());
  heldPolls.clear();
  EXPECT_EQ(TConnectionTestAccess::HistoryListenId(*connection), 0);
  EXPECT_EQ(TConnectionTestAccess::BacktallyListenId(*connection), 0);
  EXPECT_EQ(w.BacktallyInfo.State, TBacktallyState::Resend);
  EXPECT_TRUE(TConnectionTestAccess::BacktallyResend(*connection));

  ASSERT_TRUE(WaitForHeld("set_config_info", 2));
  AnswerRegistration();
  ASSERT_TRUE(WaitForHeld("history_listen", 2));
  EXPECT_EQ(held["history_listen"][1].first, server.LastConnection());
  Send("history_listen", Event(w.WindowId, "alerts", "<A/>") + Event(w.WindowId, "finished"));
  EXPECT_EQ(w.HistoryMode, hmHistoryFinished);

  ASSERT_TRUE(AnswerPoll("<R/>"));
  ASSERT_TRUE(WaitForHeld("backtally_new_request", 2));
  ASSERT_TRUE(WaitForHeld("backtally_listen", 2));
  EXPECT_EQ(held["backtally_new_request"][1].second.Pairs, held["backtally_new_request"][0].second.Pairs);
  EXPECT_EQ(w.BacktallyInfo.State, TBacktallyState::Running);
  EXPECT_FALSE(TConnectionTestAccess::BacktallyResend(*connection));
  EXPECT_EQ(runs.back().State, TBacktallyState::Running);
  EXPECT_EQ(runs.back().Progress, "Backtally Started");
}

// A listen sent on a session that has closed fails at once: no id is kept, a run is
// marked to be sent again, and both are opened again on the next session.
TEST_F(StreamTest, AListenOnAClosedSessionFailsAtOnce) {
  TTestWindow& window = LoggedInWindow();
  TAlertWindowConnection& w = *window.Connection;
  ASSERT_TRUE(WaitForHeld("set_config_info", 1));
  server.LastConnection()->Close();
  ASSERT_TRUE(WaitUntil([&] { return connection->Session()->State() == TSessionState::Closed; }));
  heldPolls.clear();

  w.RequestHistory();
  test_support::ProcessPostedEvents();
  EXPECT_EQ(TConnectionTestAccess::HistoryListenId(*connection), 0);
  std::vector<TBacktallyInfo> runs;
  RecordRuns(w, runs);
  EXPECT_EQ(TConnectionTestAccess::BacktallyListenId(*connection), 0);
  EXPECT_EQ(w.BacktallyInfo.State, TBacktallyState::Resend);
  EXPECT_TRUE(TConnectionTestAccess::BacktallyResend(*connection));
  EXPECT_EQ(Held("history_listen") + Held("backtally_listen"), 0u);

  TConnectionTestAccess::CheckSession(*connection);
  ASSERT_TRUE(WaitForHeld("history_listen", 1));
  ASSERT_TRUE(AnswerPoll("<R/>"));
  ASSERT_TRUE(WaitForHeld("backtally_listen", 1));
  ASSERT_TRUE(WaitForHeld("backtally_new_request", 1));
  EXPECT_EQ(w.BacktallyInfo.State, TBacktallyState::Running);
}

// What each backtally event does to the run and its receiver.
TEST_F(StreamTest, BacktallyEventsUpdateTheRunAndNotifyItsReceiver) {
  TTestWindow& window = AddWindow();
  TTestWindow& other = AddWindow();
  TAlertWindowConnection& w = *window.Connection;
  std::vector<TBacktallyInfo> runs;
  RecordRuns(w, runs);
  ASSERT_TRUE(WaitForHeld("backtally_listen", 1));
  const std::string id = w.WindowId;
  const struct {
    const char* what;
    std::string children;
    size_t calls;  // notifications so far
    TBacktallyState state;
    const char* progress;
    const char* lastResult;  // of the newest notification
  } steps[] = {
      {"progress", Event(id, "progress", "10%"), 2, TBacktallyState::Running, "10%", ""},
      {"debug: passed on once", Event(id, "debug", "why"), 3, TBacktallyState::Running, "10%", "why"},
      {"other windows and types", Event(other.Connection->WindowId, "progress", "x") + Event(id, "other", "y") +
                                      Event(id + "0", "progress", "z"),
       3, TBacktallyState::Running, "10%", "why"},
      {"finished", Event(id, "progress", "99%") + Event(id, "finished"), 5, TBacktallyState::Finished, "99%", ""},
      {"progress after finished", Event(id, "progress", "late"), 5, TBacktallyState::Finished, "late", ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Send("backtally_listen", step.children);
    ASSERT_EQ(runs.size(), step.calls);
    EXPECT_EQ(runs.back().Result, step.lastResult);
    EXPECT_EQ(w.BacktallyInfo.State, step.state);
    EXPECT_EQ(w.BacktallyInfo.Progress, step.progress);
    EXPECT_EQ(w.BacktallyInfo.Result, "");
  }
  EXPECT_TRUE(w.BacktallyRequest.empty());
  EXPECT_FALSE(w.OnBacktally);
  EXPECT_TRUE(Failures().empty());
}

// Replies without a top element change and report nothing; unreadable ones are reported
// with the reader's own text, and the children before the fault stay handled.
TEST_F(StreamTest, UnreadableListenRepliesAreReportedByTheirReader) {
  TTestWindow& window = AddWindow();
  TAlertWindowConnection& w = *window.Connection;
  std::vector<TBacktallyInfo> runs;
  ASSERT_TRUE(StartHistoryAndRun(window, runs));
  const std::string id = w.WindowId;

  ReplyTo("history_listen", "");
  ReplyTo("backtally_listen", "  ");
  EXPECT_TRUE(Failures().empty());
  EXPECT_TRUE(window.Batches.empty());
  EXPECT_EQ(runs.size(), 1u);

  ReplyTo("backtally_listen", "<L>" + Event(id, "progress", "5%") + "<E>");
  ReplyTo("history_listen", "<L>" + Event(id, "alerts", "<A/>", "r") + Event(id, "alerts", "<A QUALITY=\"x\"/>") +
                                Event(id, "finished") + "</L>");
  ASSERT_EQ(Failures().size(), 2u);
  EXPECT_EQ(Failures()[0].rfind("Exception in BacktallyData:  EXmlException, ", 0), 0u) << Failures()[0];
  EXPECT_EQ(Failures()[1].rfind("Exception in ReceiveHistoryData:  EConvertError, ", 0), 0u) << Failures()[1];
  EXPECT_EQ(runs.size(), 1u);  // the whole reply was unreadable
  ASSERT_EQ(window.Batches.size(), 1u);
  EXPECT_EQ(w.HistoryMode, hmHistoryRequested);
}

}  // namespace
