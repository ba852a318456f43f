// Symbol-list edits become merged "update_list" requests with retries; "delete_all_lists"
// drops pending edits and holds list updates back while it is outstanding.
#include <QTimer>

#include <set>

#include "AlertDataFixture.h"
#include "ConnectionTestAccess.h"
#include "ListService.h"
#include "alert_data/SymbolLists.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;
using TPairs = std::vector<std::pair<std::string, std::string>>;

// Messages built locally and requests that reached the server both turn into the same list of
// pairs. Their order is kept, so the expectations below check it as well.
TPairs PairsOf(const TMessageToServer& message) {
  TPairs pairs;
  for (const TMessageToServerItem& item : message) pairs.emplace_back(item.Name, item.Value);
  return pairs;
}

TPairs PairsOf(const TSimRequest& request) {
  TPairs pairs;
  for (const TSimPair& pair : request.Pairs) pairs.emplace_back(pair.Name, pair.Value);
  return pairs;
}

// Applies edits written as "+SYM" (add), "-SYM" (remove), "=A,B,A" (set all), "x" (delete).
void Apply(TListDelta& delta, const std::vector<std::string>& edits) {
  for (const std::string& edit : edits) {
    // For "x" the rest is empty. An edit must have at least one character, since substr(1) throws
    // on an empty string.
    const std::string rest = edit.substr(1);
    if (edit[0] == '+') delta.Add(rest);
    if (edit[0] == '-') delta.Remove(rest);
    if (edit[0] == 'x') delta.DeleteList();
    if (edit[0] == '=') {
      std::vector<std::string> symbols;
      // The last piece has no comma behind it, so min turns npos into the text's length and start
      // then moves past the end. For "=" alone the loop runs once, adds nothing, and SetAll gets
      // an empty list.
      for (size_t start = 0; start <= rest.size();) {
        const size_t comma = std::min(rest.find(',', start), rest.size());
        // Empty pieces, as between two commas, are skipped.
        if (comma > start) symbols.push_back(rest.substr(start, comma - start));
        start = comma + 1;
      }
      delta.SetAll(symbols);
    }
  }
}

TEST(ListDelta, EditsFoldIntoOneRequest) {
  // The last edit of a symbol wins, and case does not make a symbol different: "+ABC", "+abc"
  // sends ABC once. After a deletion or a full replacement the request carries delete_all, so
  // single deletes are left out: "=A,B", "-A" becomes delete_all and add B. A deletion with
  // nothing after it becomes delete_list.
  const struct {
    const char* what;
    std::vector<std::string> edits;
    TPairs expected;
  } cases[] = {
      {"a symbol twice, in two cases", {"+ABC", "+abc"}, {{"id", "7"}, {"name", "N"}, {"add", "ABC\n"}, {"command", "update_list"}}},
      {"add then remove", {"+ABC", "-ABC"}, {{"id", "7"}, {"name", "N"}, {"delete", "ABC\n"}, {"command", "update_list"}}},
      {"remove then add", {"-ABC", "+ABC"}, {{"id", "7"}, {"name", "N"}, {"add", "ABC\n"}, {"command", "update_list"}}},
      {"delete then add", {"x", "+ABC"},
       {{"id", "7"}, {"name", "N"}, {"delete_all", "1"}, {"add", "ABC\n"}, {"command", "update_list"}}},
      {"delete then remove", {"x", "-ABC"}, {{"id", "7"}, {"name", "N"}, {"delete_all", "1"}, {"command", "update_list"}}},
      {"delete", {"+ABC", "x"}, {{"id", "7"}, {"name", "N"}, {"delete_list", "1"}, {"command", "update_list"}}},
      {"set all with duplicates, sorted", {"-OLD", "=XYZ,abc,ABC,MSFT"},
       {{"id", "7"}, {"name", "N"}, {"delete_all", "1"}, {"add", "abc\nMSFT\nXYZ\n"}, {"command", "update_list"}}},
      {"set all empty", {"+ABC", "="}, {{"id", "7"}, {"name", "N"}, {"delete_all", "1"}, {"command", "update_list"}}},
      {"replace then remove keeps replacing", {"=A,B", "-A"},
       {{"id", "7"}, {"name", "N"}, {"delete_all", "1"}, {"add", "B\n"}, {"command", "update_list"}}},
      {"adds and deletes", {"+B", "-C", "+A"},
       {{"id", "7"}, {"name", "N"}, {"add", "A\nB\n"}, {"delete", "C\n"}, {"command", "update_list"}}},
  };
  for (const auto& c : cases) {
    TListDelta delta;
    Apply(delta, c.edits);
    // Comparing pairs in order also checks that the command comes last and that symbols are sorted
    // without regard to case, each followed by a line break.
    EXPECT_EQ(PairsOf(MakeUpdateListRequest(7, "N", delta)), c.expected) << c.what;
  }
}

