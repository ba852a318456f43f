// The HTTP client: locations, and whole GETs against a scripted loopback peer and
// through tinyproxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "platform/HttpClient.h"

namespace {

TEST(HttpLocation, SplitsHostPortAndPath) {
  struct TCase {
    const char* Url;
    bool Valid;
    const char* Host;
    const char* Port;
    const char* Path;
  };
  const TCase cases[] = {
      {"http://example.com", true, "example.com", "80", "/"},
      {"HTTP://example.com:8080/a/b?x=1#frag", true, "example.com", "8080", "/a/b?x=1"},
      {"http://example.com?q", true, "example.com", "80", "/?q"},
      {"http://user@example.com/p", true, "example.com", "80", "/p"},
      {"http://example.com:0/", false, "", "", ""},
      {"http://example.com:99999/", false, "", "", ""},
      {"http://example.com:x/", false, "", "", ""},
      {"http:///path", false, "", "", ""},
      {"https://example.com/", false, "", "", ""},
      {"http://example.com/a b", false, "", "", ""},
      {"http://example.com/a\r\nX-Injected: 1", false, "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    THttpLocation location;
    ASSERT_EQ(ParseHttpLocation(c.Url, location), c.Valid);
    // The empty strings in the invalid rows are only fillers: what a failed parse leaves in
    // location is not compared.
    if (!c.Valid) continue;
    EXPECT_EQ(location.Host, c.Host);
    EXPECT_EQ(location.Port, c.Port);
    EXPECT_EQ(location.Path, c.Path);
  }
}

// A loopback peer that records each request head and answers with scripted bytes.
class TScriptedPeer {
public:
  std::string Response;     // sent once the request head has arrived
  bool Answer = true;       // false: never answers
  bool CloseAfter = true;   // close once the response is written
  std::vector<std::string> Requests;
  // Unlike Requests, which keeps heads only, this also holds request bodies, so the POST test
  // looks here.
  std::string Received;           // every byte of every request
  // The QPointer turns null when the socket is deleted, so a test that may outlast the connection
  // checks it before use.
  QPointer<QTcpSocket> LastSocket;  // the newest connection, for writing more

  // Port 0 lets the system pick a free port, which Port() then reports. The handlers capture this,
  // and the accepted sockets are children of server_, so they go away with the peer. All of it
  // runs on the test's own thread: the peer answers only while the test runs the event loop.
  TScriptedPeer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Each connection collects its own bytes. The readyRead lambda shares ownership of the
        // buffer, so it lives as long as that connection of signal and handler.
        auto buffer = std::make_shared<std::string>();
        LastSocket = socket;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          const std::string bytes = socket->readAll().toStdString();
          Received += bytes;
          *buffer += bytes;
          // A head may come in several reads, so the search covers everything collected so far.
          // Until the blank line is there, nothing is recorded or answered; the + 4 below keeps
          // that blank line in the recorded head.
          const size_t end = buffer->find("\r\n\r\n");
          if (end == std::string::npos) return;
          Requests.push_back(buffer->substr(0, end + 4));
          // This also discards bytes after the head, such as a form body that came in the same
          // read; they remain in Received.
          buffer->clear();
          if (!Answer) return;
          socket->write(Response.data(), static_cast<qint64>(Response.size()));
          // disconnectFromHost closes only after the pending bytes are written, so even a large
          // Response goes out whole before the close.
          if (CloseAfter) socket->disconnectFromHost();
        });
      }
    });
  }
  int Port() const { return server_.serverPort(); }
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

private:
  QTcpServer server_;
};

// Calls counts completions, so a test can tell a request that ended once from one that ended
// twice. Error keeps the latest code, and Body joins the blocks in the order of arrival.
struct TOutcome {
  int Calls = 0;
  uint16_t Error = 0;
  std::string Body;
};

// Both handlers hold a reference to outcome, so it must stay alive as long as either can be
// called. Tests that need more than collecting replace OnDocData after this call and append to
// Body themselves.
void Watch(THttpCli& client, TOutcome& outcome) {
  client.OnDocData = [&outcome](const std::string& block) { outcome.Body += block; };
  client.OnRequestDone = [&outcome](uint16_t error) {
    ++outcome.Calls;
    outcome.Error = error;
  };
}

// Returns at the first completion, or false after five seconds. A second completion would go
// unseen here, so tests that care run the loop a little longer and look at Calls again.
bool WaitDone(const TOutcome& outcome) {
  return test_support::WaitUntil([&] { return outcome.Calls > 0; }, 5000);
}

