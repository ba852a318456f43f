// The simulated server's history: the made-up history of a request cut into batches with
// their restart ids, and the answer's way to the client's history listen.
#include <gtest/gtest.h>

#include <memory>
#include <QXmlStreamReader>

#include "AlertService.h"
#include "HistoryService.h"
#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

using sim_test::Request;
using sim_test::TTestClient;

// One child of a history reply.
struct TEvent {
  std::string Window;
  std::string Type;
  // Empty both when the attribute is empty and when it is absent, since the parser reads a missing
  // attribute as empty text.
  std::string Restart;
  // In document order, which the comparisons rely on: newest alert first.
  std::vector<int64_t> Ids;
  bool operator==(const TEvent&) const = default;
};

// Tracks the nesting depth instead of element names: the root is depth 1, each event depth 2, and
// each alert inside an event depth 3. An end tag lowers the depth, so siblings meet the same
// depth. Malformed XML fails the test but still returns the events read so far.
std::vector<TEvent> Events(const std::string& body) {
  std::vector<TEvent> events;
  QXmlStreamReader xml(QByteArray::fromStdString(body));
  int depth = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) --depth;
    if (token != QXmlStreamReader::StartElement) continue;
    ++depth;
    const auto value = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString().toStdString(); };
    if (depth == 2) events.push_back({value("WINDOW"), value("TYPE"), value("RESTART"), {}});
    // A depth 3 element lies inside a depth 2 one, so `events` already holds its parent here. A
    // missing or non-numeric `ID` makes `stoll` throw.
    if (depth == 3) events.back().Ids.push_back(std::stoll(value("ID")));
  }
  EXPECT_FALSE(xml.hasError()) << body;
  return events;
}

// Joining the replies hides where one body ends and the next begins, which is why the number of
// replies is checked separately.
std::vector<TEvent> AllEvents(const std::vector<std::string>& replies) {
  std::vector<TEvent> all;
  for (const std::string& body : replies)
    for (TEvent& event : Events(body)) all.push_back(std::move(event));
  return all;
}

// Counts down and includes both ends: `Ids(100, 96)` gives 100, 99, 98, 97, 96. It is empty when
// `from` is below `to`.
std::vector<int64_t> Ids(int64_t from, int64_t to) {
  std::vector<int64_t> ids;
  for (int64_t id = from; id >= to; --id) ids.push_back(id);
  return ids;
}

// The window is fixed to `W`, so each ask in the cases must name that window too.
TEvent Alerts(std::vector<int64_t> ids, const std::string& restart) { return {"W", "alerts", restart, std::move(ids)}; }
const TEvent kFinished{"W", "finished", "", {}};

struct TAnswerCase {
  const char* Name;
  // Written in the cases as window, maximum count, start id, start time and end time, with the
  // times in seconds.
  THistoryAsk Ask;
  int BatchSize;
  // Counts reply bodies, not events: a single body can hold both the alerts and the `finished`
  // event.
  size_t Replies;
  std::vector<TEvent> Expected;
};

// Spacing 60 s: the alert at 6000 s has id 100.
TEST(HistoryServiceAnswer, CutsTheRangeByCountTimeAndBatch) {
  // A restart id is exclusive: the next request continues below it. Five alerts from 100 end at
  // 96, and with older ones left the restart id is 96. With an end time of 5760 s, which is 96 *
  // 60, the same five exhaust the range and the restart id is empty. In the batch case 5700 s is
  // id 95, so six alerts go out in pairs. A count of 0 yields 101, so that a continuation would
  // still begin with 100.
  const TAnswerCase cases[] = {
      {"count cuts the range: more", {"W", 5, "", 6000, 0}, 100, 1, {Alerts(Ids(100, 96), "96"), kFinished}},
      {"end time reached exactly: no more", {"W", 5, "", 6000, 5760}, 100, 1, {Alerts(Ids(100, 96), ""), kFinished}},
      {"batches, end time first",
       {"W", 1000, "", 6000, 5700},
       2,
       3,
       {Alerts({100, 99}, "99"), Alerts({98, 97}, "97"), Alerts({96, 95}, ""), kFinished}},
      {"continues before the start id", {"W", 3, "50", 0, 0}, 100, 1, {Alerts({49, 48, 47}, "47"), kFinished}},
      {"no count takes none, more stays", {"W", 0, "", 6000, 0}, 100, 1, {Alerts({}, "101"), kFinished}},
      {"end after start: nothing", {"W", 10, "", 6000, 9000}, 100, 1, {Alerts({}, ""), kFinished}},
      {"a start id of 1 has nothing before it", {"W", 10, "1", 0, 0}, 100, 1, {Alerts({}, ""), kFinished}},
  };
  for (const TAnswerCase& c : cases) {
    // A fresh server and service for each case keep the cases independent. The server never
    // listens, because `Answer` is called directly.
    TSimServer server;
    THistoryServiceOptions options;
    options.BatchSize = c.BatchSize;
    THistoryService service(server, options);
    const std::vector<std::string> replies = service.Answer(c.Ask);
    EXPECT_EQ(replies.size(), c.Replies) << c.Name;
    EXPECT_EQ(AllEvents(replies), c.Expected) << c.Name;
  }
}