TEST(ListDelta, AnEmptyNameAndAnEmptyDeltaStillSendIdAndName) {
  TListDelta delta;
  EXPECT_EQ(PairsOf(MakeUpdateListRequest(12, "", delta)),
            (TPairs{{"id", "12"}, {"name", ""}, {"command", "update_list"}}));
  // The flag alone adds request_list; no edit is needed for it.
  delta.RequestList = true;
  EXPECT_EQ(PairsOf(MakeUpdateListRequest(12, "", delta)),
            (TPairs{{"id", "12"}, {"name", ""}, {"request_list", "1"}, {"command", "update_list"}}));
}

TEST(ListDelta, MergingReplaysIncrementalEditsAndLetsReplacementsWin) {
  // Pending edits are newer than those in flight. "+A", "-B" followed by "-A", "+B", "+C" gives
  // add B and C, delete A. A pending replacement or deletion makes the older edits pointless, so
  // they vanish from the result.
  const struct {
    const char* what;
    std::vector<std::string> inFlight;
    std::vector<std::string> pending;
    TPairs expected;
  } cases[] = {
      {"incremental on incremental", {"+A", "-B"}, {"-A", "+B", "+C"},
       {{"id", "1"}, {"name", ""}, {"add", "B\nC\n"}, {"delete", "A\n"}, {"command", "update_list"}}},
      {"incremental on a deletion recreates", {"x"}, {"+A"},
       {{"id", "1"}, {"name", ""}, {"delete_all", "1"}, {"add", "A\n"}, {"command", "update_list"}}},
      {"replacement supersedes", {"+A", "-B"}, {"=C"},
       {{"id", "1"}, {"name", ""}, {"delete_all", "1"}, {"add", "C\n"}, {"command", "update_list"}}},
      {"deletion supersedes", {"=A,B"}, {"x"}, {{"id", "1"}, {"name", ""}, {"delete_list", "1"}, {"command", "update_list"}}},
  };
  for (const auto& c : cases) {
    auto inFlight = std::make_unique<TListDelta>();
    auto pending = std::make_unique<TListDelta>();
    Apply(*inFlight, c.inFlight);
    Apply(*pending, c.pending);
    MergeListDelta(pending, inFlight);
    // The merge uses up the pending edits and leaves the result in the second argument, ready to
    // be sent again.
    EXPECT_EQ(pending, nullptr) << c.what;
    ASSERT_NE(inFlight, nullptr) << c.what;
    EXPECT_EQ(PairsOf(MakeUpdateListRequest(1, "", *inFlight)), c.expected) << c.what;
  }
}

TEST(ListDelta, MergingCarriesTheRequestForTheList) {
  // A replacement discards the older edits but must not discard the older request for the list, so
  // both kinds are tried.
  for (const bool replacing : {false, true}) {
    auto inFlight = std::make_unique<TListDelta>();
    inFlight->RequestList = true;
    auto pending = std::make_unique<TListDelta>();
    if (replacing) pending->SetAll({"A"});
    MergeListDelta(pending, inFlight);
    EXPECT_TRUE(inFlight->RequestList) << replacing;
  }
  // With nothing in flight the pending edits simply become what is to be sent, including their
  // flag.
  std::unique_ptr<TListDelta> none;
  auto pending = std::make_unique<TListDelta>();
  pending->RequestList = true;
  MergeListDelta(pending, none);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->RequestList);
}

class SymbolListsTest : public AlertDataFixture {
protected:
  // The base set-up runs first because the handlers below need its server. Both commands are only
  // recorded, so each test decides when and how they are answered.
  void SetUp() override {
    AlertDataFixture::SetUp();
    StartSymbolLists();
    // Without this the real timer could tick in the middle of a test and upset the counted ticks;
    // ListTimerTick is called by hand instead.
    ListTimer()->stop();
    server.SetHandler("update_list", [this](TSimConnection& c, const TSimRequest& r) {
      held.push_back({QPointer<TSimConnection>(&c), r});
    });
    server.SetHandler("delete_all_lists", [this](TSimConnection& c, const TSimRequest& r) {
      held.push_back({QPointer<TSimConnection>(&c), r});
    });
  }
  // The reverse of SetUp: the symbol lists stop before the fixture they run on is taken down.
  void TearDown() override {
    StopSymbolLists();
    AlertDataFixture::TearDown();
  }

