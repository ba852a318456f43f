// The HTTP tunnel transport against a scripted loopback peer: the download's leading lines
// however they are split, uploads in chunks and in order, retries and the failure budget,
// the proxy settings, the end of the tunnel, and hostile downloads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimTunnelCodec.h"
#include "TestSupport.h"
#include "TunnelPeer.h"
#include "platform/HttpClient.h"
#include "platform/P64.h"
#include "server_connection/HttpTunnels.h"
#include "server_connection/TalkWithServer.h"
#include "server_connection/TunnelLeadingLines.h"

using test_support::WaitUntil;
using tunnel_test::TPeerRequest;
using tunnel_test::TTunnelPeer;
using TReaderState = THttpTunnel::TReaderState;

struct THttpTunnelTestAccess {
  static THttpCli& Reader(THttpTunnel& tunnel) { return *tunnel.reader_; }
  static THttpCli& Writer(THttpTunnel& tunnel) { return *tunnel.writer_; }
  static size_t Buffered(THttpTunnel& tunnel) { return tunnel.Buffered(); }
  static const std::string& WriteBuffer(THttpTunnel& tunnel) { return tunnel.writeBuffer_; }
};

namespace {

// What the tunnel raised.
struct TEvents {
  int Connected = 0;
  int Disconnected = 0;
  std::string Data;  // everything ReadData gave inside OnDataAvailable
  std::vector<std::string> DebugTexts;
};

class HttpTunnel : public ::testing::Test {
protected:
  void SetUp() override { BuildP64Alphabet(); }

  THttpTunnel& Make(const std::string& url) {
    tunnel = std::make_unique<THttpTunnel>(url);
    tunnel->OnConnected = [this](TGenericServerConnection*) { ++events.Connected; };
    tunnel->OnDisconnected = [this](TGenericServerConnection*) { ++events.Disconnected; };
    tunnel->OnDataAvailable = [this](TGenericServerConnection* sender) {
      std::string bytes;
      sender->ReadData(bytes, SIZE_MAX);
      events.Data += bytes;
    };
    tunnel->OnDebugMessage = [this](TGenericServerConnection*, const std::string& text) {
      events.DebugTexts.push_back(text);
    };
    return *tunnel;
  }
  bool WaitForDownload() {
    return WaitUntil([&] { return !peer.Requests.empty() && peer.Requests.back().Method == "GET"; });
  }
  // A tunnel whose download has sent its two lines (upload address on the peer).
  bool Open() {
    Make(peer.Url("/Read.php"));
    if (!tunnel->Connect() || !WaitForDownload()) return false;
    peer.WriteDownload("VELQOR-TUNNEL 1\r\n" + peer.Url("/Write.php?tunnel=1") + "\r\n");
    return WaitUntil([&] { return events.Connected == 1; });
  }
  bool WaitClosed() { return WaitUntil([&] { return tunnel->ReaderState() == TReaderState::Closed; }); }

