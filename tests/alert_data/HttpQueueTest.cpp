// The HTTP queue: three clients, FIFO order, cancelling, time-outs, the connection's proxy
// settings and the status reports, against a loopback peer that answers when told to.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "AlertDataFixture.h"
#include "TestSupport.h"
#include "alert_data/HttpQueue.h"
#include "platform/Exceptions.h"

namespace {

// Content-Length has to match the four bytes of "body": if the text changes, the number must
// change with it.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// Keeps every request until the test answers it.
class THeldPeer {
public:
  // The QPointer turns null when its socket is destroyed, so an entry may outlive its connection
  // and Answer simply passes over it.
  struct THeld {
    std::string Path;
    QPointer<QTcpSocket> Socket;
  };
  // Entries stay in arrival order and are not removed once answered, so every count given to
  // WaitFor is a total since the test began.
  std::vector<THeld> Held;

  THeldPeer() {
    // Port 0 lets the system choose a free port; Url reads the chosen one back.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Each socket has its own buffer, kept alive by the lambda's copy of the pointer, because
        // a request may arrive in several pieces.
        auto buffer = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll().toStdString();
          // The blank line ends the headers; until it has come the request is not recorded.
          if (buffer->find("\r\n\r\n") == std::string::npos) return;
          // The path lies between the first two spaces: in "GET /a HTTP/1.1" start is 4, the next
          // space is at 6, and the two characters "/a" are taken.
          const size_t start = buffer->find(' ') + 1;
          Held.push_back({buffer->substr(start, buffer->find(' ', start) - start), socket});
          buffer->clear();
        });
      }
    });
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path; }
  bool WaitFor(size_t count) { return test_support::WaitUntil([&] { return Held.size() >= count; }); }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const THeld& held : Held) paths.push_back(held.Path);
    return paths;
  }
  // Answers every held request with this path whose socket still exists, and does nothing if none
  // has arrived, so tests wait for the request first. disconnectFromHost lets the written bytes go
  // out before the connection closes.
  void Answer(const std::string& path, const std::string& response) {
    for (THeld& held : Held)
      if (held.Path == path && held.Socket) {
        held.Socket->write(response.data(), static_cast<qint64>(response.size()));
        held.Socket->disconnectFromHost();
      }
  }

private:
  // Declared after Held and therefore destroyed before it, along with the accepted sockets, which
  // are its children.
  QTcpServer server_;
};

// A snapshot taken inside the callback. Body is copied because the client's own Body is empty
// again after completion; Client serves only to compare which client ran which request.
struct TCompletion {
  std::string Path;
  THttpWrapper* Client;
  bool Succeeded;
  std::string Body;
  bool TimedOut;
};

class HttpQueueTest : public AlertDataFixture {
protected:
  void TearDown() override {
    // The shared queue goes first, while peer and completions still exist, since the callbacks
    // made by Record write into this fixture.
    FreeHttpQueue();
    AlertDataFixture::TearDown();
  }

  THttpWrapperEvent Record(const std::string& path) {
    return [this, path](THttpWrapper& client) {
      completions.push_back({path, &client, client.Succeeded(), client.Body, client.TimedOut});
    };
  }
  THttpQueueRequest* Add(THttpQueue& queue, const std::string& path) { return queue.Add(peer.Url(path), Record(path)); }
  bool WaitCompletions(size_t count) {
    return test_support::WaitUntil([&] { return completions.size() >= count; });
  }
  // Looks for an exact match of kind and text anywhere in the collected reports; their order and
  // number do not matter.
  bool Reported(TStatusKind kind, const std::string& text) const {
    for (const TStatusReport& report : reports)
      if (report.Kind == kind && report.Text == text) return true;
    return false;
  }

  THeldPeer peer;
  std::vector<TCompletion> completions;
};