  // The requests of `command` that reached the server so far, oldest first.
  std::vector<TSimRequest> Arrived(const std::string& command) const {
    return test_support::RequestsOf(server, command);
  }
  bool WaitForArrived(const std::string& command, size_t count) {
    // Accepts more than the awaited count, so tests that care about a surplus compare the exact
    // size afterwards.
    return WaitUntil([&] { return Arrived(command).size() >= count; });
  }
  // Answers the oldest held request.
  void Answer(const std::string& body) {
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_FALSE(held.empty());
    auto [c, r] = held.front();
    // The entry is removed before replying, so the next call answers the next oldest request.
    held.erase(held.begin());
    // The pointer is null when the connection object has been deleted since the request came in.
    ASSERT_TRUE(c);
    c->Reply(r.Id, body);
  }
  // Lets everything in flight arrive and every reply be handled.
  void Settle() { test_support::RunEventLoopFor(100); }

  // Both commands share this one queue in order of arrival, so a test must know which of them is
  // at the front.
  std::vector<std::pair<QPointer<TSimConnection>, TSimRequest>> held;
};

// A good reply sends the edits made meanwhile at once, together in one request.
TEST_F(SymbolListsTest, EditsMadeWhileInFlightLeaveTogetherAfterTheGoodReply) {
  LogIn();
  TListController* list = GetListController(4);
  list->Name = "Tech";
  // With nothing in flight and no retry pending, an edit goes out by itself; no tick is needed.
  list->AddSymbol("AAPL");
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  list->AddSymbol("MSFT");
  list->RemoveSymbol("IBM");
  list->AddSymbol("GOOG");
  Settle();
  EXPECT_EQ(Arrived("update_list").size(), 1u);
  Answer("<API/>");
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  // The request lists GOOG before MSFT although it was added later, because symbols are sorted and
  // not sent in the order of editing.
  EXPECT_EQ(PairsOf(Arrived("update_list")[1]),
            (TPairs{{"id", "4"}, {"name", "Tech"}, {"add", "GOOG\nMSFT\n"}, {"delete", "IBM\n"}, {"command", "update_list"}}));
  Answer("<API/>");
  Settle();
  // A good reply leaves the controller idle: no edits kept in either place, and a request id of 0.
  EXPECT_EQ(list->InFlight(), nullptr);
  EXPECT_EQ(list->Pending(), nullptr);
  EXPECT_EQ(list->RequestId(), 0);
}

// A reply that is no XML document keeps the edits; they leave on the second tick after
// it, merged with those made meanwhile, and the fault is reported.
TEST_F(SymbolListsTest, AFailedUpdateLeavesAgainOnTheSecondTickMerged) {
  LogIn();
  TListController* list = GetListController(4);
  list->AddSymbol("AAPL");
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  // The inner element is never closed, so the reply cannot be parsed and counts as a failure.
  Answer("<API><broken></API>");
  ASSERT_TRUE(WaitUntil([&] { return list->RequestId() == 0; }));
  EXPECT_EQ(list->Countdown(), 2);
  // While the countdown runs, a new edit does not send at once as it would on an idle list; it
  // waits for the retry.
  list->AddSymbol("MSFT");
  ListTimerTick();
  Settle();
  // The first tick takes the countdown from 2 to 1, so there is still just the original request.
  EXPECT_EQ(Arrived("update_list").size(), 1u);
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  EXPECT_EQ(Arrived("update_list")[1].Value("add"), "AAPL\nMSFT\n");
  ASSERT_NE(SharedDebugWindow(), nullptr);
  // The report quotes the reply as received. It may be pending or already shown, so both texts are
  // joined for the search.
  const std::string reported = SharedDebugWindow()->PendingText() + SharedDebugWindow()->Lines().join("\n").toStdString();
  EXPECT_NE(reported.find("Location=SymbolLists, TListController.OnRequestFinished, \"<API><broken></API>\""),
            std::string::npos)
      << reported;
}