  TTunnelPeer peer;
  std::unique_ptr<THttpTunnel> tunnel;
  TEvents events;
};

sim_tunnel::TUpload Decode(const TPeerRequest& request) {
  sim_tunnel::TUpload upload;
  std::string error;
  EXPECT_TRUE(sim_tunnel::DecodeUpload(request.Body, upload, error)) << error << ": " << request.Body.substr(0, 40);
  return upload;
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The leading lines in three pieces: OnConnected once, after the second CR LF, with the
// upload address set; the bytes behind it in the same piece are data at once.
TEST_F(HttpTunnel, LeadingLinesSplitOverThreePieces) {
  Make(peer.Url("/Read.php"));
  ASSERT_TRUE(tunnel->Connect());
  EXPECT_EQ(tunnel->ReaderState(), TReaderState::Starting);
  ASSERT_TRUE(WaitForDownload());
  EXPECT_EQ(peer.Requests[0].Target, "/Read.php");
  const std::string address = peer.Url("/Write.php?tunnel=7");
  const std::string pieces[] = {"VELQOR-TUNNEL 1\r", "\n" + address.substr(0, 10), address.substr(10) + "\r\nabc"};
  for (const std::string& piece : pieces) {
    peer.WriteDownload(piece);
    test_support::RunEventLoopFor(50);
    if (&piece != &pieces[2]) {
      EXPECT_EQ(events.Connected, 0);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return events.Data == "abc"; })) << events.Data;
  EXPECT_EQ(events.Connected, 1);
  EXPECT_EQ(tunnel->ReaderState(), TReaderState::Connected);
  EXPECT_EQ(tunnel->UploadUrl(), address);
  peer.WriteDownload("def");
  EXPECT_TRUE(WaitUntil([&] { return events.Data == "abcdef"; }));
}

// 6000 + 6000 + 3000 bytes given at once leave as three uploads numbered 0, 1, 2, each
// posted only after the previous one succeeded; together they are the bytes given.
TEST_F(HttpTunnel, UploadsLeaveInChunksOneAtATime) {
  ASSERT_TRUE(Open());
  peer.HoldUploads = true;
  const std::string bytes = Pattern(15000);
  tunnel->Send(bytes.substr(0, 6000));
  tunnel->Send(bytes.substr(6000, 6000));
  tunnel->Send(bytes.substr(12000));
  std::string received;
  for (int sequence = 0; sequence < 3; ++sequence) {
    ASSERT_TRUE(WaitUntil([&] { return peer.HeldUploads() == 1; })) << sequence;
    test_support::RunEventLoopFor(50);
    const std::vector<TPeerRequest> uploads = peer.Uploads();
    ASSERT_EQ(uploads.size(), static_cast<size_t>(sequence + 1));
    EXPECT_EQ(uploads.back().Target, "/Write.php?tunnel=1");
    EXPECT_NE(uploads.back().Head.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    const sim_tunnel::TUpload upload = Decode(uploads.back());
    EXPECT_EQ(upload.Sequence, sequence);
    EXPECT_EQ(upload.Bytes.size(), sequence < 2 ? 6000u : 3000u);
    received += upload.Bytes;
    peer.ReleaseUploads(200);
  }
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(WaitUntil([&] { return tunnel->SequenceNumber() == 3; }));
  EXPECT_TRUE(events.DebugTexts.empty());
}

// A failed upload is posted again unchanged; the budget lets failures pass while successes
// outweigh them, and the fourth failure beyond them closes the tunnel with its final text.
TEST_F(HttpTunnel, RetriesAndTheFailureBudget) {
  struct TCase {
    const char* Name;
    std::vector<int> Statuses;  // answers to the uploads, in order
    bool Closes;
    int ErrorTexts;  // "Error sending data to server:  " texts
  };
  const TCase cases[] = {
      {"one failure", {500, 200, 200}, false, 1},
      {"four in a row", {500, 500, 500, 500}, true, 3},
      {"a success between", {500, 500, 200, 500, 500, 200}, false, 4},
      {"budget spent", {500, 200, 500, 500, 500, 500}, true, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    peer.Requests.clear();
    events = TEvents();
    ASSERT_TRUE(Open());
    peer.UploadStatuses.assign(c.Statuses.begin(), c.Statuses.end());
    // A new chunk after each answered upload, so that every status is used.
    size_t answered = 0;
    while (answered < c.Statuses.size() && tunnel->ReaderState() == TReaderState::Connected) {
      if (tunnel->WriterState() == THttpTunnel::TWriterState::Idle) tunnel->Send("chunk " + std::to_string(answered));
      ASSERT_TRUE(WaitUntil([&] { return peer.Uploads().size() > answered; }));
      answered = peer.Uploads().size();
      test_support::RunEventLoopFor(30);
    }
    if (c.Closes) {
      ASSERT_TRUE(WaitClosed());
    } else {
      test_support::RunEventLoopFor(50);
      EXPECT_EQ(tunnel->ReaderState(), TReaderState::Connected);
    }
    // Each upload after a failure repeats it, number and bytes; every other one is the
    // next chunk with the next number.
    const std::vector<TPeerRequest> uploads = peer.Uploads();
    int64_t nextSequence = 0;
    for (size_t i = 0; i < uploads.size(); ++i) {
      const sim_tunnel::TUpload upload = Decode(uploads[i]);
      const bool retry = i > 0 && c.Statuses[i - 1] != 200;
      if (retry) {
        EXPECT_EQ(uploads[i].Body, uploads[i - 1].Body) << "retry " << i;
      } else {
        EXPECT_EQ(upload.Bytes, "chunk " + std::to_string(i)) << i;
      }
      EXPECT_EQ(upload.Sequence, nextSequence) << i;
      if (c.Statuses[i] == 200) ++nextSequence;
    }
    std::vector<std::string> expected(c.ErrorTexts, "Error sending data to server:  500, Internal Server Error, state: 0");
    if (c.Closes) expected.push_back("ERROR sending data to server:  500, Internal Server Error, state: 0");
    EXPECT_EQ(events.DebugTexts, expected);
    EXPECT_EQ(events.Disconnected, c.Closes ? 1 : 0);
    tunnel.reset();
  }
}

// With an HTTP proxy and a SOCKS proxy both set, both requests go to the HTTP proxy (here
// the peer), in absolute form; the SOCKS port is closed and never tried.
TEST_F(HttpTunnel, AnHttpProxyWinsOverSocks) {
  Make("http://tunnel.invalid:8080/Read.php");
  tunnel->HttpProxy.Host = "127.0.0.1";
  tunnel->HttpProxy.Port = peer.Port();
  tunnel->Socks.Server = "127.0.0.1";
  tunnel->Socks.Port = test_support::FreeTcpPort();
  tunnel->Socks.Level = 5;
  ASSERT_TRUE(tunnel->Connect());
  ASSERT_TRUE(WaitForDownload());
  EXPECT_EQ(peer.Requests[0].Target, "http://tunnel.invalid:8080/Read.php");
  peer.WriteDownload("first\r\n/Write.php\r\n");
  ASSERT_TRUE(WaitUntil([&] { return events.Connected == 1; }));
  EXPECT_EQ(tunnel->UploadUrl(), "http://tunnel.invalid:8080/Write.php");
  tunnel->Send("x");
  ASSERT_TRUE(WaitUntil([&] { return peer.Uploads().size() == 1; }));
  EXPECT_EQ(peer.Uploads()[0].Target, "http://tunnel.invalid:8080/Write.php");
  EXPECT_TRUE(WaitUntil([&] { return tunnel->SequenceNumber() == 1; }));
}

// Close is final: one OnDisconnected, none from a second Close or the destructor; later
// bytes are dropped, bytes received before are still handed out.
TEST_F(HttpTunnel, CloseIsFinalAndRaisesOnce) {
  ASSERT_TRUE(Open());
  tunnel->OnDataAvailable = nullptr;
  peer.WriteDownload("kept");
  test_support::RunEventLoopFor(100);
  tunnel->Close();
  tunnel->Close();
  EXPECT_EQ(events.Disconnected, 1);
  tunnel->Send("dropped");
  test_support::RunEventLoopFor(50);
  EXPECT_TRUE(peer.Uploads().empty());
  std::string data;
  tunnel->ReadData(data, SIZE_MAX);
  EXPECT_EQ(data, "kept");
  tunnel.reset();
  EXPECT_EQ(events.Disconnected, 1);
}

// The download ends with the server, or from inside the data handler, and the tunnel with it.
TEST_F(HttpTunnel, TheDownloadsEndClosesTheTunnel) {
  ASSERT_TRUE(Open());
  peer.CloseDownload();
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(events.Disconnected, 1);

  events = TEvents();
  peer.Requests.clear();
  ASSERT_TRUE(Open());
  tunnel->OnDataAvailable = [this](TGenericServerConnection* sender) { sender->Close(); };
  peer.WriteDownload("one");
  ASSERT_TRUE(WaitClosed());
  peer.WriteDownload("two");
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(events.Disconnected, 1);
}

// While the session reads nothing, the tunnel holds its bound (and the rest of one read)
// and its download pauses; reads of an odd size then take every byte, in order, and the
// download goes on.
TEST_F(HttpTunnel, TheDownloadPausesAtTheBufferBoundAndLosesNothing) {
  ASSERT_TRUE(Open());
  tunnel->OnDataAvailable = nullptr;
  const THttpCli& reader = THttpTunnelTestAccess::Reader(*tunnel);
  const std::string bytes = Pattern(4 * THttpTunnel::kMaxBufferedDownload);
  peer.WriteDownload(bytes);
  ASSERT_TRUE(WaitUntil([&] { return reader.ReceivingPaused(); }));
  test_support::RunEventLoopFor(100);
  EXPECT_GE(THttpTunnelTestAccess::Buffered(*tunnel), THttpTunnel::kMaxBufferedDownload);
  EXPECT_LE(THttpTunnelTestAccess::Buffered(*tunnel), THttpTunnel::kMaxBufferedDownload + THttpCli::kReadSize);
  std::string received;
  ASSERT_TRUE(WaitUntil([&] {
    std::string piece;
    tunnel->ReadData(piece, 100003);
    received += piece;
    return received.size() >= bytes.size();
  }));
  EXPECT_TRUE(received == bytes) << received.size();
  EXPECT_FALSE(reader.ReceivingPaused());
}

// A session that takes a little at a time gets every byte that came before the end of
// the download, the paused part included, before the tunnel closes.
TEST_F(HttpTunnel, TheDownloadsEndWaitsBehindUnreadBytes) {
  ASSERT_TRUE(Open());
  tunnel->OnDataAvailable = [this](TGenericServerConnection* sender) {
    std::string bytes;
    sender->ReadData(bytes, 4099);
    events.Data += bytes;
  };
  size_t readAtTheEnd = 0;
  tunnel->OnDisconnected = [&](TGenericServerConnection*) {
    ++events.Disconnected;
    readAtTheEnd = events.Data.size();
  };
  const std::string bytes = Pattern(2 * THttpTunnel::kMaxBufferedDownload);
  peer.WriteDownload(bytes);
  peer.CloseDownload();
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(events.Disconnected, 1);
  EXPECT_EQ(readAtTheEnd, bytes.size());
  EXPECT_TRUE(events.Data == bytes) << events.Data.size();
}

// A chunk is cut from the write buffer only when the writer can take it at once.
TEST_F(HttpTunnel, NoChunkIsCutWhileTheWriterIsBusy) {
  ASSERT_TRUE(Open());
  THttpCli& writer = THttpTunnelTestAccess::Writer(*tunnel);
  peer.HoldUploads = true;
  writer.PostASync("foreign request");
  ASSERT_TRUE(WaitUntil([&] { return peer.HeldUploads() == 1; }));
  tunnel->Send("abc");
  test_support::RunEventLoopFor(50);
  EXPECT_EQ(THttpTunnelTestAccess::WriteBuffer(*tunnel), "abc");
  peer.HoldUploads = false;
  peer.ReleaseUploads(200);
  ASSERT_TRUE(WaitUntil([&] { return peer.Uploads().size() == 2; }));
  EXPECT_EQ(Decode(peer.Uploads()[1]).Bytes, "abc");
  EXPECT_TRUE(THttpTunnelTestAccess::WriteBuffer(*tunnel).empty());
}

// Downloads that are no tunnel, or stop being one: each closes the tunnel with a
// diagnostic that names the cause, within the time limit.
TEST_F(HttpTunnel, HostileDownloadsCloseWithADiagnostic) {
  struct TCase {
    const char* Name;
    std::string Head;
    std::string Body;
    bool CloseAfter;
    std::string Diagnostic;  // the start of it
    bool ConnectsFirst = false;
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string noLines(kMaxTunnelLeadingBytes, 'x');
  const TCase cases[] = {
      {"407 with a page", "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 5\r\n\r\n", "login", false,
       "HTTP tunnel refused:  407, Proxy Authentication Required"},
      {"404 without a body", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "", false,
       "HTTP tunnel refused:  404, Not Found"},
      {"500 page to the close", "HTTP/1.1 500 Oops\r\n\r\n", "first\r\nhttp://x/\r\n", true, "HTTP tunnel refused:  500, Oops"},
      {"no second line", "HTTP/1.1 200 OK\r\n\r\n", "first\r\n" + noLines, false,
       "Invalid data from HTTP tunnel:  no upload address in the first 65536 bytes"},
      {"address with a header", "HTTP/1.1 200 OK\r\n\r\n", "first\r\nhttp://x/\rX-Injected: 1\r\n", false,
       "Invalid data from HTTP tunnel:  the upload address"},
      {"address with a blank", "HTTP/1.1 200 OK\r\n\r\n", "first\r\nhttp://x/a b\r\n", false,
       "Invalid data from HTTP tunnel:  the upload address"},
      {"empty address", "HTTP/1.1 200 OK\r\n\r\n", "first\r\n\r\n", false, "Invalid data from HTTP tunnel:  the upload address"},
      {"other scheme", "HTTP/1.1 200 OK\r\n\r\n", "first\r\nftp://x/up\r\n", false,
       "Invalid data from HTTP tunnel:  the upload address"},
      {"overlong status line", "HTTP/1.1 200 ", std::string(70000, 'y'), false,
       "Invalid data from HTTP tunnel:  Status line too long"},
      {"overlong header", "HTTP/1.1 200 OK\r\nX-Filler: ", std::string(70000, 'y'), false,
       "Invalid data from HTTP tunnel:  Header too long"},
      {"bad chunk size", chunked, "zz\r\n", false, "Invalid data from HTTP tunnel:  Bad chunk size"},
      {"bad chunk end in a running tunnel", chunked, "13\r\nfirst\r\n/Write.php\r\nX\r\n", false,
       "Invalid data from HTTP tunnel:  Bad chunk end", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    events = TEvents();
    peer.Requests.clear();
    peer.DownloadHead = c.Head;
    Make(peer.Url("/Read.php"));
    ASSERT_TRUE(tunnel->Connect());
    ASSERT_TRUE(WaitForDownload());
    peer.WriteDownload(c.Body);
    if (c.CloseAfter) peer.CloseDownload();
    ASSERT_TRUE(WaitUntil([&] { return tunnel->ReaderState() == TReaderState::Closed; }, 3000));
    EXPECT_EQ(events.Connected, c.ConnectsFirst ? 1 : 0);
    EXPECT_EQ(events.Disconnected, 1);
    ASSERT_EQ(events.DebugTexts.size(), 1u);
    EXPECT_EQ(events.DebugTexts[0].rfind(c.Diagnostic, 0), 0u) << events.DebugTexts[0];
    tunnel.reset();
  }
}

TEST_F(HttpTunnel, ConnectFailsAtOnceForALocationThatIsNoHttpAddress) {
  Make("ftp://127.0.0.1/Read.php");
  EXPECT_FALSE(tunnel->Connect());
  EXPECT_EQ(tunnel->ErrorMessage.rfind("THttpTunnel.Connect, ", 0), 0u) << tunnel->ErrorMessage;
  EXPECT_EQ(events.Disconnected, 1);
}

TEST(TunnelLeadingLines, UploadAddressResolution) {
  struct TCase {
    std::string Line;
    bool Valid;
    std::string Address;
  };
  const std::string tunnelUrl = "http://proxy.example:8080/dir/Read.php?x=1";
  const TCase cases[] = {
      {"http://up.example/Write.php?t=1", true, "http://up.example/Write.php?t=1"},
      {"HTTP://up.example/", true, "HTTP://up.example/"},
      {"/Write.php?t=2", true, "http://proxy.example:8080/Write.php?t=2"},
      {"Write.php?t=3", true, "http://proxy.example:8080/dir/Write.php?t=3"},
      {"https://up.example/", false, ""},
      {"http://", false, ""},
      {"http://up.example:99999/", false, ""},
      {"http://up.example/\x7F", false, ""},
      {"http://up.example/\xE9", false, ""},
      {std::string("http://up.example/\0", 19), false, ""},
      {"http://up.example/\tx", false, ""},
  };
  for (const TCase& c : cases) {
    std::string address;
    EXPECT_EQ(ResolveTunnelUploadAddress(c.Line, tunnelUrl, address), c.Valid) << c.Line;
    if (c.Valid) {
      EXPECT_EQ(address, c.Address);
    }
  }
}

}  // namespace

namespace {

// A session with UseHttpTunnel set opens the tunnel for HttpTunnelUrl instead of a socket:
// its preamble is the first upload, and the tunnel's diagnostics reach the session's
// OnDebugMessage.
TEST_F(HttpTunnel, TheSessionSelectsTheTunnel) {
  auto* session = new TTalkWithServer;
  bool socketMade = false;
  session->MakeTransport = [&](const std::string&, const std::string&) {
    socketMade = true;
    return std::unique_ptr<TGenericServerConnection>();
  };
  std::vector<std::string> debugTexts;
  session->OnDebugMessage = [&](const std::string& text) { debugTexts.push_back(text); };
  session->Settings.UseHttpTunnel = 1;
  session->Settings.HttpTunnelUrl = peer.Url("/Read.php");
  session->Settings.ServerAddress = "unused.invalid:1";
  peer.UploadStatuses = {500};
  session->Connect();
  EXPECT_FALSE(socketMade);
  ASSERT_TRUE(WaitForDownload());
  peer.WriteDownload("VELQOR-TUNNEL 1\r\n/Write.php\r\n");
  ASSERT_TRUE(WaitUntil([&] { return peer.Uploads().size() == 2; }));
  EXPECT_EQ(session->State(), TSessionState::Connected);
  EXPECT_EQ(Decode(peer.Uploads()[0]).Bytes, "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n");
  EXPECT_EQ(peer.Uploads()[1].Body, peer.Uploads()[0].Body);
  EXPECT_EQ(debugTexts, (std::vector<std::string>{"Error sending data to server:  500, Internal Server Error, state: 0"}));
  session->Release();
  test_support::ProcessPostedEvents();
}

}  // namespace