// A status such as 404 is still a completed request with heNone; the error codes are for transfers
// that fail. The cut connection announces 100 bytes and sends 2: those 2 still reach the data
// handler before heConnectionLost. The huge length is 2 to the power of 64, one more than an
// unsigned 64-bit number holds, and must be refused rather than wrap to 0.
TEST(HttpClient, GetsFromAScriptedPeer) {
  struct TCase {
    const char* Name;
    std::string Response;
    uint16_t Error;
    int32_t Status;
    std::string Reason;
    std::string Body;
  };
  const TCase cases[] = {
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npage", heNone, 200, "OK", "page"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\npa\r\n2\r\nge\r\n0\r\n\r\n", heNone, 200, "OK", "page"},
      {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", heNone, 404, "Not Found", ""},
      {"cut connection", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npa", heConnectionLost, 0, "", "pa"},
      {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", heBadResponse, 0, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedPeer peer;
    peer.Response = c.Response;
    THttpCli client;
    TOutcome outcome;
    Watch(client, outcome);
    client.URL = peer.Url("/dir/file.gif?x=1");
    client.GetASync();
    ASSERT_TRUE(WaitDone(outcome));
    // Gives a wrongly repeated completion time to show up before Calls is compared with 1.
    test_support::RunEventLoopFor(20);
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_EQ(outcome.Error, c.Error);
    EXPECT_EQ(outcome.Body, c.Body);
    EXPECT_FALSE(client.Busy());
    // Failed rows carry 0 and an empty reason as fillers, so status and reason are compared only
    // for completed requests.
    if (c.Error == heNone) {
      EXPECT_EQ(client.StatusCode(), c.Status);
      EXPECT_EQ(client.ReasonPhrase(), c.Reason);
    }
    ASSERT_EQ(peer.Requests.size(), 1u);
    // rfind with position 0 matches only at the start, so a result of 0 means the request begins
    // with this text. The Host line must carry the port because it is not 80.
    EXPECT_EQ(peer.Requests[0].rfind("GET /dir/file.gif?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n", 0), 0u)
        << peer.Requests[0];
  }
}

// The scripted peer plays the proxy and answers by itself, so the origin's name never has to
// resolve: the client must connect to the proxy and put the whole URL in the request line. The
// password is set in both passes, so it is the empty user name alone that must keep the
// credentials header out.
TEST(HttpClient, ThroughAProxyAsksInAbsoluteFormWithCredentialsOnlyWhenSet) {
  for (const std::string user : {"", "user"}) {
    SCOPED_TRACE(user);
    TScriptedPeer proxy;
    proxy.Response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    THttpCli client;
    TOutcome outcome;
    Watch(client, outcome);
    client.URL = "http://origin.example:8080/a";
    client.Proxy = {.Host = "127.0.0.1", .Port = proxy.Port(), .Username = user, .Password = "pass"};
    client.GetASync();
    ASSERT_TRUE(WaitDone(outcome));
    EXPECT_EQ(outcome.Error, heNone);
    EXPECT_EQ(outcome.Body, "ok");
    ASSERT_EQ(proxy.Requests.size(), 1u);
    const std::string& request = proxy.Requests[0];
    EXPECT_EQ(request.rfind("GET http://origin.example:8080/a HTTP/1.1\r\nHost: origin.example:8080\r\n", 0), 0u) << request;
    // Compares two truth values: the header must be present with a user name and absent without
    // one.
    EXPECT_EQ(request.find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n") != std::string::npos, !user.empty()) << request;
  }
}

TEST(HttpClient, AbortCompletesOnceAsAFailure) {
  TScriptedPeer peer;
  peer.Answer = false;
  THttpCli client;
  TOutcome outcome;
  Watch(client, outcome);
  client.URL = peer.Url();
  client.GetASync();
  // Abort is called only once the request has reached the peer, so it hits a client that is
  // waiting for a response.
  ASSERT_TRUE(test_support::WaitUntil([&] { return !peer.Requests.empty(); }));
  client.Abort();
  // No event loop runs between Abort and this check, so the done handler must have been called
  // from inside Abort. The peer sent nothing, so the 404 and its reason text below come from the
  // client itself. The second Abort finds no request in progress and must not report again.
  EXPECT_EQ(outcome.Calls, 1);
  EXPECT_EQ(outcome.Error, heAborted);
  EXPECT_EQ(client.StatusCode(), 404);
  EXPECT_EQ(client.ReasonPhrase(), "Connection aborted on request");
  client.Abort();
  test_support::RunEventLoopFor(20);
  EXPECT_EQ(outcome.Calls, 1);
}

TEST(HttpClient, FailuresBeforeAnyResponse) {
  // A port with no listener, so that the connection attempt is refused.
  const int closedPort = test_support::FreeTcpPort();
  struct TCase {
    std::string Url;
    uint16_t Error;
    bool InsideGet;  // completes before GetASync returns
  };
  const TCase cases[] = {
      {"ftp://127.0.0.1/", heBadLocation, true},
      {"http://127.0.0.1/a\r\nX-Injected: 1", heBadLocation, true},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", heConnectFailed, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Url);
    THttpCli client;
    TOutcome outcome;
    Watch(client, outcome);
    client.URL = c.Url;
    client.GetASync();
    // The loop has not run since GetASync, so this separates the two ways to fail: a bad location
    // is reported inside the call, a refused connection only later from the event loop.
    EXPECT_EQ(outcome.Calls, c.InsideGet ? 1 : 0);
    ASSERT_TRUE(WaitDone(outcome));
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_EQ(outcome.Error, c.Error);
    EXPECT_NE(client.StatusCode(), 200);
  }
}

TEST(HttpClient, TheDoneHandlerMayStartTheNextRequest) {
  TScriptedPeer peer;
  peer.Response = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx";
  THttpCli client;
  int done = 0;
  client.OnRequestDone = [&](uint16_t) {
    // The client must already be free for a new request when it calls this handler. The count
    // stops the chain after the second request; without it each completion would start another.
    if (++done == 1) client.GetASync();
  };
  client.URL = peer.Url();
  client.GetASync();
  ASSERT_TRUE(test_support::WaitUntil([&] { return done == 2; }));
  EXPECT_EQ(peer.Requests.size(), 2u);
}

// Aborting from the data handler, and starting over from the done handler, leaves the
// rest of the old response unread.
TEST(HttpClient, TheDataHandlerMayAbortAndTheNextRequestStartsClean) {
  TScriptedPeer peer;
  peer.Response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n0\r\n\r\n";
  THttpCli client;
  std::vector<uint16_t> errors;
  std::string body;
  client.OnDocData = [&](const std::string& block) {
    body += block;
    // errors is empty only during the first request, so only that one is aborted. Abort calls the
    // done handler at once, which starts the second request, all before this data handler returns.
    if (errors.empty()) client.Abort();
  };
  client.OnRequestDone = [&](uint16_t error) {
    errors.push_back(error);
    if (errors.size() == 1) client.GetASync();
  };
  client.URL = peer.Url();
  client.GetASync();
  ASSERT_TRUE(test_support::WaitUntil([&] { return errors.size() == 2; }));
  EXPECT_EQ(errors, (std::vector<uint16_t>{heAborted, heNone}));
  // The first request delivers "a" and is aborted, the second delivers "a" and "b". A further "b"
  // would be a leftover of the first response.
  EXPECT_EQ(body, "aab");
  EXPECT_EQ(client.StatusCode(), 200);
}

// A POST carries its body as a form with its length; the reply is read like a GET's.
TEST(HttpClient, PostsAFormBody) {
  TScriptedPeer peer;
  peer.Response = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
  THttpCli client;
  TOutcome outcome;
  Watch(client, outcome);
  client.URL = peer.Url("/Write.php?s=1");
  const std::string body = "sequence=0&body=ywjJ";
  client.PostASync(body);
  ASSERT_TRUE(WaitDone(outcome));
  EXPECT_EQ(outcome.Error, heNone);
  EXPECT_EQ(client.StatusCode(), 500);
  EXPECT_EQ(client.ReasonPhrase(), "Internal Server Error");
  const std::string head = "POST /Write.php?s=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n";
  // Received is used because Requests would lack the body. The expected length of 20 is the size
  // of the form text: 10 for "sequence=0", 1 for the ampersand and 9 for "body=ywjJ".
  EXPECT_EQ(peer.Received.rfind(head, 0), 0u) << peer.Received;
  EXPECT_NE(peer.Received.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_NE(peer.Received.find("\r\nContent-Length: 20\r\n"), std::string::npos);
  EXPECT_EQ(peer.Received.substr(peer.Received.size() - body.size()), body);
}

// A body that runs to the close reaches OnDocData piece by piece while the request is still
// open, with the status already known; the state number follows the request.
TEST(HttpClient, DeliversALongBodyAsItArrives) {
  TScriptedPeer peer;
  // The peer only records the request; the test writes the response itself through LastSocket,
  // which lets it decide when each piece leaves.
  peer.Answer = false;
  THttpCli client;
  client.MaxBodySize = SIZE_MAX;
  std::vector<std::string> pieces;
  std::vector<int32_t> statusInPieces;
  TOutcome outcome;
  client.OnDocData = [&](const std::string& block) {
    pieces.push_back(block);
    statusInPieces.push_back(client.StatusCode());
    EXPECT_EQ(client.State(), THttpState::WaitingBody);
  };
  client.OnRequestDone = [&](uint16_t error) {
    ++outcome.Calls;
    outcome.Error = error;
  };
  EXPECT_EQ(client.State(), THttpState::Ready);
  client.URL = peer.Url("/Read.php");
  client.GetASync();
  EXPECT_EQ(client.State(), THttpState::Connecting);
  ASSERT_TRUE(test_support::WaitUntil([&] { return !peer.Requests.empty(); }));
  EXPECT_EQ(client.State(), THttpState::WaitingHeader);
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  peer.LastSocket->write(head.data(), static_cast<qint64>(head.size()));
  peer.LastSocket->write("first", 5);
  // "second" is written only after "first" has been delivered; sent together, the two could arrive
  // as one block and the exact comparison of pieces would fail.
  ASSERT_TRUE(test_support::WaitUntil([&] { return !pieces.empty(); }));
  EXPECT_TRUE(client.Busy());
  peer.LastSocket->write("second", 6);
  ASSERT_TRUE(test_support::WaitUntil([&] { return pieces.size() == 2; }));
  EXPECT_EQ(outcome.Calls, 0);
  // The response has neither a length nor chunks, so only the close marks the end of the body, and
  // here it counts as success, not as a lost connection.
  peer.LastSocket->disconnectFromHost();
  ASSERT_TRUE(WaitDone(outcome));
  EXPECT_EQ(outcome.Error, heNone);
  EXPECT_EQ(pieces, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(statusInPieces, (std::vector<int32_t>{200, 200}));
  EXPECT_EQ(client.State(), THttpState::Ready);
}

// The i / 251 term shifts the sequence, which would otherwise repeat every 256 bytes: byte 0 is 0,
// but byte 256 is (1792 + 1) & 0xFF = 1. Blocks that are lost, doubled or swapped therefore show
// up in a comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Chunk sizes are written in hexadecimal without a prefix: 100 becomes "64" and 70000 becomes
// "11170".
std::string HexText(size_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", value);
  return text;
}

std::string LengthResponse(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A body that arrives faster than it is read: no turn of the loop reads more than the
// bound, and every byte arrives, in order.
TEST(HttpClient, ReadsAtMostItsBoundInOneTurn) {
  TScriptedPeer peer;
  const std::string body = Pattern(4 * 1024 * 1024);
  peer.Response = LengthResponse(body);
  peer.CloseAfter = false;
  THttpCli client;
  TOutcome outcome;
  Watch(client, outcome);
  size_t thisTurn = 0;
  client.OnDocData = [&](const std::string& block) {
    outcome.Body += block;
    thisTurn += block.size();
  };
  client.URL = peer.Url();
  client.GetASync();
  size_t mostInATurn = 0;
  QElapsedTimer clock;
  clock.start();
  while (outcome.Calls == 0 && clock.elapsed() < 20000) {
    if (peer.LastSocket) peer.LastSocket->flush();  // as much as the connection takes
    // Reset before each processEvents call, so thisTurn sums the blocks of that one turn, however
    // many there are.
    thisTurn = 0;
    QCoreApplication::processEvents();
    mostInATurn = std::max(mostInATurn, thisTurn);
  }
  EXPECT_EQ(outcome.Error, heNone);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of bytes.
  EXPECT_TRUE(outcome.Body == body) << outcome.Body.size();
  EXPECT_LE(mostInATurn, THttpCli::kMaxReadPerTurn);
}

// Paused after every block, wherever the blocks fall in the chunks, the client takes
// nothing more until it is resumed, however long the peer goes on; a close of the peer
// waits behind the bytes before it. The body arrives whole, and the request ends once.
TEST(HttpClient, PausedReceivingLosesNothing) {
  const std::string body = Pattern(300000);
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  size_t at = 0;
  // The sizes put chunk ends just before and just after the end of a full read, as well as far
  // from it. Their sum must stay below the body's 300000 bytes: the remainder forms the last
  // chunk, and a remainder of zero would write the end marker too early.
  for (size_t size : {size_t{1}, size_t{7}, THttpCli::kReadSize - 1, THttpCli::kReadSize + 1, size_t{70000}}) {
    chunked += HexText(size) + "\r\n" + body.substr(at, size) + "\r\n";
    at += size;
  }
  chunked += HexText(body.size() - at) + "\r\n" + body.substr(at) + "\r\n0\r\n\r\n";
  struct TCase {
    const char* Name;
    std::string Response;
  };
  const TCase cases[] = {
      {"content-length", LengthResponse(body)},
      {"chunked", chunked},
      {"to the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedPeer peer;
    peer.Response = c.Response;
    THttpCli client;
    client.MaxBodySize = SIZE_MAX;
    TOutcome outcome;
    Watch(client, outcome);
    int blocks = 0;
    client.OnDocData = [&](const std::string& block) {
      outcome.Body += block;
      ++blocks;
      // Pausing inside the handler means that each resume may bring one block at most.
      client.PauseReceiving();
    };
    client.URL = peer.Url();
    client.GetASync();
    while (outcome.Calls == 0) {
      ASSERT_TRUE(test_support::WaitUntil([&] { return blocks > 0 || outcome.Calls > 0; }));
      if (outcome.Calls > 0) break;
      // Running the loop while paused must change neither the number of blocks nor the bytes, even
      // though the peer may have more to send or may already have closed.
      const int seen = blocks;
      const size_t bytes = outcome.Body.size();
      test_support::RunEventLoopFor(5);
      ASSERT_EQ(blocks, seen);
      ASSERT_EQ(outcome.Body.size(), bytes);
      ASSERT_TRUE(client.ReceivingPaused());
      // Cleared before resuming, so that a block counts as new however soon it arrives.
      blocks = 0;
      client.ResumeReceiving();
    }
    test_support::RunEventLoopFor(20);
    EXPECT_EQ(outcome.Calls, 1);
    EXPECT_EQ(outcome.Error, heNone);
    EXPECT_TRUE(outcome.Body == body) << outcome.Body.size();
    // The last block paused the client too, so this shows that a pause does not outlast its
    // request.
    EXPECT_FALSE(client.ReceivingPaused());
  }
}

// A data handler that runs a nested event loop (a host's modal dialog inside a callback)
// gets the rest of the body only after it returns: the nested loop's turns read nothing, so
// the blocks arrive whole and in order, however the chunks fall.
TEST(HttpClient, ANestedLoopInTheDataHandlerKeepsTheBodyInOrder) {
  const std::string body = Pattern(200000);
  std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Small chunks, 2000 in all, so that one read can hold many of them and the nested loop starts
  // while bytes already read are still waiting to be delivered.
  constexpr size_t kChunk = 100;
  for (size_t at = 0; at < body.size(); at += kChunk) {
    const std::string piece = body.substr(at, kChunk);
    response += HexText(piece.size()) + "\r\n" + piece + "\r\n";
  }
  response += "0\r\n\r\n";
  TScriptedPeer peer;
  peer.Response = response;
  THttpCli client;
  client.MaxBodySize = SIZE_MAX;
  TOutcome outcome;
  Watch(client, outcome);
  int blocks = 0;
  int nested = 0;
  client.OnDocData = [&](const std::string& block) {
    outcome.Body += block;
    // Blocks 1, 51, 101 and so on start a nested loop. The nested count keeps a block delivered
    // inside such a loop from starting another, which bounds the depth at one.
    if (++blocks % 50 != 1 || nested > 0) return;
    ++nested;
    test_support::RunEventLoopFor(10);
    --nested;
  };
  client.URL = peer.Url();
  client.GetASync();
  ASSERT_TRUE(test_support::WaitUntil([&] { return outcome.Calls > 0; }, 20000));
  EXPECT_EQ(outcome.Calls, 1);
  EXPECT_EQ(outcome.Error, heNone);
  EXPECT_TRUE(outcome.Body == body) << outcome.Body.size();
}

// Paused, the client leaves the body in the network, so that TCP holds the peer back: most
// of a large body still waits on the peer's side. Resumed, the client takes all of it.
TEST(HttpClient, APausedClientLeavesTheBodyInTheNetwork) {
  TScriptedPeer peer;
  // 32 MiB is meant to be far more than the socket buffers on both sides take, so the rest has to
  // stay in the peer's own write buffer.
  const std::string body = Pattern(32 * 1024 * 1024);
  peer.Response = LengthResponse(body);
  peer.CloseAfter = false;
  THttpCli client;
  TOutcome outcome;
  Watch(client, outcome);
  client.OnDocData = [&](const std::string& block) {
    outcome.Body += block;
    client.PauseReceiving();
  };
  client.URL = peer.Url();
  client.GetASync();
  ASSERT_TRUE(test_support::WaitUntil([&] { return !outcome.Body.empty(); }));
  test_support::RunEventLoopFor(300);
  ASSERT_TRUE(peer.LastSocket);
  // bytesToWrite counts what Qt has not yet handed to the system. More than 16 MiB left after 300
  // ms shows that the client stopped reading instead of storing the body itself.
  EXPECT_GT(static_cast<size_t>(peer.LastSocket->bytesToWrite()), body.size() / 2);
  EXPECT_LE(outcome.Body.size(), THttpCli::kMaxReadPerTurn);
  // The new handler does not pause, and it is set before resuming; with the old one the body would
  // stop again after the next block.
  client.OnDocData = [&](const std::string& block) { outcome.Body += block; };
  client.ResumeReceiving();
  ASSERT_TRUE(test_support::WaitUntil([&] { return outcome.Calls > 0; }, 20000));
  EXPECT_EQ(outcome.Error, heNone);
  EXPECT_TRUE(outcome.Body == body) << outcome.Body.size();
}

// tinyproxy on a free loopback port, with or without Basic authentication (it refuses
// missing or wrong credentials with 401 or 407).
class TTinyproxy {
public:
  // The port is chosen first because the configuration file must name it. The -d option keeps
  // tinyproxy in the foreground, so the started process is the proxy itself. False means that the
  // file could not be written or the program did not start.
  bool Start(const std::string& program, bool withAuth) {
    port_ = test_support::FreeTcpPort();
    const std::string config = dir_.filePath("tinyproxy.conf").toStdString();
    const std::string text = withAuth ? test_support::TinyproxyConfig(port_, "user", "pass") : test_support::TinyproxyConfig(port_);
    if (!test_support::WriteTextFile(config, text)) return false;
    return process_.Start(program, {"-d", "-c", config}, port_);
  }
  int Port() const { return port_; }
  std::string Output() const { return process_.Output(); }

private:
  QTemporaryDir dir_;
  int port_ = 0;
  // Declared last and so destroyed first: the process object is gone before dir_ removes the
  // directory with its configuration file.
  test_support::PeerProcess process_;
};

TEST(HttpClient, ThroughTinyproxy) {
  const std::string program = test_support::FindProgram("tinyproxy");
  VQ_REQUIRE_PROGRAM(program, "tinyproxy");
  struct TCase {
    const char* Name;
    bool ProxyAuth;
    std::string User, Password;
    int32_t Status;  // 0: refused by the proxy
  };
  const TCase cases[] = {
      {"open proxy", false, "", "", 200},
      {"right credentials", true, "user", "pass", 200},
      {"wrong credentials", true, "user", "wrong", 0},
      {"no credentials", true, "", "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTinyproxy proxy;
    ASSERT_TRUE(proxy.Start(program, c.ProxyAuth)) << proxy.Output();
    TScriptedPeer origin;
    origin.Response = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\norigin";
    THttpCli client;
    TOutcome outcome;
    Watch(client, outcome);
    client.URL = origin.Url("/file");
    client.Proxy = {.Host = "127.0.0.1", .Port = proxy.Port(), .Username = c.User, .Password = c.Password};
    client.GetASync();
    ASSERT_TRUE(WaitDone(outcome)) << proxy.Output();
    // A refusal by the proxy is an ordinary HTTP response, so it ends with heNone as well, and
    // only the status tells the rows apart.
    EXPECT_EQ(outcome.Error, heNone) << proxy.Output();
    if (c.Status != 0) {
      EXPECT_EQ(client.StatusCode(), c.Status) << proxy.Output();
    } else {
      EXPECT_TRUE(client.StatusCode() == 401 || client.StatusCode() == 407) << client.StatusCode();
    }
    if (c.Status == 200) {
      EXPECT_EQ(outcome.Body, "origin");
    }
    // A refused request must stop at the proxy, so the origin sees none; an accepted one reaches
    // it exactly once.
    EXPECT_EQ(origin.Requests.size(), c.Status == 200 ? 1u : 0u);
  }
}

}  // namespace
