// Location fetches over the session, their retries and their end, and the machine id.
#include <QTemporaryDir>
#include <fstream>

#include "AlertDataFixture.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::ProcessPostedEvents;
using test_support::WaitUntil;

class GenericNetRequestTest : public AlertDataFixture {
protected:
  // A fetch whose OnDone records its body; the fetch frees itself after it.
  TGenericNetRequest* Fetch(const std::string& location) {
    return new TGenericNetRequest(location, [this] { finished.push_back(current ? current->Body : "?"); });
  }
  std::vector<std::string> finished;
  TGenericNetRequest* current = nullptr;
  // Each test may replace the HTTP starter; the queue's comes back after it.
  const TGenericNetRequest::THttpStarter savedStarter = TGenericNetRequest::StartHttp;
  ~GenericNetRequestTest() override { TGenericNetRequest::StartHttp = savedStarter; }
};

TEST_F(GenericNetRequestTest, ServerLocationsSplitIntoDirectoryAndFile) {
  const struct {
    const char* location;
    const char* directory;
    const char* file;
  } cases[] = {{"GSM:/Misc/GeneralInfo.xml", "/Misc/", "GeneralInfo.xml"},
               {"gsm:/a/b/c.gif", "/a/b/", "c.gif"},
               {"GSM:readme", "readme", ""},
               {"GSM:/top", "/", "top"}};
  std::vector<TSimRequest> downloads;
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) {
    downloads.push_back(r);
    c.Reply(r.Id, "body of " + r.Value("file"));
  });
  for (const auto& c : cases) {
    finished.clear();
    current = Fetch(c.location);
    ASSERT_TRUE(WaitUntil([&] { return !finished.empty(); })) << c.location;
    EXPECT_EQ(finished[0], std::string("body of ") + c.file);
    EXPECT_EQ(downloads.back().Value("location"), c.directory) << c.location;
    EXPECT_EQ(downloads.back().Value("file"), c.file) << c.location;
  }
  EXPECT_EQ(TGenericNetRequest::LiveCount(), 0);
}

// A file up to the largest size is kept; a longer one finishes the fetch at once with an
// empty body (not fetched again) and is reported once with its length.
TEST_F(GenericNetRequestTest, FilesOverTheLargestSizeAreTakenAsUnreadable) {
  size_t served = 0;
  int downloads = 0;
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) {
    ++downloads;
    c.Reply(r.Id, std::string(served, 'g'));
  });
  for (size_t size : {TGenericNetRequest::kMaxBodyBytes, TGenericNetRequest::kMaxBodyBytes + 1, size_t{32} << 20}) {
    SCOPED_TRACE(size);
    FreeSharedDebugWindow();
    finished.clear();
    downloads = 0;
    served = size;
    current = Fetch("GSM:/Misc/GeneralInfo.xml");
    ASSERT_TRUE(WaitUntil([&] { return !finished.empty(); }));
    const bool kept = size <= TGenericNetRequest::kMaxBodyBytes;
    EXPECT_EQ(finished[0].size(), kept ? size : 0u);
    EXPECT_EQ(downloads, 1);
    const TMiscDebugWindow* window = SharedDebugWindow();
    const std::string reported = window ? window->PendingText() + window->Lines().join("\n").toStdString() : "";
    // From the server the file is dropped as it arrives, never held.
    EXPECT_EQ(reported.find("A reply of " + std::to_string(size) + " bytes to (\"command\" --> \"download\"") !=
                  std::string::npos,
              !kept)
        << reported;
  }
}

// An unknown scheme fetches nothing and ends, with an empty body, 90 ticks later.
TEST_F(GenericNetRequestTest, UnknownLocationsFinishEmptyAfterNinetyTicks) {
  for (const char* location : {"https://example.com/x", "HTTPS://example.com/x", "ftp:x"}) {
    finished.clear();
    current = Fetch(location);
    for (int tick = 1; tick < 90; ++tick) TGenericNetRequest::OnTimerGlobal();
    EXPECT_TRUE(finished.empty()) << location;
    TGenericNetRequest::OnTimerGlobal();
    ASSERT_EQ(finished.size(), 1u) << location;
    EXPECT_EQ(finished[0], "");
    EXPECT_EQ(TGenericNetRequest::LiveCount(), 0);
  }
}