TEST_F(HttpQueueTest, ThreeRunAtOnceAndTheFourthTakesTheFirstFreedClient) {
  THttpQueue& queue = GetHttpQueue();
  for (const char* path : {"/a", "/b", "/c", "/d"}) EXPECT_NE(Add(queue, path), nullptr);
  ASSERT_TRUE(peer.WaitFor(3));
  // WaitFor returns as soon as the third request is in. The extra 50 ms give a wrongly started
  // fourth one time to show up before the count is checked.
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(peer.Held.size(), 3u);
  EXPECT_EQ(queue.PendingCount(), 1u);
  EXPECT_EQ(queue.IdleCount(), 0u);

  // Only /b is answered, so its client is the only one that /d can get; the client comparison
  // further down relies on this.
  peer.Answer("/b", kOk);
  ASSERT_TRUE(peer.WaitFor(4));
  EXPECT_EQ(peer.Held[3].Path, "/d");
  peer.Answer("/a", kOk);
  peer.Answer("/c", kOk);
  peer.Answer("/d", kOk);
  ASSERT_TRUE(WaitCompletions(4));
  EXPECT_EQ(completions[0].Path, "/b");
  EXPECT_EQ(completions[0].Body, "body");
  EXPECT_TRUE(completions[0].Succeeded);
  const auto clientOf = [&](const std::string& path) {
    for (const TCompletion& c : completions)
      if (c.Path == path) return c.Client;
    // The cast gives both return statements the same type, which the deduced return type of the
    // lambda requires.
    return static_cast<THttpWrapper*>(nullptr);
  };
  EXPECT_EQ(clientOf("/a"), queue.Clients()[2].get());  // the last one created is used first
  EXPECT_EQ(clientOf("/d"), clientOf("/b"));
  EXPECT_EQ(queue.IdleCount(), 3u);
  for (const auto& client : queue.Clients()) EXPECT_TRUE(client->Body.empty());
}

TEST_F(HttpQueueTest, ACancelledWaitingRequestIsDroppedAndTheOthersKeepTheirOrder) {
  THttpQueue& queue = GetHttpQueue();
  for (const char* path : {"/a", "/b", "/c"}) Add(queue, path);
  THttpQueueRequest* fourth = Add(queue, "/d");
  Add(queue, "/e");
  Add(queue, "/f");
  ASSERT_TRUE(peer.WaitFor(3));
  // /d is still waiting here because /a, /b and /c occupy all three clients. The client freed by
  // /a must therefore go to /e and the one freed by /b to /f.
  fourth->Cancel();
  peer.Answer("/a", kOk);
  ASSERT_TRUE(peer.WaitFor(4));
  peer.Answer("/b", kOk);
  ASSERT_TRUE(peer.WaitFor(5));
  EXPECT_EQ(peer.Paths(), (std::vector<std::string>{"/a", "/b", "/c", "/e", "/f"}));
  for (const char* path : {"/c", "/e", "/f"}) peer.Answer(path, kOk);
  ASSERT_TRUE(WaitCompletions(5));
  // Five completions are all that is expected of six requests; the short extra run would expose a
  // late callback for /d.
  test_support::RunEventLoopFor(20);
  for (const TCompletion& c : completions) EXPECT_NE(c.Path, "/d");
  EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST_F(HttpQueueTest, ACancelledRunningRequestCallsNobodyButIsReported) {
  THttpQueue& queue = GetHttpQueue();
  THttpQueueRequest* request = Add(queue, "/gone");
  ASSERT_TRUE(peer.WaitFor(1));
  request->Cancel();
  peer.Answer("/gone", kNotFound);
  // No callback will come to wait for, so the end of the request is seen from all three clients
  // being idle. Cancelling alone does not end it: the reply is still received and reported.
  ASSERT_TRUE(test_support::WaitUntil([&] { return queue.IdleCount() == 3; }));
  EXPECT_TRUE(completions.empty());
  EXPECT_TRUE(Reported(skNetworkFailure, "Not Found (HTTP)"));
}

TEST_F(HttpQueueTest, CompletionsAreReportedToTheStatusEvent) {
  // Set before any request starts. The time-out must be short for /silent to end quickly, yet
  // leave room for the other two cases to be answered.
  connection->SetHttpTimeout(100);
  struct TCase {
    const char* Path;
    std::string Response;  // empty: never answered
    bool Succeeded;
    bool TimedOut;
    TStatusKind Kind;
    std::string Text;
  };
  const TCase cases[] = {
      {"/ok", kOk, true, false, skNetworkSuccess, ""},
      {"/missing", kNotFound, false, false, skNetworkFailure, "Not Found (HTTP)"},
      {"/silent", "", false, true, skNetworkFailure, "HTTP timed out"},
  };
  THttpQueue& queue = GetHttpQueue();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    // Both lists are emptied for each case, so that the wait for one completion and the search in
    // the reports cannot be satisfied by the case before.
    completions.clear();
    reports.clear();
    Add(queue, c.Path);
    // Held keeps the requests of earlier cases, so the wait is for the newest path and not for a
    // count.
    ASSERT_TRUE(test_support::WaitUntil([&] { return !peer.Paths().empty() && peer.Paths().back() == c.Path; }));
    if (!c.Response.empty()) peer.Answer(c.Path, c.Response);
    ASSERT_TRUE(WaitCompletions(1));
    EXPECT_EQ(completions[0].Succeeded, c.Succeeded);
    EXPECT_EQ(completions[0].TimedOut, c.TimedOut);
    EXPECT_TRUE(Reported(c.Kind, c.Text));
  }
}

