// The symbol-list exports normalise their arguments into list edits that reach the
// simulated server, and hand the list of lists to the host as pairs ended by two zeros.
#include <cstddef>
#include <set>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "AlertService.h"
#include "ListService.h"
#include "SimServer.h"
#include "SimServerRequests.h"
#include "TestSupport.h"
#include "alert_data/SymbolLists.h"
#include "library/ModuleTable.h"
#include "velqor_alerts.h"

namespace {

using TPairs = std::vector<std::pair<std::string, std::string>>;
using TEntries = std::vector<std::pair<int32_t, std::string>>;

// What the list-of-lists callback saw: how often it ran and the pairs it read inside.
int gCallbacks = 0;
// These results are globals because the callback is a plain function without arguments and has no
// other place to put what it read.
TEntries gReadInside;
bool gNullNameInside = false;

// Only a pair with both id 0 and a null name ends the list. A null name beside another id is still
// an entry: it is read as an empty text and reported through nullName, so that the two cases can
// be told apart. A null buffer gives no entries.
TEntries ReadEntries(const VQ_ListPair* pairs, bool* nullName = nullptr) {
  TEntries entries;
  for (; pairs && (pairs->id != 0 || pairs->name); ++pairs) {
    if (!pairs->name && nullName) *nullName = true;
    entries.emplace_back(pairs->id, pairs->name ? pairs->name : "");
  }
  return entries;
}

void ListOfListsArrived() {
  ++gCallbacks;
  const VQ_ListPair* pairs = VQ_ReadListOfLists();
  gReadInside = ReadEntries(pairs, &gNullNameInside);
  if (pairs) {
    // One entry was stored for each pair passed, so the entry count is also the index of the end
    // pair: three lists put it at pairs[3].
    EXPECT_EQ(pairs[gReadInside.size()].name, nullptr);
  }
}

class SymbolListExportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    // Both services are in place before the library learns the address, so they can answer from
    // the first request on.
    alerts = InstallAlertService(server);
    lists = InstallListService(server);
    AllowLibraryRestart();
    VQ_SetTcpIpServerAddress(("127.0.0.1:" + std::to_string(server.Port())).c_str());
    VQ_SetListOfListsCallback(ListOfListsArrived);
    // The temporary list keeps its symbols after being sent, so each test starts by emptying it.
    VQ_ClearTempList();
    gCallbacks = 0;
    gReadInside.clear();
    gNullNameInside = false;
  }
  void TearDown() override {
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }

  // Must stay a void method, because ASSERT_TRUE leaves the function it stands in without a value.
  void LogIn(const char* user = "ann") {
    VQ_SetUsernameAndPassword(user, "pw");
    ASSERT_TRUE(test_support::WaitUntil([&] { return Count("login") > 0; }));
  }
  std::vector<TSimRequest> Arrived(const std::string& command) const {
    return test_support::RequestsOf(server, command);
  }
  size_t Count(const std::string& command) const { return Arrived(command).size(); }
  // Keeps the order of the pairs, so comparing the result also checks the order in which a request
  // carries them.
  static TPairs PairsOf(const TSimRequest& request) {
    TPairs pairs;
    for (const TSimPair& pair : request.Pairs) pairs.emplace_back(pair.Name, pair.Value);
    return pairs;
  }

  // Declared before the services, so that it is destroyed after them.
  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  std::unique_ptr<TListService> lists;
};

