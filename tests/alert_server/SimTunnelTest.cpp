// The simulated server's HTTP tunnel: its own decoders (text encoding, upload form, request
// head), and the port itself: the download's leading lines and relayed bytes, uploads
// applied in sequence order once each, a gap ending its tunnel, and the scripted faults,
// also against the library's own tunnel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <QPointer>
#include <QElapsedTimer>
#include <QTcpSocket>

#include "SimServer.h"
#include "SimTunnel.h"
#include "SimTunnelCodec.h"
#include "TestSupport.h"
#include "platform/HttpClient.h"
#include "platform/P64.h"
#include "server_connection/HttpTunnels.h"

using test_support::WaitUntil;

namespace {

TEST(SimTunnelCodec, P64DecodeReadsTheClientsEncodingBack) {
  // The alphabet is built before the first P64Encode call, which needs it.
  BuildP64Alphabet();
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Four characters carry three bytes, so lengths 0 to 5 reach an empty text, both partial groups,
  // one full group, and a full group followed by each partial one. The windows slide over all 256
  // byte values, zero and the high half included.
  for (size_t n = 0; n <= 5; ++n)
    for (size_t start = 0; start + n <= all.size(); ++start) {
      const std::string bytes = all.substr(start, n);
      std::string decoded;
      ASSERT_TRUE(sim_tunnel::P64Decode(P64Encode(bytes), decoded));
      ASSERT_EQ(decoded, bytes);
    }
  struct TCase {
    std::string Text;
    bool Valid;
    std::string Bytes;
  };
  // "-W" shows a partial group: two characters give 12 bits, enough for the one byte 0xFF. One
  // leftover character has 6 bits, too few for a byte, so "ywjJz" is refused whole instead of
  // giving "abc". '+', '/', '=' and the space are outside the alphabet.
  const TCase cases[] = {
      {"ywjJ", true, "abc"}, {"-W", true, "\xFF"}, {"", true, ""},
      {"ywjJz", false, ""},   // one character over a group carries no byte
      {"yw+J", false, ""},    {"yw/J", false, ""}, {"ywj=", false, ""}, {"yw J", false, ""},
  };
  for (const TCase& c : cases) {
    std::string decoded;
    EXPECT_EQ(sim_tunnel::P64Decode(c.Text, decoded), c.Valid) << c.Text;
    // What a refused text leaves in decoded is not part of the contract, so it is not compared.
    if (c.Valid) {
      EXPECT_EQ(decoded, c.Bytes) << c.Text;
    }
  }
}

TEST(SimTunnelCodec, DecodeUploadTakesOnlyTheExactForm) {
  struct TCase {
    std::string Body;
    bool Valid;
    int64_t Sequence;
    std::string Bytes;
  };
  // The sequence is plain digits up to 2147483647; one more is refused even though the field is 64
  // bits wide. An empty body is a valid upload of no bytes, but the body field must be present and
  // come second. Percent escapes are not undone, so "%2B" fails on its '%'.
  const TCase cases[] = {
      {"sequence=0&body=ywjJ", true, 0, "abc"},
      {"sequence=2147483647&body=", true, 2147483647, ""},
      {"sequence=2147483648&body=", false, 0, ""},
      {"sequence=-1&body=ywjJ", false, 0, ""},
      {"sequence=+1&body=ywjJ", false, 0, ""},
      {"sequence=&body=ywjJ", false, 0, ""},
      {"body=ywjJ&sequence=0", false, 0, ""},
      {"sequence=1", false, 0, ""},
      {"sequence=1&body=yw%2BJ", false, 0, ""},
  };
  for (const TCase& c : cases) {
    sim_tunnel::TUpload upload;
    std::string error;
    EXPECT_EQ(sim_tunnel::DecodeUpload(c.Body, upload, error), c.Valid) << c.Body;
    // A refusal has to come with an error text; the upload is then not looked at.
    if (!c.Valid) {
      EXPECT_FALSE(error.empty()) << c.Body;
      continue;
    }
    EXPECT_EQ(upload.Sequence, c.Sequence);
    EXPECT_EQ(upload.Bytes, c.Bytes);
  }
}

// Split at every offset, a head gives the same request and leaves the body's first bytes.
TEST(SimTunnelCodec, RequestHeadSplitAnywhere) {
  // The target is in absolute form, so the parser has to drop scheme, host and port to get
  // "/Write.php", and the header name is lower case, so its match must ignore case. The length of
  // 20 is that of the body added below.
  const std::string head = "POST http://127.0.0.1:81/Write.php?tunnel=3 HTTP/1.0\r\nHost: x\r\ncontent-length: 20\r\n\r\n";
  const std::string bytes = head + "sequence=0&body=ywjJ";
  for (size_t split = 0; split <= bytes.size(); ++split) {
    sim_tunnel::TRequestHeadParser parser;
    size_t consumed = 0;
    auto status = parser.Feed(std::string_view(bytes).substr(0, split), consumed);
    // Feed reports the bytes taken by that call alone, so the two calls are summed. With a split
    // past the head, the first call is given body bytes as well and must still report just
    // head.size().
    size_t total = consumed;
    if (status == sim_tunnel::TRequestHeadParser::EStatus::NeedMore) {
      status = parser.Feed(std::string_view(bytes).substr(split), consumed);
      total += consumed;
    }
    ASSERT_EQ(status, sim_tunnel::TRequestHeadParser::EStatus::Done) << split;
    EXPECT_EQ(total, head.size()) << split;
    EXPECT_EQ(parser.Head().Method, "POST");
    EXPECT_EQ(parser.Head().Path, "/Write.php");
    EXPECT_EQ(parser.Head().Query, "tunnel=3");
    EXPECT_EQ(parser.Head().ContentLength, 20u);
  }
  // In turn: no version, a path without its leading slash, a header without a colon, a negative
  // length, and a head that passes the size limit before its blank line. The last must be an
  // error, not NeedMore, or a peer could make the buffer grow without end.
  for (const std::string& bad : {std::string("GET /Read.php\r\n\r\n"), std::string("GET Read.php HTTP/1.1\r\n\r\n"),
                                std::string("GET / HTTP/1.1\r\nno colon\r\n\r\n"),
                                std::string("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"),
                                "GET / HTTP/1.1\r\nX: " + std::string(sim_tunnel::kMaxRequestHead, 'x')}) {
    sim_tunnel::TRequestHeadParser parser;
    size_t consumed = 0;
    EXPECT_EQ(parser.Feed(bad, consumed), sim_tunnel::TRequestHeadParser::EStatus::Error) << bad.substr(0, 40);
  }
}

// A raw download: everything the tunnel port sends on one GET.
class TDownload {
public:
  // The handlers are attached before connecting so no early data or close is missed. The request
  // is written at once; the socket buffers it until the connection is up.
  TDownload(uint16_t port, const std::string& request = "GET /Read.php HTTP/1.1\r\nHost: x\r\n\r\n") {
    QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { Bytes += socket_.readAll().toStdString(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, [this] { Closed = true; });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.write(request.data(), static_cast<qint64>(request.size()));
  }
  // The body after the response head, once the two leading lines are there.
  bool WaitForLines() {
    return WaitUntil([&] {
      const size_t body = Bytes.find("\r\n\r\n");
      return body != std::string::npos && Bytes.find("\r\n", Bytes.find("\r\n", body + 4) + 2) != std::string::npos;
    });
  }
  // This and the two methods below do not check their searches, so the head and both lines must
  // already be in Bytes.
  std::string Body() const { return Bytes.substr(Bytes.find("\r\n\r\n") + 4); }
  // The upload address is the second body line: for "a\r\nURL\r\nrest", first is 3 and the text up
  // to the next line end is "URL".
  std::string UploadUrl() const {
    const std::string body = Body();
    const size_t first = body.find("\r\n") + 2;
    return body.substr(first, body.find("\r\n", first) - first);
  }
  std::string AfterLines() const {
    const std::string body = Body();
    return body.substr(body.find("\r\n", body.find("\r\n") + 2) + 2);
  }
  // An abort drops the connection at once, with no orderly shutdown first.
  void Close() { socket_.abort(); }

  std::string Bytes;
  bool Closed = false;

private:
  // Declared last, so it is destroyed first: a disconnected signal from its destructor still finds
  // Bytes and Closed alive.
  QTcpSocket socket_;
};

class SimTunnel : public ::testing::Test {
protected:
  // A failed assertion here keeps the test body from running, so tests can use both ports without
  // checking.
  void SetUp() override {
    BuildP64Alphabet();
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(tunnel.Listen());
  }
  // Posts one upload and returns the status (0 when no response came).
  int Post(const std::string& url, const std::string& body) {
    // The handler and URL are set before the request starts. Waiting here makes the asynchronous
    // post synchronous, so a test's uploads arrive strictly one after another.
    THttpCli client;
    bool done = false;
    client.OnRequestDone = [&](uint16_t) { done = true; };
    client.URL = url;
    client.PostASync(body);
    if (!WaitUntil([&] { return done; })) return 0;
    return client.StatusCode();
  }
  int Upload(const std::string& url, int sequence, const std::string& bytes) {
    // The encoded text goes in unescaped, as the decoder expects: sequence 0 with "abc" posts
    // "sequence=0&body=ywjJ". Malformed bodies go through Post directly.
    return Post(url, "sequence=" + std::to_string(sequence) + "&body=" + P64Encode(bytes));
  }
  std::string ServerSaw() {
    TSimConnection* connection = server.LastConnection();
    // With no connection yet this is empty, so it can be polled inside WaitUntil.
    return connection ? connection->RawReceived() : std::string();
  }