// Controllers are served in the order of the decimal text of their ids.
TEST_F(SymbolListsTest, ListTenIsWrittenBeforeListTwoAtOneTick) {
  LogIn();
  TListController* two = GetListController(2);
  TListController* ten = GetListController(10);
  two->AddSymbol("A");
  ten->AddSymbol("B");
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  // Both updates fail, so both lists have the same countdown and come due in the same tick; only
  // then does the order between them show.
  Answer("<API>");
  Answer("<API>");
  ASSERT_TRUE(WaitUntil([&] { return two->Countdown() == 2 && ten->Countdown() == 2; }));
  ListTimerTick();
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("update_list", 4));
  const std::vector<TSimRequest> updates = Arrived("update_list");
  // As text "10" sorts before "2", although list 2 was created and edited first.
  EXPECT_EQ(updates[2].Value("id"), "10");
  EXPECT_EQ(updates[3].Value("id"), "2");
}

// Without a user name due edits are dropped and nothing is sent.
TEST_F(SymbolListsTest, WithoutAUserNameEditsAreDropped) {
  TListController* list = GetListController(3);
  list->AddSymbol("A");
  list->DeleteList();
  TDeleteAllLists::GetInstance()->DeleteAllLists();
  // The edits are gone as soon as the calls return, before any tick, so a user who logs in later
  // cannot inherit them.
  EXPECT_EQ(list->Pending(), nullptr);
  EXPECT_EQ(list->InFlight(), nullptr);
  EXPECT_FALSE(TDeleteAllLists::GetInstance()->Busy());
  ListTimerTick();
  Settle();
  EXPECT_TRUE(Arrived("update_list").empty());
  EXPECT_TRUE(Arrived("delete_all_lists").empty());
}

// Deleting all lists cancels the updates in flight (their replies are ignored), drops
// their edits and holds new updates until it has been answered.
TEST_F(SymbolListsTest, DeleteAllCancelsUpdatesAndHoldsNewOnesBack) {
  LogIn();
  TListController* list = GetListController(5);
  list->AddSymbol("A");
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  list->AddSymbol("B");
  TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance();
  deleteAll->DeleteAllLists();
  // The update is cancelled within the DeleteAllLists call itself, before anything has been
  // answered.
  EXPECT_EQ(list->RequestId(), 0);
  EXPECT_EQ(list->Pending(), nullptr);
  EXPECT_EQ(list->InFlight(), nullptr);
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 1));
  // This takes the oldest held request, the update for A. The delete-all is now at the front of
  // the queue.
  Answer("<API/>");  // the cancelled update: nobody listens
  list->AddSymbol("C");
  // The tick would send the waiting edit if the outstanding delete-all did not hold it back.
  ListTimerTick();
  Settle();
  EXPECT_EQ(Arrived("update_list").size(), 1u);
  EXPECT_NE(list->Pending(), nullptr);
  Answer("<API/>");  // the delete-all
  ASSERT_TRUE(WaitUntil([&] { return !deleteAll->Busy(); }));
  // The end of the delete-all does not send the held edit by itself; the next tick does.
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  // Only C is sent. A and B were made before the deletion and are covered by it.
  EXPECT_EQ(Arrived("update_list")[1].Value("add"), "C\n");
}

// A second delete-all before the first is answered leaves right after a good answer, or
// at the next tick after a failed one; a failed one alone is sent again at the next tick.
TEST_F(SymbolListsTest, ASecondDeleteAllFollowsTheFirst) {
  LogIn();
  TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance();
  deleteAll->DeleteAllLists();
  // The second call does not send a second request now; it only notes that another is wanted.
  deleteAll->DeleteAllLists();
  EXPECT_TRUE(deleteAll->Outstanding());
  EXPECT_TRUE(deleteAll->Again());
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 1));
  Settle();
  EXPECT_EQ(Arrived("delete_all_lists").size(), 1u);
  // No tick is made here, so the second request can only be sent by the handling of this answer.
  Answer("<API/>");
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 2));

  Answer("not xml <");
  ASSERT_TRUE(WaitUntil([&] { return !deleteAll->Outstanding(); }));
  // After a failure the same flag marks the retry, which then waits for a tick.
  EXPECT_TRUE(deleteAll->Again());
  Settle();
  EXPECT_EQ(Arrived("delete_all_lists").size(), 2u);
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 3));
  Answer("<API/>");
  ASSERT_TRUE(WaitUntil([&] { return !deleteAll->Busy(); }));
  // One more tick shows that the good answer cleared the flag and that nothing is sent a fourth
  // time.
  ListTimerTick();
  Settle();
  EXPECT_EQ(Arrived("delete_all_lists").size(), 3u);
}

