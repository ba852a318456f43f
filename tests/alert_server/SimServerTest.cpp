// The simulated server as a client sees it: preamble, request parsing, replies, handlers.
#include <gtest/gtest.h>

#include <QPointer>

#include "SimServer.h"
#include "SimTestClient.h"
#include "TestSupport.h"

using namespace sim_test;
using test_support::WaitUntil;

namespace {

const std::string kPing = Request(1, {{"command", "ping"}});

class SimServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    server.SetHandler("ping", [](TSimConnection& c, const TSimRequest& r) {
      c.Reply(r.Id, "<PONG/>");
    });
  }
  TSimConnection* WaitForConnection() {
    WaitUntil([&] { return server.LastConnection() != nullptr; });
    return server.LastConnection();
  }
  bool WaitForRequests(TSimConnection* c, size_t count) {
    return WaitUntil([&] { return c->Requests().size() >= count; });
  }

  TSimServer server;
};

}  // namespace

// The reply to a request is a frame in a zlib stream made at the default level, and the
// server keeps the client's bytes exactly as they arrived.
TEST_F(SimServerTest, RequestAfterPreambleGetsFrameReply) {
  TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  const std::string compressed = client.Compress(kPing);
  client.SendRaw(kPreamble + compressed);

  ASSERT_TRUE(client.WaitForFrames(1));
  EXPECT_EQ(client.ReceivedFrames(), (std::vector<TFrame>{{1, "<PONG/>"}}));
  EXPECT_EQ(client.Received().substr(0, 2), "\x78\x9C");
  TSimConnection* c = server.LastConnection();
  EXPECT_EQ(c->RawReceived(), kPreamble + compressed);
  EXPECT_EQ(c->State(), TSimConnection::EState::Open);
  EXPECT_EQ(server.ConnectionCount(), 1);
}

