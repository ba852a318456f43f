// The shared history listen: one per session, events matched to windows exactly.
#include "AlertDataFixture.h"

namespace {

using test_support::WaitUntil;

class HistoryStreamTest : public AlertDataFixture {};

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

}  // namespace