// Start 0 means the service's now.
TEST(HistoryServiceAnswer, StartsAtNowWithoutStartTimeOrId) {
  TSimServer server;
  THistoryServiceOptions options;
  // The clock is in milliseconds. 6059 s lies 59 s past the alert at 6000 s and before the one at
  // 6060 s, so the newest alert is still 100.
  options.Clock = [] { return int64_t{6059} * 1000; };
  THistoryService service(server, options);
  EXPECT_EQ(AllEvents(service.Answer({"W", 2, "", 0, 0})),
            (std::vector<TEvent>{Alerts({100, 99}, "99"), kFinished}));
}

class HistoryServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    alerts = InstallAlertService(server);
    history = InstallHistoryService(server);
  }

  // Without `history` this is a live registration. With it, the request asks for three alerts
  // before id 50, so its answer holds 49, 48 and 47.
  static std::string Register(int32_t id, const std::string& window, bool history) {
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"command", "set_config_info"}, {"window_id", window}, {"long_form", "O=1&WN=Test"}};
    if (history)
      pairs.insert(pairs.end(), {{"long_history", "1"},
                                 {"long_history_max_count", "3"},
                                 {"long_history_start_id", "50"},
                                 {"long_history_start_time", "0"},
                                 {"long_history_end_time", "0"}});
    return Request(id, pairs);
  }

  // The events that reached the listen with `id`.
  static std::vector<TEvent> ListenEvents(TTestClient& client, int32_t id) {
    std::vector<TEvent> events;
    for (const sim_test::TFrame& frame : client.ReceivedFrames())
      if (frame.Id == id)
        for (TEvent& event : Events(frame.Body)) events.push_back(std::move(event));
    return events;
  }

  // Declared before the services, so it is destroyed after them.
  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  std::unique_ptr<THistoryService> history;
};

// A registration that comes before the listen is answered when the listen arrives, with
// the window id exactly as the client wrote it.
TEST_F(HistoryServiceTest, AnswersOnTheListenWhenItArrives) {
  TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  // The registration uses id 6 and the listen id 5, so the frames of the two can be told apart.
  client.SendSession(Register(6, "00000Ab1", true));
  ASSERT_TRUE(client.WaitForFrames(1));  // the registration's own reply
  ASSERT_EQ(history->Asks().size(), 1u);
  EXPECT_EQ(history->Asks()[0].StartId, "50");
  EXPECT_EQ(history->Asks()[0].MaxCount, 3);
  client.SendRaw(client.Compress(Request(5, {{"command", "history_listen"}})));
  // Two events make a complete answer here: the alerts and `finished`.
  ASSERT_TRUE(test_support::WaitUntil([&] { return ListenEvents(client, 5).size() >= 2; }));
  EXPECT_EQ(ListenEvents(client, 5), (std::vector<TEvent>{{"00000Ab1", "alerts", "47", {49, 48, 47}},
                                                         {"00000Ab1", "finished", "", {}}}));
}

// A live registration of the same window drops the answer that waits for the listen; a
// history registration after the listen is answered at once.
TEST_F(HistoryServiceTest, LiveRegistrationDropsAWaitingAnswer) {
  TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  // One piece fixes the order: W1's history waits, W1's live registration drops it, the listen
  // arrives, and W2's history is then answered directly.
  client.SendSession(Register(6, "W1", true) + Register(7, "W1", false) + Request(5, {{"command", "history_listen"}}) +
                     Register(8, "W2", true));
  ASSERT_TRUE(test_support::WaitUntil([&] { return ListenEvents(client, 5).size() >= 2; }));
  // The wait above ends as soon as two events are in. The extra time lets a wrongly kept answer
  // for W1 show up, which the exact count below would catch.
  test_support::RunEventLoopFor(50);
  const std::vector<TEvent> events = ListenEvents(client, 5);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Window, "W2");
}

}  // namespace