// Any byte of the preamble that differs closes the connection before a request is read.
TEST_F(SimServerTest, WrongPreambleClosesConnection) {
  std::string lastByte = kPreamble;
  lastByte.back() = 'X';
  std::string upperCase = kPreamble;
  upperCase[0] = 'C';
  TDeflater deflater;
  const std::string cases[] = {lastByte, upperCase, "command=set_output&mode=zlib\n",
                               deflater.Piece(kPing)};
  for (const std::string& opening : cases) {
    SCOPED_TRACE(opening);
    TTestClient client(server.Port());
    client.SendRaw(opening + TDeflater().Piece(kPing));
    EXPECT_TRUE(client.WaitForClose());
    TSimConnection* c = server.LastConnection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Error(), "bad preamble");
    EXPECT_TRUE(c->Requests().empty());
    EXPECT_TRUE(client.Received().empty());
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST_F(SimServerTest, PreambleSplitByteByByteIsAccepted) {
  TTestClient client(server.Port());
  TSimConnection* c = WaitForConnection();
  ASSERT_NE(c, nullptr);
  for (size_t i = 0; i < kPreamble.size(); ++i) {
    client.SendRaw(kPreamble.substr(i, 1));
    ASSERT_TRUE(WaitUntil([&] { return c->RawReceived().size() == i + 1; }));
  }
  EXPECT_EQ(c->State(), TSimConnection::EState::Open);
  client.SendRaw(client.Compress(kPing));
  EXPECT_TRUE(client.WaitForFrames(1));
}

// Several requests in one piece, cut into chunks of odd sizes, come out whole and in order
// with their ids, empty values and repeated names intact.
TEST_F(SimServerTest, RequestsParsedAcrossOddSplits) {
  const std::string content =
      Request(8, {{"command", "login"}, {"username", "ann"}, {"password", ""}}) +
      Request(0, {{"command", "confirm_login"}}) +
      Request(2147483647, {{"command", "x"}, {"k", "1"}, {"k", "2"}});
  const std::vector<TSimRequest> expected = {
      {8, {{"command", "login"}, {"username", "ann"}, {"password", ""}}},
      {0, {{"command", "confirm_login"}}},
      {2147483647, {{"command", "x"}, {"k", "1"}, {"k", "2"}}}};
  for (size_t chunk : {1u, 3u, 7u, 1000u}) {
    SCOPED_TRACE(chunk);
    TTestClient client(server.Port());
    const std::string wire = kPreamble + client.Compress(content);
    for (size_t at = 0; at < wire.size(); at += chunk) client.SendRaw(wire.substr(at, chunk));
    TSimConnection* c = WaitForConnection();
    ASSERT_TRUE(WaitForRequests(c, expected.size()));
    ASSERT_EQ(c->Requests().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(c->Requests()[i].Id, expected[i].Id);
      EXPECT_EQ(c->Requests()[i].Pairs, expected[i].Pairs);
    }
  }
}

// A request whose fields straddle two sync-flushed pieces is dispatched once, when whole.
TEST_F(SimServerTest, RequestSpanningTwoPiecesDispatchedOnce) {
  TTestClient client(server.Port());
  const size_t cut = 13;  // inside the "command" field
  client.SendSession(kPing.substr(0, cut));
  TSimConnection* c = WaitForConnection();
  test_support::RunEventLoopFor(50);
  EXPECT_TRUE(c->Requests().empty());
  client.SendRaw(client.Compress(kPing.substr(cut) + kPing));
  ASSERT_TRUE(WaitForRequests(c, 2));
  EXPECT_EQ(c->Requests()[0].Command(), "ping");
  EXPECT_TRUE(client.WaitForFrames(2));
}

TEST_F(SimServerTest, UnknownCommandGoesToDefaultHandlerWithoutReply) {
  std::vector<std::string> defaulted;
  server.SetDefaultHandler(
      [&](TSimConnection&, const TSimRequest& r) { defaulted.push_back(r.Command()); });
  TTestClient client(server.Port());
  client.SendSession(Request(3, {{"command", "nonsense"}}) + kPing);
  ASSERT_TRUE(client.WaitForFrames(1));
  EXPECT_EQ(client.ReceivedFrames(), (std::vector<TFrame>{{1, "<PONG/>"}}));
  EXPECT_EQ(defaulted, std::vector<std::string>{"nonsense"});
  EXPECT_EQ(server.UnknownCommands(), std::vector<std::string>{"nonsense"});
}

// Replies made in one turn, several of them on one id, leave in one sync-flushed piece.
TEST_F(SimServerTest, SeveralRepliesOnOneIdLeaveInOneFlush) {
  server.SetHandler("login", [](TSimConnection& c, const TSimRequest& r) {
    for (const char* body : {"<A/>", "", "<C/>"}) c.Reply(r.Id, body);
  });
  TTestClient client(server.Port());
  client.SendSession(Request(5, {{"command", "login"}}));
  ASSERT_TRUE(client.WaitForFrames(3));
  test_support::RunEventLoopFor(20);
  EXPECT_EQ(client.ReceivedFrames(), (std::vector<TFrame>{{5, "<A/>"}, {5, ""}, {5, "<C/>"}}));
  const std::string& wire = client.Received();
  const std::string syncMarker("\x00\x00\xFF\xFF", 4);
  EXPECT_EQ(wire.find(syncMarker), wire.size() - 4);
}

// A handler keeps the connection and answers on a later turn.
TEST_F(SimServerTest, HandlerRepliesLaterThroughKeptConnection) {
  QPointer<TSimConnection> kept;
  int32_t keptId = 0;
  server.SetHandler("get_alerts", [&](TSimConnection& c, const TSimRequest& r) {
    kept = &c;
    keptId = r.Id;
  });
  TTestClient client(server.Port());
  client.SendSession(Request(4, {{"command", "get_alerts"}}));
  ASSERT_TRUE(WaitUntil([&] { return kept != nullptr; }));
  test_support::RunEventLoopFor(30);
  EXPECT_TRUE(client.ReceivedFrames().empty());
  kept->Reply(keptId, "<DATA/>");
  ASSERT_TRUE(client.WaitForFrames(1));
  EXPECT_EQ(client.ReceivedFrames()[0], (TFrame{4, "<DATA/>"}));
}

// Reply rules hold replies of one command until released, or drop them, while other
// commands are answered as usual.
TEST_F(SimServerTest, ReplyRulesHoldAndDrop) {
  server.SetHandler("get_alerts", [](TSimConnection& c, const TSimRequest& r) {
    c.Reply(r.Id, "<DATA/>");
  });
  server.ReplyRules().Set("get_alerts", TSimReplyRules::EAction::Hold);
  server.ReplyRules().Set("download", TSimReplyRules::EAction::Drop);
  server.SetHandler("download", [](TSimConnection& c, const TSimRequest& r) {
    c.Reply(r.Id, "GIF");
  });
  TTestClient client(server.Port());
  client.SendSession(Request(2, {{"command", "get_alerts"}}) +
                     Request(3, {{"command", "download"}}) + kPing);
  ASSERT_TRUE(client.WaitForFrames(1));
  test_support::RunEventLoopFor(30);
  EXPECT_EQ(client.ReceivedFrames(), (std::vector<TFrame>{{1, "<PONG/>"}}));
  EXPECT_EQ(server.ReplyRules().HeldCount(), 1u);

  EXPECT_EQ(server.ReplyRules().Release("get_alerts"), 1);
  ASSERT_TRUE(client.WaitForFrames(2));
  EXPECT_EQ(client.ReceivedFrames().back(), (TFrame{2, "<DATA/>"}));
  EXPECT_EQ(server.ReplyRules().HeldCount(), 0u);
}

// A held reply whose connection has closed is not sent anywhere.
TEST_F(SimServerTest, HeldReplyForClosedConnectionIsDiscarded) {
  server.ReplyRules().Set("ping", TSimReplyRules::EAction::Hold);
  {
    TTestClient client(server.Port());
    client.SendSession(kPing);
    ASSERT_TRUE(WaitUntil([&] { return server.ReplyRules().HeldCount() == 1; }));
    client.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 0; }));
  }
  EXPECT_EQ(server.ReplyRules().ReleaseAll(), 0);
}