// A failed delete-all that waits for its retry still holds edits back: were one to leave
// now, the retried delete-all would wipe it on the server. It leaves once the retry is
// answered, after it.
TEST_F(SymbolListsTest, EditsWaitForTheRetriedDeleteAll) {
  LogIn();
  TListController* list = GetListController(6);
  TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance();
  deleteAll->DeleteAllLists();
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 1));
  Answer("not xml <");
  ASSERT_TRUE(WaitUntil([&] { return !deleteAll->Outstanding(); }));
  ASSERT_TRUE(deleteAll->Again());

  list->AddSymbol("KEPT");
  Settle();
  EXPECT_TRUE(Arrived("update_list").empty());
  ListTimerTick();  // sends the delete-all again
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 2));
  list->AddSymbol("ALSO");
  ListTimerTick();
  Settle();
  EXPECT_TRUE(Arrived("update_list").empty());

  Answer("<API/>");
  ASSERT_TRUE(WaitUntil([&] { return !deleteAll->Busy(); }));
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  EXPECT_EQ(Arrived("update_list")[0].Value("add"), "ALSO\nKEPT\n");
}

// A session that dies fails the update in flight, which is kept for its retry.
TEST_F(SymbolListsTest, AClosedSessionCountsAsAFailure) {
  LogIn();
  TListController* list = GetListController(8);
  list->AddSymbol("A");
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  held.front().first->Close();
  // Drops the request that can no longer be answered, so the queue holds only what arrives from
  // here on.
  held.clear();
  ASSERT_TRUE(WaitUntil([&] { return list->Countdown() == 2; }));
  EXPECT_EQ(list->RequestId(), 0);
  // The failed edits stay with the in-flight ones, since new edits are to be merged into them
  // before the retry.
  ASSERT_NE(list->InFlight(), nullptr);
  // The retry needs a new session, so the closed one has to go before the ticks that bring the
  // countdown to 0.
  TConnectionTestAccess::CheckSession(*connection);  // frees the closed session, as the connection's tick does
  ListTimerTick();
  ListTimerTick();
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  EXPECT_EQ(Arrived("update_list")[1].Value("add"), "A\n");
}

TEST_F(SymbolListsTest, ListIdsMustBePositive) {
  for (const int32_t id : {0, -1}) EXPECT_THROW(GetListController(id), EAssertionFailed) << id;
  // A repeated call gives the same controller, so tests may fetch it again instead of keeping the
  // pointer.
  EXPECT_EQ(GetListController(9), GetListController(9));
}

// Freeing the module cancels what waits for a reply: late replies reach nobody.
TEST_F(SymbolListsTest, ShutDownCancelsOutstandingRequests) {
  LogIn();
  GetListController(6)->AddSymbol("A");
  // This cancels the update for A, and the edit of B is then held behind the delete-all. The
  // shutdown therefore meets a cancelled request, one in flight and an unsent edit.
  TDeleteAllLists::GetInstance()->DeleteAllLists();
  GetListController(6)->AddSymbol("B");
  ASSERT_TRUE(WaitForArrived("delete_all_lists", 1));
  StopSymbolLists();
  // Every held request still connected is answered, the cancelled one too, to show that no reply
  // calls into objects already freed.
  for (auto& [c, r] : held)
    if (c) c->Reply(r.Id, "<API/>");
  held.clear();
  Settle();
  // While the module is stopped there are no controllers, and asking for one gives null instead of
  // creating it.
  EXPECT_EQ(GetListController(6), nullptr);
  // Started again so that TearDown finds the module running, as after any other test.
  StartSymbolLists();
  ListTimer()->stop();
}

}  // namespace

// Reaches what no export sets: the request for the list's symbols.
struct TListControllerTestAccess {
  // This only sets the flag on the pending edits; the tests then make an edit, which sends both in
  // one request.
  static void AskForSymbols(TListController& list) { list.EnsurePending().RequestList = true; }
};