// Each row's calls make exactly one "update_list", shown here without its command.
TEST_F(SymbolListExportsTest, EditsReachTheServerNormalised) {
  LogIn();
  // Each row uses a list id of its own, so a name stored by one row cannot show up in another. The
  // three rows on the temporary list do depend on each other: the first fills it, the second sends
  // the same symbols again, the third clears it.
  const struct {
    const char* what;
    std::function<void()> calls;
    TPairs expected;
  } rows[] = {
      {"trimmed, upper-cased, default name", [] { VQ_AddSymbolToList(7, " abc "); },
       {{"id", "7"}, {"name", "List #7"}, {"add", "ABC\n"}}},
      {"control characters trimmed, only a-z upper-cased", [] { VQ_DeleteSymbolFromList(8, "\t\xe9q.b \n"); },
       {{"id", "8"}, {"name", "List #8"}, {"delete", "\xe9Q.B\n"}}},
      {"forced name", [] { VQ_SetListName(5, "Main", 1); }, {{"id", "5"}, {"name", "Main"}, {"delete", "~~~~~~\n"}}},
      {"stored name goes with the next edit",
       [] {
         // With 0 as last argument the name is only stored. Were it sent at once, this row would
         // make two requests instead of one.
         VQ_SetListName(6, "Six", 0);
         VQ_AddSymbolToList(6, "x");
       },
       {{"id", "6"}, {"name", "Six"}, {"add", "X\n"}}},
      {"an empty name stays empty on delete",
       [] {
         VQ_SetListName(9, "", 0);
         VQ_DeleteList(9);
       },
       {{"id", "9"}, {"name", ""}, {"delete_list", "1"}}},
      {"temporary list with a duplicate",
       [] {
         // Five calls leave two symbols: "abc" and "ABC" become the same one, the blank and the
         // null text are skipped, and "xyz" is added as "XYZ". The name goes out empty here, not
         // as "List #3".
         VQ_AddToTempList("abc");
         VQ_AddToTempList("ABC");
         VQ_AddToTempList("  ");
         VQ_AddToTempList(nullptr);
         VQ_AddToTempList("xyz");
         VQ_SendTempList(3);
       },
       {{"id", "3"}, {"name", ""}, {"delete_all", "1"}, {"add", "ABC\nXYZ\n"}}},
      {"the temporary list keeps its content", [] { VQ_SendTempList(11); },
       {{"id", "11"}, {"name", ""}, {"delete_all", "1"}, {"add", "ABC\nXYZ\n"}}},
      {"an empty temporary list empties the list",
       [] {
         VQ_ClearTempList();
         VQ_SendTempList(4);
       },
       {{"id", "4"}, {"name", ""}, {"delete_all", "1"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t before = Count("update_list");
    row.calls();
    ASSERT_TRUE(test_support::WaitUntil([&] { return Count("update_list") == before + 1; }));
    TPairs expected = row.expected;
    // The command is expected as the last pair, behind the ones written in the row.
    expected.emplace_back("command", "update_list");
    EXPECT_EQ(PairsOf(Arrived("update_list").back()), expected);
  }
  // Leaves time for a surplus request, which the total over all rows would then reveal.
  test_support::RunEventLoopFor(100);
  EXPECT_EQ(Count("update_list"), std::size(rows));
  EXPECT_EQ(lists->ListsOf("ann").at(7).Symbols, (std::set<std::string>{"ABC"}));
}

// Bad ids, null names and symbols empty after trimming create no list and send nothing.
TEST_F(SymbolListExportsTest, BadArgumentsDoNothing) {
  // Logged in first, so that a missing request is due to the arguments and not to the missing user
  // name.
  LogIn();
  VQ_AddSymbolToList(0, "ABC");
  VQ_AddSymbolToList(-4, "ABC");
  VQ_AddSymbolToList(7, "   ");
  VQ_AddSymbolToList(7, nullptr);
  VQ_DeleteSymbolFromList(0, "ABC");
  VQ_DeleteSymbolFromList(7, "\t");
  VQ_SetListName(0, "Zero", 1);
  VQ_SetListName(5, nullptr, 1);
  VQ_DeleteList(0);
  VQ_DeleteList(-1);
  // Puts a valid symbol in the temporary list, which leaves id 0 as the only reason for sending
  // nothing.
  VQ_AddToTempList("A");
  VQ_SendTempList(0);
  EXPECT_TRUE(ListControllers().empty());
  test_support::RunEventLoopFor(100);
  EXPECT_EQ(Count("update_list"), 0u);
}

TEST_F(SymbolListExportsTest, DeleteAllListsReachesTheServer) {
  lists->SetLists("ann", {{1, {"One", {"A"}}}});
  LogIn();
  VQ_DeleteAllLists();
  ASSERT_TRUE(test_support::WaitUntil([&] { return Count("delete_all_lists") == 1; }));
  ASSERT_TRUE(test_support::WaitUntil([&] { return lists->ListsOf("ann").empty(); }));
}

// Without a user name the callback runs before the request returns, with only the end pair.
TEST_F(SymbolListExportsTest, WithoutAUserNameTheEmptyListArrivesAtOnce) {
  EXPECT_EQ(VQ_ReadListOfLists(), nullptr);
  VQ_RequestListOfLists();
  EXPECT_EQ(gCallbacks, 1);
  const VQ_ListPair* pairs = VQ_ReadListOfLists();
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs[0].id, 0);
  EXPECT_EQ(pairs[0].name, nullptr);
  VQ_RequestListOfLists();
  EXPECT_EQ(gCallbacks, 2);
  VQ_SetListOfListsCallback(nullptr);
  // Without a callback the request still fills the buffer, as the last check shows.
  VQ_RequestListOfLists();
  EXPECT_EQ(gCallbacks, 2);
  EXPECT_NE(VQ_ReadListOfLists(), nullptr);
}

// The server's lists arrive in its order; an empty name is an empty text, never null; the
// buffer reads null between a request and its delivery.
TEST_F(SymbolListExportsTest, TheListOfListsArrivesAfterTheCallback) {
  lists->SetLists("ann", {{2, {"Two", {}}}, {5, {"", {}}}, {40, {"Forty", {}}}});
  LogIn();
  VQ_RequestListOfLists();
  // No event loop has run since the request, so the answer cannot have been delivered yet.
  EXPECT_EQ(gCallbacks, 0);
  EXPECT_EQ(VQ_ReadListOfLists(), nullptr);
  ASSERT_TRUE(test_support::WaitUntil([&] { return gCallbacks == 1; }));
  const TEntries expected{{2, "Two"}, {5, ""}, {40, "Forty"}};
  EXPECT_EQ(gReadInside, expected);
  EXPECT_FALSE(gNullNameInside);
  EXPECT_EQ(ReadEntries(VQ_ReadListOfLists()), expected);
  EXPECT_EQ(Count("get_list_of_lists"), 1u);
}

// Edits made through the exports show in the next list of lists.
TEST_F(SymbolListExportsTest, EditedListsShowInTheListOfLists) {
  LogIn("bo");
  VQ_SetListName(3, "Energy", 1);
  // List 12 is never given a name, so it must appear as "List #12", while list 3 keeps the name
  // sent for it.
  VQ_AddSymbolToList(12, "xom");
  ASSERT_TRUE(test_support::WaitUntil([&] { return lists->ListsOf("bo").size() == 2; }));
  VQ_RequestListOfLists();
  ASSERT_TRUE(test_support::WaitUntil([&] { return gCallbacks == 1; }));
  EXPECT_EQ(ReadEntries(VQ_ReadListOfLists()), (TEntries{{3, "Energy"}, {12, "List #12"}}));
}

// A buffer the host read stays readable until its next read, even across a new request
// and delivery.
TEST_F(SymbolListExportsTest, AReadBufferOutlivesTheNextDelivery) {
  // A name of 200 characters is too long for the inline storage of common std::string
  // implementations, so a buffer freed too early would be likely to show.
  lists->SetLists("ann", {{1, {std::string(200, 'n'), {}}}});
  LogIn();
  VQ_RequestListOfLists();
  ASSERT_TRUE(test_support::WaitUntil([&] { return gCallbacks == 1; }));
  // The callback reads the buffer itself, and that read would end the life of the one held below.
  VQ_SetListOfListsCallback(nullptr);
  const VQ_ListPair* held = VQ_ReadListOfLists();
  ASSERT_NE(held, nullptr);
  lists->SetLists("ann", {{2, {"Other", {}}}});
  for (int round = 0; round < 3; ++round) {
    VQ_RequestListOfLists();
    // The first request was counted as 1, so the rounds wait for 2, 3 and 4. The 50 ms after that
    // let the answer travel back to the library.
    ASSERT_TRUE(test_support::WaitUntil([&] { return Count("get_list_of_lists") == 2u + round; }));
    test_support::RunEventLoopFor(50);
  }
  EXPECT_EQ(held[0].id, 1);
  EXPECT_EQ(std::string(held[0].name), std::string(200, 'n'));
  EXPECT_EQ(held[1].name, nullptr);
  // Must come after the checks on the held buffer, since this read allows the library to let go of
  // it.
  EXPECT_EQ(ReadEntries(VQ_ReadListOfLists()), (TEntries{{2, "Other"}}));
}

// Fixes the layout a host in another language has to copy. With 8-byte pointers the name stands at
// offset 8 and a pair takes 16 bytes, whatever the width of the id.
TEST(SymbolListPairs, LayoutIsAnIdAndAPointer) {
  EXPECT_EQ(offsetof(VQ_ListPair, id), 0u);
  EXPECT_EQ(offsetof(VQ_ListPair, name), sizeof(void*));
  EXPECT_EQ(sizeof(VQ_ListPair), 2 * sizeof(void*));
}

}  // namespace