// The signal carries each request; the count follows clients coming and going.
TEST_F(SimServerTest, RequestSignalAndConnectionCount) {
  std::vector<std::string> seen;
  QObject::connect(&server, &TSimServer::RequestArrived,
                   [&](TSimConnection*, const TSimRequest& r) { seen.push_back(r.Command()); });
  TTestClient first(server.Port());
  TTestClient second(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 2; }));
  first.SendSession(kPing);
  ASSERT_TRUE(WaitUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0], "ping");
  first.Disconnect();
  EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }));
  EXPECT_EQ(server.Connections().size(), 2u);  // recording keeps the closed one
}

// A handler that closes the connection stops the dispatch of the rest of the piece, and
// a handler that throws is recorded without harming the connection.
TEST_F(SimServerTest, HandlerCloseAndHandlerException) {
  server.SetHandler("bye", [](TSimConnection& c, const TSimRequest&) { c.Close(); });
  server.SetHandler("boom", [](TSimConnection&, const TSimRequest&) {
    throw std::runtime_error("handler failed");
  });
  TTestClient client(server.Port());
  client.SendSession(Request(0, {{"command", "boom"}}) + kPing +
                     Request(0, {{"command", "bye"}}) + kPing);
  EXPECT_TRUE(client.WaitForClose());
  TSimConnection* c = server.LastConnection();
  EXPECT_EQ(c->Requests().size(), 3u);
  EXPECT_EQ(server.HandlerErrors(), std::vector<std::string>{"boom: handler failed"});
  EXPECT_TRUE(c->Error().empty());
  EXPECT_TRUE(client.ReceivedFrames().empty());  // the queued pong went with the close
}

// Broken client streams close the connection with a reason; requests that arrived whole
// before the fault are still served.
TEST_F(SimServerTest, BrokenClientStreamClosesConnection) {
  struct Case {
    const char* name;
    std::string content;   // compressed after kPing in the same piece
    std::string rawAfter;  // raw bytes after that piece
    int flush;
    const char* errorStart;
  };
  const Case cases[] = {
      {"corrupt zlib", "", std::string("\xFF\xFF\xFF\xFF", 4), Z_SYNC_FLUSH, "invalid zlib data"},
      {"negative field length", Le32(-1) + "abcd", "", Z_SYNC_FLUSH, "bad request: bad field"},
      {"huge field length", Le32(0x7FFFFFF0), "", Z_SYNC_FLUSH, "bad request: bad field"},
      {"leading zero id", Field("message_id") + Field("01") + Le32(0), "", Z_SYNC_FLUSH,
       "bad request: bad message_id"},
      {"id not a number", Field("message_id") + Field("1x") + Le32(0), "", Z_SYNC_FLUSH,
       "bad request: bad message_id"},
      {"id beyond 32 bits", Field("message_id") + Field("2147483648") + Le32(0), "", Z_SYNC_FLUSH,
       "bad request: bad message_id"},
      {"bytes after stream end", "", "more", Z_FINISH, "bytes after the end"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TTestClient client(server.Port());
    client.SendRaw(kPreamble + client.Compress(kPing + test.content, test.flush) + test.rawAfter);
    ASSERT_TRUE(client.WaitForClose());
    TSimConnection* c = server.LastConnection();
    EXPECT_EQ(c->Error().rfind(test.errorStart, 0), 0u) << c->Error();
    ASSERT_EQ(c->Requests().size(), 1u);
  }
}

// A finished client stream with nothing after it is not an error.
TEST_F(SimServerTest, FinishedClientStreamStaysOpen) {
  TTestClient client(server.Port());
  client.SendRaw(kPreamble + client.Compress(kPing, Z_FINISH));
  ASSERT_TRUE(client.WaitForFrames(1));
  EXPECT_TRUE(server.LastConnection()->IsOpen());
}

// Without recording (as the program runs) requests are still served, nothing is kept, and a
// closed connection is freed.
TEST_F(SimServerTest, WithoutRecordingClosedConnectionsAreFreed) {
  server.SetRecording(false);
  QPointer<TSimConnection> connection;
  {
    TTestClient client(server.Port());
    client.SendSession(kPing + Request(0, {{"command", "unknown"}}));
    ASSERT_TRUE(client.WaitForFrames(1));
    connection = server.LastConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->Requests().empty());
    EXPECT_TRUE(connection->RawReceived().empty());
    client.Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return connection.isNull(); }));
  }
  EXPECT_TRUE(server.Connections().empty());
  EXPECT_TRUE(server.UnknownCommands().empty());
}