namespace {

// The symbols a reply lists come back trimmed and upper-cased, reach the list callback
// once, and count only until the next reply.
TEST_F(SymbolListsTest, ARequestForTheListReadsTheSymbolsOfTheReply) {
  LogIn();
  std::vector<int32_t> called;
  ListSymbolsCallback = [&](int32_t id) { called.push_back(id); };
  TListController* list = GetListController(3);
  TListControllerTestAccess::AskForSymbols(*list);
  list->AddSymbol("IBM");
  ASSERT_TRUE(WaitForArrived("update_list", 1));
  EXPECT_EQ(Arrived("update_list")[0].Value("request_list"), "1");
  // The four entries cover a name with blanks in lower case, an empty name, no name at all and a
  // plain one. Only the first and the last give a symbol, and the result is sorted, so IBM comes
  // first.
  Answer("<API><SYMBOLS><S NAME=\" msft \"/><S NAME=\"\"/><S/><S NAME=\"IBM\"/></SYMBOLS></API>");
  ASSERT_TRUE(WaitUntil([&] { return list->RequestId() == 0; }));
  EXPECT_TRUE(list->SymbolsValid());
  EXPECT_EQ(list->Symbols().Items(), (std::vector<std::string>{"IBM", "MSFT"}));
  EXPECT_EQ(called, (std::vector<int32_t>{3}));

  // The flag went out with the first request and is used up, so it has to be set again for this
  // one.
  TListControllerTestAccess::AskForSymbols(*list);
  list->RemoveSymbol("IBM");
  ASSERT_TRUE(WaitForArrived("update_list", 2));
  Answer("<API/>");  // no SYMBOLS: the list is empty
  ASSERT_TRUE(WaitUntil([&] { return list->RequestId() == 0; }));
  // An asked-for list that turns out empty is still a valid answer, unlike the unasked reply
  // further down.
  EXPECT_TRUE(list->SymbolsValid());
  EXPECT_TRUE(list->Symbols().Empty());

  list->AddSymbol("T");  // not asked for: nothing read, nobody called
  ASSERT_TRUE(WaitForArrived("update_list", 3));
  EXPECT_EQ(Arrived("update_list")[2].Value("request_list"), "");
  Answer("<API><SYMBOLS><S NAME=\"X\"/></SYMBOLS></API>");
  ASSERT_TRUE(WaitUntil([&] { return list->RequestId() == 0; }));
  // The empty list read before is no longer valid either: a reply that was not asked for the list
  // ends the validity of the last one.
  EXPECT_FALSE(list->SymbolsValid());
  // One call for each of the two replies that were asked for the list, none for the third.
  EXPECT_EQ(called.size(), 2u);
}

// Against the simulated server's lists, kept per user: what joe edited or asked to delete
// never lands on the account of ann, who logs in next, whatever state it was in when the
// host switched users; ann's own edits go out at once.
class SymbolListsOfTwoUsersTest;
// The fixture is only declared above, which is enough for a function pointer that takes a
// reference to it.
struct TUserSwitchCase {
  const char* name;
  // Brings joe's edits into the state of the case; false when that failed.
  bool (*beforeSwitch)(SymbolListsOfTwoUsersTest& test);
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const TUserSwitchCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is added to the fixture because deriving from TestWithParam too would
// bring in a second Test base. The members are public because the case functions below use them
// from outside the class.
class SymbolListsOfTwoUsersTest : public AlertDataFixture, public ::testing::WithParamInterface<TUserSwitchCase> {
public:
  void SetUp() override {
    AlertDataFixture::SetUp();
    lists = InstallListService(server);
    StartSymbolLists();
    ListTimer()->stop();
  }
  void TearDown() override {
    StopSymbolLists();
    lists.reset();
    AlertDataFixture::TearDown();
  }

  // The server receives the command but keeps its answer back, so the client's request stays in
  // flight.
  void Hold(const std::string& command) { server.ReplyRules().Set(command, TSimReplyRules::EAction::Hold); }
  bool WaitForArrived(const std::string& command) {
    // There may be no connection yet, so the pointer is tested first. Only the newest connection
    // is looked at.
    return WaitUntil([&] { return server.LastConnection() && CountCommand(server.LastConnection(), command) > 0; });
  }
  // Ends joe's session from the server's side and waits until the client saw it.
  bool CloseJoesSession() {
    server.LastConnection()->Close();
    return WaitUntil([&] { return connection->Session() && connection->Session()->State() == TSessionState::Closed; });
  }
  void TickAndSettle(int ticks) {
    // The pause after each tick lets a wrongly kept request reach the server before the next tick.
    for (int i = 0; i < ticks; ++i) {
      ListTimerTick();
      test_support::RunEventLoopFor(30);
    }
  }