TEST_F(GenericNetRequestTest, AFetchFreedByItsHolderCancelsItsDownload) {
  std::vector<std::pair<QPointer<TSimConnection>, int32_t>> held;
  server.SetHandler("download", [&](TSimConnection& c, const TSimRequest& r) { held.push_back({&c, r.Id}); });
  current = Fetch("GSM:/x/y.gif");
  ASSERT_TRUE(WaitUntil([&] { return held.size() == 1; }));
  EXPECT_NE(current->ServerRequestId(), 0);
  delete current;
  held[0].first->Reply(held[0].second, "late");
  test_support::RunEventLoopFor(50);
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(TGenericNetRequest::LiveCount(), 0);
}

// Fetches that finish during one pass do not cost the others their tick.
TEST_F(GenericNetRequestTest, FetchesFinishingInOnePassLeaveTheOthersTheirTicks) {
  for (const char* location : {"ftp:a", "ftp:b", "ftp:c"}) Fetch(location);
  for (int tick = 0; tick < 90; ++tick) TGenericNetRequest::OnTimerGlobal();
  EXPECT_EQ(finished.size(), 3u);
  EXPECT_EQ(TGenericNetRequest::LiveCount(), 0);
}

// Without a way to fetch over HTTP every attempt fails: the 90-tick retry follows.
TEST_F(GenericNetRequestTest, HttpAttemptsRetryAfterNinetyTicks) {
  int attempts = 0;
  TGenericNetRequest::StartHttp = [&](const std::string&, std::function<void(bool, const std::string&)> complete) {
    ++attempts;
    if (attempts < 2)
      complete(false, "");
    else
      complete(true, "page");
    return TGenericNetRequest::TCancel();
  };
  current = Fetch("http://example.com/a");
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(current->Countdown(), 90);
  for (int tick = 0; tick < 90; ++tick) TGenericNetRequest::OnTimerGlobal();
  EXPECT_EQ(attempts, 2);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], "page");
}

// A first attempt that raises inside the constructor is reported and leaves the request
// stalled: it neither retries nor finishes, and only its holder frees it.
TEST_F(GenericNetRequestTest, AFirstAttemptThatRaisesStallsTheRequest) {
  int attempts = 0;
  TGenericNetRequest::StartHttp = [&](const std::string&, std::function<void(bool, const std::string&)>)
      -> TGenericNetRequest::TCancel {
    ++attempts;
    throw EVqError("no HTTP today");
  };
  current = Fetch("http://example.com/stall");
  EXPECT_TRUE(current->Done());
  EXPECT_FALSE(current->Waiting());
  for (int tick = 0; tick < 200; ++tick) TGenericNetRequest::OnTimerGlobal();
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(TGenericNetRequest::LiveCount(), 1);
  ASSERT_NE(SharedDebugWindow(), nullptr);
  const std::string reported = SharedDebugWindow()->PendingText() + SharedDebugWindow()->Lines().join("\n").toStdString();
  EXPECT_NE(reported.find("Location=GenericNetRequest, TGenericNetRequest.Create(http://example.com/stall, ...)"),
            std::string::npos)
      << reported;
  delete current;
  EXPECT_EQ(TGenericNetRequest::LiveCount(), 0);
  EXPECT_TRUE(finished.empty());
}

TEST(MachineId, HashOfTheMachineIdFileOrNone) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("machine-id").toStdString();
  std::ofstream(path) << "0123456789abcdef0123456789abcdef\n";
  const std::string id = GetUniqueId(path);
  ASSERT_EQ(id.size(), 8u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_EQ(GetUniqueId(path), id);
  std::ofstream(path) << "fedcba9876543210fedcba9876543210\n";
  EXPECT_NE(GetUniqueId(path), id);
  std::ofstream(path) << "";
  EXPECT_EQ(GetUniqueId(path), "NONE");
  EXPECT_EQ(GetUniqueId(dir.filePath("missing").toStdString()), "NONE");
}

}  // namespace