  // The tunnel is constructed from the server, so the server is declared first and outlives it.
  TSimServer server;
  TSimTunnelServer tunnel{server};
};

TEST_F(SimTunnel, DownloadCarriesLinesThenTheConnectionsBytes) {
  // Queued at the moment of acceptance, these bytes test that the two lines still go out ahead of
  // them.
  QObject::connect(&server, &TSimServer::ConnectionAccepted,
                   [](TSimConnection* connection) { connection->QueueRaw("from the server"); });
  TDownload download(tunnel.Port());
  ASSERT_TRUE(download.WaitForLines());
  // rfind with position 0 can match just at the start, so a result of 0 means "begins with".
  EXPECT_EQ(download.Bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(download.Body().rfind(std::string(sim_tunnel::kFirstLine) + "\r\n", 0), 0u);
  const std::string url = download.UploadUrl();
  EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(tunnel.Port()) + "/Write.php?", 0), 0u) << url;
  ASSERT_TRUE(WaitUntil([&] { return download.AfterLines() == "from the server"; })) << download.AfterLines();
  EXPECT_EQ(tunnel.Figures().Downloads, 1);
}

// Uploads reach the connection in order, once each: a repeat is acknowledged and not
// applied; an upload to a tunnel that does not exist is refused. A gap is refused and ends
// the tunnel: the bytes in it are lost for good.
TEST_F(SimTunnel, UploadsApplyInSequenceOnce) {
  TDownload download(tunnel.Port());
  ASSERT_TRUE(download.WaitForLines());
  const std::string url = download.UploadUrl();
  EXPECT_EQ(Upload(url, 0, "command=set_output"), 200);
  EXPECT_EQ(Upload(url, 0, "command=set_output"), 200);
  EXPECT_EQ(Upload(url, 1, "&mode=zlib\r\n"), 200);
  EXPECT_EQ(Post(url, "sequence=2&body=%%"), 400);
  EXPECT_EQ(Upload(url + "9", 2, "x"), 404);
  EXPECT_EQ(Upload("http://127.0.0.1:" + std::to_string(tunnel.Port()) + "/Other.php", 0, "x"), 404);
  ASSERT_TRUE(WaitUntil([&] { return ServerSaw() == "command=set_output&mode=zlib\r\n"; })) << ServerSaw();
  EXPECT_EQ(tunnel.Figures().UploadsApplied, 2);
  EXPECT_EQ(tunnel.Figures().UploadsRepeated, 1);
  EXPECT_FALSE(download.Closed);

  EXPECT_EQ(Upload(url, 3, "later"), 409);
  EXPECT_TRUE(WaitUntil([&] { return download.Closed && server.ConnectionCount() == 0; }));
  EXPECT_EQ(tunnel.Figures().SequenceGaps, 1);
  EXPECT_EQ(Upload(url, 2, "command"), 404);
  EXPECT_EQ(tunnel.Figures().UploadsApplied, 2);
}

// The library's tunnel through the upload faults that its retry mends, an upload refused
// with 500 and one whose 200 was lost: every byte reaches the server once, in order, with
// no gap, and the tunnel stays up.
TEST_F(SimTunnel, TheClientsRetriesReachTheServerOnceEach) {
  THttpTunnel client(tunnel.ReadUrl());
  int connected = 0;
  int disconnected = 0;
  client.OnConnected = [&](TGenericServerConnection*) { ++connected; };
  client.OnDisconnected = [&](TGenericServerConnection*) { ++disconnected; };
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(WaitUntil([&] { return connected == 1; }));
  const std::string pieces[] = {"command=", "set_output", "&mode=zlib\r\n", "command=set_input"};
  std::string sent;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i == 0) tunnel.Faults().FailUploads = 1;
    if (i == 1) tunnel.Faults().LoseUploadReplies = 1;
    client.Send(pieces[i]);
    sent += pieces[i];
    ASSERT_TRUE(WaitUntil([&] { return client.SequenceNumber() > i || disconnected > 0; }));
    ASSERT_EQ(disconnected, 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return ServerSaw() == sent; })) << ServerSaw();
  EXPECT_EQ(tunnel.Figures().UploadsApplied, 4);
  EXPECT_EQ(tunnel.Figures().UploadsRepeated, 1);
  EXPECT_EQ(tunnel.Figures().UploadsFailedByFault, 2);
  EXPECT_EQ(tunnel.Figures().SequenceGaps, 0);
  EXPECT_EQ(tunnel.OpenTunnels(), 1);
}

