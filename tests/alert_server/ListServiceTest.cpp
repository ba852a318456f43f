// The simulated server's symbol lists: kept per user, changed by "update_list" and
// "delete_all_lists", reported by "get_list_of_lists", driven over TCP by the bare client.
#include <gtest/gtest.h>

#include <memory>

#include "ListService.h"
#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

using sim_test::Request;
using sim_test::TTestClient;

std::string Login(int32_t id, const std::string& user) {
  return Request(id, {{"command", "login"}, {"username", user}, {"password", "pw"}});
}

// The command is appended after the caller's pairs, so it is the last pair of the request.
std::string Update(int32_t id, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, std::string>> all = pairs;
  all.emplace_back("command", "update_list");
  return Request(id, all);
}

class ListServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    service = InstallListService(server);
  }

  // Sends `content` as one piece of a new session (or of `client`'s) and returns the
  // body of the reply to `id`.
  std::string Exchange(TTestClient& client, const std::string& content, int32_t id, bool first) {
    // The first piece has to open the session; later pieces only continue the client's compressed
    // stream.
    if (first)
      client.SendSession(content);
    else
      client.SendRaw(client.Compress(content));
    // Searches all frames received so far, so `id` must not have been used before on this client:
    // an earlier reply with the same id would end the wait at once and be returned as the new one.
    std::string body;
    const bool found = test_support::WaitUntil([&] {
      for (const sim_test::TFrame& frame : client.ReceivedFrames())
        if (frame.Id == id) body = frame.Body;
      return !body.empty();
    });
    // A non-fatal check, because the fatal `ASSERT` macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(found) << "no reply to " << id;
    return body;
  }

  // Declared before `service`, so it outlives it on destruction.
  TSimServer server;
  std::unique_ptr<TListService> service;
};

TEST_F(ListServiceTest, UpdatesBuildTheListsOfTheLoggedInUser) {
  TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  // Only the last reply is awaited, as the requests are handled in order. List 7 is created with
  // three symbols, renamed and loses `IBM`; list 3 is created and deleted again.
  Exchange(client,
           Login(1, "ann") + Update(2, {{"id", "7"}, {"name", "Tech"}, {"add", "msft\nAAPL\n\nIBM\n"}}) +
               Update(3, {{"id", "7"}, {"name", "Tech 2"}, {"delete", "IBM\n"}}) +
               Update(4, {{"id", "3"}, {"name", "Gone"}, {"add", "X\n"}}) +
               Update(5, {{"id", "3"}, {"name", "Gone"}, {"delete_list", "1"}}),
           5, true);
  const std::string symbols =
      Exchange(client, Update(6, {{"id", "7"}, {"name", "Tech 2"}, {"request_list", "1"}}), 6, false);
  // The lower-case `msft` comes back in capitals, the blank line added no symbol, and the symbols
  // are sorted rather than in the order they were added.
  EXPECT_EQ(symbols, "<API><SYMBOLS><SYMBOL NAME=\"AAPL\"/><SYMBOL NAME=\"MSFT\"/></SYMBOLS></API>");
  const std::string lists = Exchange(client, Request(8, {{"command", "get_list_of_lists"}}), 8, false);
  EXPECT_EQ(lists, "<API><LISTS><LIST ID=\"7\" NAME=\"Tech 2\"/></LISTS></API>");

  // `delete_all` empties the list before `add` fills it, so only `Q` remains, and the new name is
  // taken in the same request.
  const std::string replaced = Exchange(
      client, Update(9, {{"id", "7"}, {"name", "a<b"}, {"delete_all", "1"}, {"add", "Q\n"}, {"request_list", "1"}}), 9,
      false);
  EXPECT_EQ(replaced, "<API><SYMBOLS><SYMBOL NAME=\"Q\"/></SYMBOLS></API>");
  // The name is stored as sent; the escaping seen in the reply below happens only when the XML is
  // written.
  EXPECT_EQ(service->ListsOf("ann").at(7).Name, "a<b");
  EXPECT_EQ(Exchange(client, Request(10, {{"command", "get_list_of_lists"}}), 10, false),
            "<API><LISTS><LIST ID=\"7\" NAME=\"a&lt;b\"/></LISTS></API>");
}

// Each user sees only their own lists; deleting all lists touches only the caller's.
TEST_F(ListServiceTest, ListsAreKeptPerUser) {
  // Seeds the lists directly, without a login. List 20 has neither name nor symbols and must still
  // be reported.
  service->SetLists("bob", {{1, {"Bob's", {"A"}}}, {20, {"", {}}}});
  service->SetLists("ann", {{5, {"Ann's", {}}}});
  TTestClient bob(server.Port());
  TTestClient ann(server.Port());
  EXPECT_EQ(Exchange(bob, Login(1, "bob") + Request(2, {{"command", "get_list_of_lists"}}), 2, true),
            "<API><LISTS><LIST ID=\"1\" NAME=\"Bob's\"/><LIST ID=\"20\" NAME=\"\"/></LISTS></API>");
  EXPECT_EQ(service->ListsOf("bob").size(), 2u);
  // Waiting for the reply ensures the deletion is done before the service is read directly.
  Exchange(ann, Login(1, "ann") + Request(2, {{"command", "delete_all_lists"}}), 2, true);
  EXPECT_TRUE(service->ListsOf("ann").empty());
  EXPECT_EQ(service->ListsOf("bob").size(), 2u);
  // `ann` connected after `bob`, so hers is the last connection.
  EXPECT_EQ(service->UserOf(*server.Connections().back()), "ann");
}

// Without a login, or with a bad list id, nothing changes; every request is answered.
TEST_F(ListServiceTest, RequestsWithoutLoginOrWithBadIdsChangeNothing) {
  TTestClient client(server.Port());
  EXPECT_EQ(Exchange(client, Update(1, {{"id", "4"}, {"name", "N"}, {"add", "A\n"}}), 1, true),
            "<API><STATUS RESULT=\"NOT LOGGED IN\"/></API>");
  // Without a login this request gets an empty set of lists, not the error status an update gets.
  EXPECT_EQ(Exchange(client, Request(2, {{"command", "get_list_of_lists"}}), 2, false), "<API><LISTS></LISTS></API>");
  int32_t requestId = 10;
  // Logs in on the connection that was refused before, so the rejections below come from the ids
  // alone.
  Exchange(client, Login(3, "cy") + Request(4, {{"command", "get_list_of_lists"}}), 4, false);
  // Zero, negative, not a number, empty, too large for 32 bits, and a digit followed by a space:
  // the id must be a plain positive number.
  for (const char* id : {"0", "-3", "x", "", "99999999999", "4 "}) {
    // `Exchange` needs an id not yet answered on this client, or it would return an earlier reply.
    ++requestId;
    EXPECT_EQ(Exchange(client, Update(requestId, {{"id", id}, {"name", "N"}, {"add", "A\n"}}), requestId, false),
              "<API><STATUS RESULT=\"BAD ID\"/></API>")
        << id;
  }
  EXPECT_TRUE(service->ListsOf("cy").empty());
}

}  // namespace
