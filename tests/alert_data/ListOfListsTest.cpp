// The list of lists: one request serves every waiting subscriber; failed, unreadable and
// stale replies are asked for again after a delay growing from 1 s to 10 s.
#include <QTimer>

#include "AlertDataFixture.h"
#include "alert_data/ListOfListsReal.h"

namespace {

using test_support::WaitUntil;

std::vector<std::pair<int32_t, std::string>> Entries(const TLists& lists) {
  std::vector<std::pair<int32_t, std::string>> entries;
  for (const TListEntry& entry : lists) entries.emplace_back(entry.Id, entry.Name);
  return entries;
}

TEST(ReadListOfLists, ReadsEveryChildOfLists) {
  const struct {
    const char* body;
    std::vector<std::pair<int32_t, std::string>> expected;
  } cases[] = {
      {"<API><LISTS/></API>", {}},
      {"<API/>", {}},
      {"<API><OTHER/></API>", {}},
      {"<API><LISTS><LIST ID=\"3\" NAME=\"Tech\"/><ANY ID=\"-12\"/></LISTS></API>", {{3, "Tech"}, {-12, ""}}},
      {"<API><LISTS><L ID=\" 7 \" NAME=\"a &amp; b\"/><L ID=\"+2147483647\" NAME=\"\"/></LISTS></API>",
       {{7, "a & b"}, {2147483647, ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Entries(ReadListOfLists(c.body)), c.expected) << c.body;
}

TEST(ReadListOfLists, RejectsTheWholeReplyForOneBadId) {
  const struct {
    const char* body;
    bool xmlError;
  } cases[] = {
      {"<API><LISTS><L ID=\"1\"/><L ID=\"x\"/></LISTS></API>", false},
      {"<API><LISTS><L ID=\"1\"/><L NAME=\"no id\"/></LISTS></API>", false},
      {"<API><LISTS><L ID=\"\"/></LISTS></API>", false},
      {"<API><LISTS><L ID=\"2147483648\"/></LISTS></API>", false},
      {"<API><LISTS><L ID=\"1.5\"/></LISTS></API>", false},
      {"<API><LISTS><L ID=\"0x10\"/></LISTS></API>", false},
      {"<API><LISTS>", true},
      {"<API></LISTS>", true},
  };
  for (const auto& c : cases) {
    if (c.xmlError)
      EXPECT_THROW(ReadListOfLists(c.body), EXmlException) << c.body;
    else
      EXPECT_THROW(ReadListOfLists(c.body), EConvertError) << c.body;
  }
}

// A subscriber that records each delivery.
struct TTestSubscriber {
  TListOfListsReal Real;
  std::vector<TLists> Deliveries;
  TTestSubscriber() {
    Real.OnListsReady = [this] { Deliveries.push_back(Real.Lists); };
  }
};

class ListOfListsTest : public AlertDataFixture {
protected:
  void SetUp() override {
    AlertDataFixture::SetUp();
    server.SetHandler("get_list_of_lists", [this](TSimConnection& c, const TSimRequest& r) {
      held.push_back({QPointer<TSimConnection>(&c), r.Id});
    });
  }
  void TearDown() override {
    subscribers.clear();
    StopListOfListsUnit();
    AlertDataFixture::TearDown();
  }

  TTestSubscriber& Subscribe() {
    subscribers.push_back(std::make_unique<TTestSubscriber>());
    return *subscribers.back();
  }
  bool WaitForRequests(size_t count) {
    return WaitUntil([&] { return static_cast<size_t>(CountAll("get_list_of_lists")) >= count; });
  }
  int CountAll(const std::string& command) const {
    return static_cast<int>(test_support::RequestsOf(server, command).size());
  }
  void Answer(const std::string& body) {
    ASSERT_FALSE(held.empty());
    auto [c, id] = held.front();
    held.erase(held.begin());
    ASSERT_TRUE(c);
    c->Reply(id, body);
  }
  TListMaster& Master() { return *TListMaster::GetInstance(); }

  std::vector<std::unique_ptr<TTestSubscriber>> subscribers;
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> held;
};

// Without a user name the subscriber has its empty list inside its own construction, before
// its owner set OnListsReady; a later request delivers again and calls it.
TEST_F(ListOfListsTest, WithoutAUserNameAnEmptyListArrivesAtOnce) {
  TTestSubscriber& subscriber = Subscribe();
  EXPECT_FALSE(subscriber.Real.Waiting);
  EXPECT_TRUE(subscriber.Deliveries.empty());
  subscriber.Real.Request();
  ASSERT_EQ(subscriber.Deliveries.size(), 1u);
  EXPECT_TRUE(subscriber.Deliveries[0].empty());
  EXPECT_FALSE(subscriber.Real.Waiting);
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(CountAll("get_list_of_lists"), 0);
}

// Two waiting subscribers are served by one request, in registration order; one that does
// not wait keeps its list.
TEST_F(ListOfListsTest, OneReplyServesEveryWaitingSubscriberInOrder) {
  LogIn();
  TTestSubscriber& idle = Subscribe();
  ASSERT_TRUE(WaitForRequests(1));
  Answer("<API><LISTS><LIST ID=\"1\" NAME=\"Old\"/></LISTS></API>");
  ASSERT_TRUE(WaitUntil([&] { return !idle.Real.Waiting; }));
  EXPECT_EQ(idle.Deliveries.size(), 1u);
  EXPECT_EQ(Entries(idle.Real.Lists), (std::vector<std::pair<int32_t, std::string>>{{1, "Old"}}));

  std::vector<int> order;
  TTestSubscriber& first = Subscribe();
  TTestSubscriber& second = Subscribe();
  first.Real.OnListsReady = [&] { order.push_back(1); };
  second.Real.OnListsReady = [&] { order.push_back(2); };
  ASSERT_TRUE(WaitForRequests(2));
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(CountAll("get_list_of_lists"), 2);
  Answer("<API><LISTS><LIST ID=\"4\" NAME=\"A\"/><LIST ID=\"9\"/></LISTS></API>");
  ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  const std::vector<std::pair<int32_t, std::string>> expected{{4, "A"}, {9, ""}};
  EXPECT_EQ(Entries(first.Real.Lists), expected);
  EXPECT_EQ(Entries(second.Real.Lists), expected);
  EXPECT_EQ(Entries(idle.Real.Lists), (std::vector<std::pair<int32_t, std::string>>{{1, "Old"}}));
}

// Failed replies are retried after 1, 2, 3 ... 10 s, then 10 s each; a fresh request
// starts the delay again at 1 s. A reply with a bad ID delivers nothing.
TEST_F(ListOfListsTest, RetriesGrowFromOneToTenSeconds) {
  LogIn();
  TTestSubscriber& subscriber = Subscribe();
  const int expectedSeconds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10};
  size_t requests = 1;
  for (const int seconds : expectedSeconds) {
    ASSERT_TRUE(WaitForRequests(requests));
    Answer(seconds % 2 ? "<API><LISTS><L ID=\"1\"/><L ID=\"bad\"/></LISTS></API>" : "no document <");
    ASSERT_TRUE(WaitUntil([&] { return Master().RequestId() == 0; }));
    EXPECT_TRUE(Master().RetryTimer()->isActive());
    EXPECT_TRUE(Master().RetryTimer()->isSingleShot());
    EXPECT_EQ(Master().RetryTimer()->interval(), seconds * 1000);
    Master().RetryTimer()->stop();
    Master().OnRetryTimer();
    ++requests;
  }
  EXPECT_TRUE(subscriber.Deliveries.empty());
  EXPECT_TRUE(subscriber.Real.Waiting);

  ASSERT_TRUE(WaitForRequests(requests));
  Answer("<API>");
  ASSERT_TRUE(WaitUntil([&] { return Master().RequestId() == 0; }));
  subscriber.Real.Request();  // fresh: sends at once, and its failure waits 1 s
  ASSERT_TRUE(WaitForRequests(requests + 1));
  Answer("<API>");
  ASSERT_TRUE(WaitUntil([&] { return Master().RequestId() == 0; }));
  EXPECT_EQ(Master().RetryTimer()->interval(), 1000);
}

// A due retry sends nothing once nobody waits.
TEST_F(ListOfListsTest, ARetryWithNobodyWaitingSendsNothing) {
  LogIn();
  auto subscriber = std::make_unique<TTestSubscriber>();
  ASSERT_TRUE(WaitForRequests(1));
  Answer("<API>");
  ASSERT_TRUE(WaitUntil([&] { return Master().RetryTimer()->isActive(); }));
  subscriber.reset();
  EXPECT_TRUE(Master().Subscribers().empty());
  Master().OnRetryTimer();
  EXPECT_FALSE(Master().RetryTimer()->isActive());
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(CountAll("get_list_of_lists"), 1);
  EXPECT_EQ(Master().RequestId(), 0);
}

// A request made before the host switched users is not answered for the new user: the
// reset fails it, and it is asked for again after the delay under the new login.
TEST_F(ListOfListsTest, ARequestFromBeforeAResetIsAskedForAgainUnderTheNewLogin) {
  LogIn();
  TTestSubscriber& subscriber = Subscribe();
  ASSERT_TRUE(WaitForRequests(1));
  const int64_t resets = connection->ResetCount();
  connection->SetUsername("ann");
  EXPECT_EQ(connection->ResetCount(), resets + 1);
  Answer("<API><LISTS><LIST ID=\"1\" NAME=\"joe's\"/></LISTS></API>");  // on joe's closed session
  ASSERT_TRUE(WaitUntil([&] { return Master().RetryTimer()->isActive(); }));
  test_support::RunEventLoopFor(50);
  EXPECT_TRUE(subscriber.Deliveries.empty());
  EXPECT_TRUE(subscriber.Real.Waiting);
  Master().RetryTimer()->stop();
  Master().OnRetryTimer();
  ASSERT_TRUE(WaitForRequests(2));
  const TSimConnection* second = held.front().first;
  ASSERT_NE(second, nullptr);
  ASSERT_FALSE(second->Requests().empty());
  EXPECT_EQ(second->Requests().front().Command(), "login");
  EXPECT_EQ(second->Requests().front().Value("username"), "ann");
  Answer("<API><LISTS><LIST ID=\"2\" NAME=\"ann's\"/></LISTS></API>");
  ASSERT_TRUE(WaitUntil([&] { return subscriber.Deliveries.size() == 1; }));
  EXPECT_EQ(Entries(subscriber.Deliveries[0]), (std::vector<std::pair<int32_t, std::string>>{{2, "ann's"}}));
}

// Subscribers may leave, and others join, inside a delivery.
TEST_F(ListOfListsTest, SubscribersMayGoInsideADelivery) {
  TTestSubscriber& first = Subscribe();
  auto second = std::make_unique<TTestSubscriber>();
  auto third = std::make_unique<TTestSubscriber>();
  third->Real.OnListsReady = [&] { third->Deliveries.push_back({}); };
  first.Real.OnListsReady = [&] {
    second.reset();
    first.Deliveries.push_back({});
  };
  first.Real.Waiting = second->Real.Waiting = third->Real.Waiting = true;
  Master().Deliver(TLists());
  EXPECT_EQ(first.Deliveries.size(), 1u);
  EXPECT_EQ(third->Deliveries.size(), 1u);
  EXPECT_EQ(Master().Subscribers().size(), 2u);
}

// Freeing the master cancels its outstanding request.
TEST_F(ListOfListsTest, FreeingTheMasterCancelsItsRequest) {
  LogIn();
  Subscribe();
  ASSERT_TRUE(WaitForRequests(1));
  subscribers.clear();
  StopListOfListsUnit();
  EXPECT_EQ(TListMaster::ExistingInstance(), nullptr);
  Answer("<API><LISTS/></API>");
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(TListMaster::ExistingInstance(), nullptr);
}

}  // namespace