TEST_F(SimTunnel, ScriptedUploadFaults) {
  TDownload download(tunnel.Port());
  ASSERT_TRUE(download.WaitForLines());
  const std::string url = download.UploadUrl();
  // The connection behind checks the preamble: the pieces are pieces of it.
  tunnel.Faults().FailUploads = 1;
  // The failed upload leaves sequence 0 open, so the next one can use it with other bytes.
  EXPECT_EQ(Upload(url, 0, "xx"), 500);  // not applied
  tunnel.Faults().LoseUploadReplies = 1;
  EXPECT_EQ(Upload(url, 0, "co"), 500);  // applied, its 200 lost
  EXPECT_EQ(Upload(url, 0, "co"), 200);  // the retry: acknowledged only
  tunnel.Faults().DelayMs = 300;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(Upload(url, 1, "mm"), 200);
  EXPECT_GE(clock.elapsed(), 300);
  // "co" and "mm" once each: an applied "xx" or a second "co" would show here.
  ASSERT_TRUE(WaitUntil([&] { return ServerSaw() == "comm"; })) << ServerSaw();
}

// The download ends when the connection behind it closes, when the fault script drops it
// (in the middle of a piece), and its connection ends when the client drops the download.
TEST_F(SimTunnel, DownloadAndConnectionEndTogether) {
  {
    TDownload download(tunnel.Port());
    ASSERT_TRUE(download.WaitForLines());
    // LastConnection is used without a null check below, so the connection must be there first.
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }));
    server.LastConnection()->Close();
    EXPECT_TRUE(WaitUntil([&] { return download.Closed; }));
  }
  {
    TDownload download(tunnel.Port());
    ASSERT_TRUE(download.WaitForLines());
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }));
    // Set before the bytes are queued, so that it hits this piece: of ten bytes, the first five
    // arrive and then the download closes.
    tunnel.Faults().DropDownloadMidPiece = true;
    server.LastConnection()->QueueRaw("0123456789");
    ASSERT_TRUE(WaitUntil([&] { return download.Closed; }));
    EXPECT_EQ(download.AfterLines(), "01234");
    EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0; }));
  }
  {
    TDownload download(tunnel.Port());
    ASSERT_TRUE(download.WaitForLines());
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }));
    download.Close();
    EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0 && tunnel.OpenTunnels() == 0; }));
  }
  TDownload download(tunnel.Port());
  ASSERT_TRUE(download.WaitForLines());
  // Here the download is idle, with no piece under way.
  tunnel.DropDownloads();
  EXPECT_TRUE(WaitUntil([&] { return download.Closed; }));
}

TEST_F(SimTunnel, OtherRequestsAreRefused) {
  // The last request announces a large body but sends none of it, so the refusal has to come from
  // the head alone.
  for (const char* request : {"GET /Other.php HTTP/1.1\r\n\r\n", "PUT /Read.php HTTP/1.1\r\n\r\n",
                                    "nonsense\r\n\r\n",
                                    "POST /Write.php HTTP/1.1\r\nContent-Length: 999999\r\n\r\n"}) {
    TDownload download(tunnel.Port(), request);
    // Refusals carry no leading lines, so the test waits for the close instead.
    ASSERT_TRUE(WaitUntil([&] { return download.Closed; })) << request;
    EXPECT_EQ(download.Bytes.rfind("HTTP/1.1 4", 0), 0u) << download.Bytes;
  }
  // A refused GET does not count as a download.
  EXPECT_EQ(tunnel.Figures().Downloads, 0);
}

}  // namespace