  std::unique_ptr<TListService> lists;
};

TEST_P(SymbolListsOfTwoUsersTest, JoesEditsAndDeletionsNeverReachAnn) {
  // Both users own a list 1, while joe's edits go to list 2. A leaked edit would therefore give
  // ann a second list, and a leaked delete-all would take away her symbol ANN.
  lists->SetLists("joe", {{1, {"Joe's", {"JOE"}}}});
  lists->SetLists("ann", {{1, {"Ann's", {"ANN"}}}});
  connection->SetUsername("joe");
  connection->SetPassword("pw");
  ASSERT_TRUE(GetParam().beforeSwitch(*this));
  connection->SetUsername("ann");
  // The holds of the case are lifted after the switch, so that ann's requests are answered
  // normally.
  server.ReplyRules().Set("update_list", TSimReplyRules::EAction::Send);
  server.ReplyRules().Set("delete_all_lists", TSimReplyRules::EAction::Send);
  TListController* annsList = GetListController(1);
  annsList->Name = "Ann's";
  annsList->AddSymbol("NEW");
  // Indexing with [1] does not throw when the list is missing, as at(1) would, so the wait can
  // simply go on.
  ASSERT_TRUE(WaitUntil([&] { return lists->ListsOf("ann")[1].Symbols.count("NEW") == 1; }));
  // A failed update is due on the second tick, so four ticks would bring out anything of joe's
  // still waiting for a retry.
  TickAndSettle(4);
  const TSimUserLists ann = lists->ListsOf("ann");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann.at(1).Name, "Ann's");
  EXPECT_EQ(ann.at(1).Symbols, (std::set<std::string>{"ANN", "NEW"}));
}

// The cases without captures convert to the plain function pointers of the struct. They run after
// joe has been set as the user and before ann is.
const TUserSwitchCase kUserSwitchCases[] = {
    {"EditInFlight",
     [](SymbolListsOfTwoUsersTest& t) {
       t.Hold("update_list");
       GetListController(2)->AddSymbol("JOE2");
       return t.WaitForArrived("update_list");
     }},
    {"EditAndSwitchInOneTurn",
     [](SymbolListsOfTwoUsersTest&) {
       // Returns without running the event loop, so the edit and the switch of users happen in the
       // same turn.
       GetListController(2)->AddSymbol("JOE2");
       return true;
     }},
    {"EditWaitingForItsRetry",
     [](SymbolListsOfTwoUsersTest& t) {
       t.Hold("update_list");
       GetListController(2)->AddSymbol("JOE2");
       // The order matters: the update must reach the server before the session is closed, and
       // only then can the failure have set the countdown.
       return t.WaitForArrived("update_list") && t.CloseJoesSession() && GetListController(2)->Countdown() == 2;
     }},
    {"EditsHeldBehindADeleteAll",
     [](SymbolListsOfTwoUsersTest& t) {
       t.Hold("delete_all_lists");
       TDeleteAllLists::GetInstance()->DeleteAllLists();
       // Only the delete-all is waited for, since this edit stays on the client until the deletion
       // has been answered.
       GetListController(2)->AddSymbol("JOE2");
       return t.WaitForArrived("delete_all_lists");
     }},
    {"DeleteAllInFlight",
     [](SymbolListsOfTwoUsersTest& t) {
       t.Hold("delete_all_lists");
       TDeleteAllLists::GetInstance()->DeleteAllLists();
       return t.WaitForArrived("delete_all_lists");
     }},
    {"DeleteAllAndSwitchInOneTurn",
     [](SymbolListsOfTwoUsersTest&) {
       TDeleteAllLists::GetInstance()->DeleteAllLists();
       return true;
     }},
    {"DeleteAllDueAgain",
     [](SymbolListsOfTwoUsersTest& t) {
       t.Hold("delete_all_lists");
       TDeleteAllLists::GetInstance()->DeleteAllLists();
       // The lost session makes the delete-all fail, which marks it to be sent again. The switch
       // has to clear that mark.
       return t.WaitForArrived("delete_all_lists") && t.CloseJoesSession() && TDeleteAllLists::GetInstance()->Again();
     }},
};

// The generator puts the case name into the test name in place of an index; such names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(UserSwitch, SymbolListsOfTwoUsersTest, ::testing::ValuesIn(kUserSwitchCases),
                         [](const ::testing::TestParamInfo<TUserSwitchCase>& info) { return info.param.name; });

}  // namespace