TEST_F(HttpQueueTest, EachStartTakesTheConnectionsProxyAndSocksSettings) {
  struct TCase {
    int32_t Level;
    bool SocksKept;
  };
  // Levels 4 and 5 pass the SOCKS settings on; 3 and 0 must leave the client with default ones.
  // Because 3 follows 5 on the same client, settings left over from the previous start would be
  // noticed.
  const TCase cases[] = {{4, true}, {5, true}, {3, false}, {0, false}};
  connection->SetProxyHost("127.0.0.1");
  connection->SetProxyPort(test_support::FreeTcpPort());
  connection->SetProxyUsername("puser");
  connection->SetProxyPassword("ppass");
  connection->SetSocksServer("127.0.0.2");
  connection->SetSocksPort(1080);
  connection->SetSocksUsercode("suser");
  connection->SetSocksPassword("spass");
  // With a single client, Clients()[0] is sure to be the one that runs each request.
  THttpQueue queue(1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Level);
    connection->SetSocksLevel(c.Level);
    completions.clear();
    queue.Add("http://origin.example/x", Record("/x"));
    // Read directly after Add, without running the event loop: the settings are already on the
    // client when Add returns.
    const THttpCli& client = queue.Clients()[0]->Client;
    EXPECT_EQ(client.Proxy, (THttpProxySettings{.Host = "127.0.0.1",
                                                 .Port = connection->Settings().HttpProxy.Port,
                                                 .Username = "puser",
                                                 .Password = "ppass"}));
    const TSocksSettings kept{.Level = c.Level, .Server = "127.0.0.2", .Port = 1080, .Usercode = "suser", .Password = "spass"};
    EXPECT_EQ(client.Socks, c.SocksKept ? kept : TSocksSettings{});
    // The only client must be free before the next round, or the next request would wait in the
    // queue and the client would still show the previous level.
    ASSERT_TRUE(WaitCompletions(1));  // nobody listens there: a failure
    EXPECT_FALSE(completions[0].Succeeded);
  }
}

TEST_F(HttpQueueTest, WithoutACallbackAddReturnsNullAndTheRequestStillRuns) {
  THttpQueue& queue = GetHttpQueue();
  EXPECT_EQ(queue.Add(peer.Url("/quiet"), nullptr), nullptr);
  ASSERT_TRUE(peer.WaitFor(1));
  peer.Answer("/quiet", kNotFound);
  // With no callback there is no completion to wait for; the status report is the only sign that
  // the request ran to its end.
  ASSERT_TRUE(test_support::WaitUntil([&] { return Reported(skNetworkFailure, "Not Found (HTTP)"); }));
}

TEST_F(HttpQueueTest, ARequestThatFailsInsideAddIsFreedAndTheNextOneRuns) {
  THttpQueue queue(1);
  // The line break in the location makes the request fail before Add returns. The callback has
  // already run by then, and the result is null because no request is left to cancel.
  EXPECT_EQ(queue.Add("http://bad\r\nlocation/", Record("/bad")), nullptr);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_FALSE(completions[0].Succeeded);
  EXPECT_EQ(queue.IdleCount(), 1u);
  Add(queue, "/next");
  ASSERT_TRUE(peer.WaitFor(1));
  peer.Answer("/next", kOk);
  ASSERT_TRUE(WaitCompletions(2));
  EXPECT_TRUE(completions[1].Succeeded);
}

TEST_F(HttpQueueTest, AnExceptionInTheCallbackStillReleasesTheClient) {
  THttpQueue queue(1);
  // This callback records nothing, so the single completion expected at the end belongs to /after.
  queue.Add(peer.Url("/throws"), [](THttpWrapper&) { throw EConvertError("bad"); });
  Add(queue, "/after");
  ASSERT_TRUE(peer.WaitFor(1));
  peer.Answer("/throws", kOk);
  // The queue has one client, so the arrival of /after proves that the client was released despite
  // the exception.
  ASSERT_TRUE(peer.WaitFor(2));
  peer.Answer("/after", kOk);
  ASSERT_TRUE(WaitCompletions(1));
  EXPECT_EQ(completions[0].Path, "/after");
}

TEST_F(HttpQueueTest, AssertionsForNoClientsAndABusyClient) {
  EXPECT_THROW(THttpQueue(0), EAssertionFailed);
  THttpWrapper client;
  // The peer never answers /busy, which keeps the client occupied for the second Start.
  client.Start(std::unique_ptr<THttpQueueRequest>(new THttpQueueRequest{peer.Url("/busy"), nullptr, nullptr, false}));
  EXPECT_THROW(client.Start(std::unique_ptr<THttpQueueRequest>(
                   new THttpQueueRequest{peer.Url("/again"), nullptr, nullptr, false})),
               EAssertionFailed);
  // The refused Start must leave the running request in place.
  EXPECT_EQ(client.Request->Url, peer.Url("/busy"));
}

TEST_F(HttpQueueTest, DestroyingTheQueueFreesRunningRequestsWithoutCallingThem) {
  auto queue = std::make_unique<THttpQueue>(2);
  Add(*queue, "/one");
  Add(*queue, "/two");
  ASSERT_TRUE(peer.WaitFor(2));
  // Both requests are running at this point. The reply sent afterwards and the 50 ms of event loop
  // would bring out a callback that survived the queue.
  queue.reset();
  peer.Answer("/one", kOk);
  test_support::RunEventLoopFor(50);
  EXPECT_TRUE(completions.empty());
}

TEST_F(HttpQueueTest, AnHttpLocationFetchGoesThroughTheQueue) {
  // StartHttp is a static hook shared by the whole process, so its value is kept here and put back
  // on the last line.
  const auto saved = TGenericNetRequest::StartHttp;
  TGenericNetRequest::StartHttp = StartHttpThroughQueue;
  std::string body;
  bool done = false;
  // Declared before the object is made because the callback captures the variable by reference and
  // reads Body through it when the fetch completes.
  TGenericNetRequest* fetch = nullptr;
  fetch = new TGenericNetRequest(peer.Url("/Misc/page.html"), [&] {
    body = fetch->Body;
    done = true;
  });
  ASSERT_TRUE(peer.WaitFor(1));
  EXPECT_EQ(peer.Held[0].Path, "/Misc/page.html");
  peer.Answer("/Misc/page.html", kOk);
  EXPECT_TRUE(test_support::WaitUntil([&] { return done; }));
  EXPECT_EQ(body, "body");

  // A fetch freed while its GET runs cancels it: nobody is called back.
  done = false;
  fetch = new TGenericNetRequest(peer.Url("/slow"), [&] { done = true; });
  ASSERT_TRUE(peer.WaitFor(2));
  delete fetch;
  peer.Answer("/slow", kOk);
  // The client stays busy until the reply to the cancelled GET arrives; once all three are idle,
  // any callback would already have happened.
  ASSERT_TRUE(test_support::WaitUntil([&] { return GetHttpQueue().IdleCount() == 3; }));
  EXPECT_FALSE(done);
  TGenericNetRequest::StartHttp = saved;
}

}  // namespace
