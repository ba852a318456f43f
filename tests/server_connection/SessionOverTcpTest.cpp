// The session against the simulated alert server over a real loopback TCP connection:
// the bytes the server sees, reply routing, hostile server streams, a session dropped
// inside its own dispatch, failed connects, and a session through a real SOCKS proxy.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "SimServer.h"
#include "TestSupport.h"
#include "server_connection/TalkWithServer.h"

using test_support::WaitUntil;

namespace {

const std::string kPreamble =
    "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";

struct TReplyLog {
  std::vector<std::pair<bool, std::string>> calls;
  TServerResponseCallback Callback() {
    return [this](bool ok, const std::string& body, const TMessageToServer&) {
      calls.emplace_back(ok, body);
    };
  }
};

class SessionOverTcp : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server.Listen()) << server.ListenError(); }
  void TearDown() override {
    if (session) session->Release();
    test_support::ProcessPostedEvents();
  }

  TTalkWithServer* Connect(const std::string& address) {
    session = new TTalkWithServer;
    session->Settings.ServerAddress = address;
    session->OnDisconnected = [this] { ++disconnects; };
    return session;
  }
  TTalkWithServer* ConnectToServer() {
    return Connect("127.0.0.1:" + std::to_string(server.Port()));
  }
  TSimConnection* WaitForConnection() {
    EXPECT_TRUE(WaitUntil([&] { return server.LastConnection() != nullptr; }));
    return server.LastConnection();
  }
  bool WaitClosed() { return WaitUntil([&] { return session->State() == TSessionState::Closed; }); }

  TSimServer server;
  QPointer<TTalkWithServer> session;
  int disconnects = 0;
};

TMessageToServer Ping() { return MakeMessageToServer({"command", "ping"}); }

// The server sees the preamble, then a zlib stream at the default level whose requests
// carry "message_id" only when a reply is wanted.
TEST_F(SessionOverTcp, ServerSeesPreambleThenZlibStreamOfRequests) {
  TReplyLog log;
  ConnectToServer()->SendMessage(Ping(), false, nullptr);
  session->SendMessage(MakeMessageToServer({"command", "echo", "text", ""}), false, log.Callback());
  session->Connect();
  TSimConnection* peer = WaitForConnection();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitUntil([&] { return peer->Requests().size() == 2; }));

  const std::string& raw = peer->RawReceived();
  ASSERT_GT(raw.size(), kPreamble.size() + 2);
  EXPECT_EQ(raw.substr(0, kPreamble.size()), kPreamble);
  EXPECT_EQ(raw.substr(kPreamble.size(), 2), std::string("\x78\x9C", 2));

  const auto& requests = peer->Requests();
  EXPECT_EQ(requests[0].Id, 0);
  EXPECT_EQ(requests[0].Pairs, (std::vector<TSimPair>{{"command", "ping"}}));
  EXPECT_EQ(requests[1].Id, 1);
  EXPECT_EQ(requests[1].Pairs, (std::vector<TSimPair>{{"command", "echo"}, {"text", ""}}));
  session->Release();  // fails the unanswered request while its log still exists
}

// Ids are slot numbers, highest free slot first; every reply reaches its own request.
TEST_F(SessionOverTcp, RepliesReachTheirRequestsByIdOrder) {
  server.SetHandler("echo", [](TSimConnection& c, const TSimRequest& r) {
    c.Reply(r.Id, "reply to " + r.Value("n"));
  });
  ConnectToServer()->Connect();
  std::vector<TReplyLog> logs(10);
  std::vector<int32_t> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(session->SendMessage(
        MakeMessageToServer({"command", "echo", "n", std::to_string(i)}), false, logs[i].Callback()));
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 8, 7, 6, 5, 4, 3, 2, 9, 16}));
  ASSERT_TRUE(WaitUntil([&] { return logs[9].calls.size() == 1; }));
  test_support::RunEventLoopFor(50);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(logs[i].calls.size(), 1u) << i;
    EXPECT_TRUE(logs[i].calls[0].first);
    EXPECT_EQ(logs[i].calls[0].second, "reply to " + std::to_string(i));
  }
}

// A reply far larger than one read, and many small ones merged behind it, arrive whole
// and in order.
TEST_F(SessionOverTcp, LargeAndMergedFramesArriveWhole) {
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  server.SetHandler("burst", [&](TSimConnection& c, const TSimRequest& r) {
    c.SendFrame(r.Id, big);
    for (int i = 0; i < 50; ++i) c.SendFrame(r.Id, std::to_string(i));
  });
  ConnectToServer()->Connect();
  std::vector<std::string> bodies;
  session->SendMessage(MakeMessageToServer({"command", "burst"}), true,
                       [&](bool ok, const std::string& body, const TMessageToServer&) {
                         if (ok) bodies.push_back(body);
                       });
  ASSERT_TRUE(WaitUntil([&] { return bodies.size() == 51; }));
  EXPECT_EQ(bodies[0], big);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(bodies[i + 1], std::to_string(i));
  session->Release();
}

// Every kind of bad server stream ends the session, without a hang, and fails the
// waiting request once.
TEST_F(SessionOverTcp, HostileServerStreamsEndTheSession) {
  struct TCase {
    const char* name;
    std::function<void(TSimConnection&, int32_t id)> fault;
    const char* errorPrefix;
  };
  const std::vector<TCase> cases = {
      {"corrupt zlib", [](TSimConnection& c, int32_t) { sim_faults::SendCorruptZlib(c); },
       "Invalid data from server: "},
      {"negative length",
       [](TSimConnection& c, int32_t id) { sim_faults::SendFrameWithLength(c, id, -5, "abc"); },
       "Invalid data from server: "},
      {"huge length",
       [](TSimConnection& c, int32_t id) { sim_faults::SendFrameWithLength(c, id, 0x7FFFFFFC, "abc"); },
       "Invalid data from server: "},
      {"data after the stream's end",
       [](TSimConnection& c, int32_t) { sim_faults::FinishStreamThenSend(c, "trailing"); },
       "Invalid data from server: "},
      {"closed mid-frame",
       [](TSimConnection& c, int32_t id) { sim_faults::CloseMidFrame(c, id, "0123456789", 12); },
       "Unexpected disconnect from server."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetHandler("poll", [&](TSimConnection& peer, const TSimRequest& r) { c.fault(peer, r.Id); });
    ConnectToServer()->Connect();
    TReplyLog log;
    session->SendMessage(MakeMessageToServer({"command", "poll"}), false, log.Callback());
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(session->ErrorMessage().rfind(c.errorPrefix, 0), 0u) << session->ErrorMessage();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(log.calls[0].first);
    EXPECT_EQ(disconnects, 1);
    session->Release();
    disconnects = 0;
    test_support::ProcessPostedEvents();
  }
}

// A callback that drops the session while more frames of the same read wait: the later
// request gets its one failure call and never its reply, and nothing touches freed memory.
TEST_F(SessionOverTcp, CallbackReleasingTheSessionStopsDispatch) {
  int32_t firstId = 0;
  server.SetHandler("first", [&](TSimConnection&, const TSimRequest& r) { firstId = r.Id; });
  server.SetHandler("second", [&](TSimConnection& c, const TSimRequest& r) {
    c.Reply(firstId, "first");  // both replies leave in one flush
    c.Reply(r.Id, "second");
  });
  ConnectToServer()->Connect();
  std::vector<std::string> seen;
  auto record = [&](bool ok, const std::string& body) { seen.push_back((ok ? "ok " : "failed ") + body); };
  session->SendMessage(MakeMessageToServer({"command", "first"}), false,
                       [&](bool ok, const std::string& body, const TMessageToServer&) {
                         record(ok, body);
                         if (ok) session->Release();
                       });
  session->SendMessage(MakeMessageToServer({"command", "second"}), false,
                       [&](bool ok, const std::string& body, const TMessageToServer&) { record(ok, body); });
  ASSERT_TRUE(WaitUntil([&] { return session.isNull(); }));
  test_support::RunEventLoopFor(100);
  EXPECT_EQ(seen, (std::vector<std::string>{"ok first", "failed "}));
}

// A server that floods the stream with empty frames for no request (about 1000 to 1
// compressed, far faster than they can be cut) and puts a reply between every megabyte of
// them, then closes: the session holds little of it at any time, every reply arrives in
// order and once, and the close comes after the last of them.
TEST_F(SessionOverTcp, RepliesBetweenAFloodOfEmptyFramesArriveInOrder) {
  constexpr int kReplies = 30;
  QPointer<TSimConnection> peer;
  int32_t listenId = 0;
  server.SetHandler("listen", [&](TSimConnection& c, const TSimRequest& r) {
    peer = &c;
    listenId = r.Id;
  });
  ConnectToServer()->Connect();
  std::vector<std::string> seen;
  session->SendMessage(MakeMessageToServer({"command", "listen"}), true,
                       [&](bool ok, const std::string& body, const TMessageToServer&) {
                         seen.push_back(ok ? body : "failed");
                       });
  session->OnDisconnected = [&] { seen.push_back("disconnected"); };
  const auto releaseFirst = qScopeGuard([&] {  // its callbacks must not outlive what they fill
    if (session) session->Release();
  });
  ASSERT_TRUE(WaitUntil([&] { return peer != nullptr; }));
  const std::string flood(1 << 20, '\0');  // 131072 frames of id 0 and length 0
  std::vector<std::string> expected;
  int sent = 0;
  size_t mostHeld = 0;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (session) mostHeld = std::max(mostHeld, TSessionTestAccess::CompressedHeld(*session));
    if (!peer || sent == kReplies) return;
    peer->QueueContent(flood);
    peer->SendFrame(listenId, "alert " + std::to_string(sent));
    expected.push_back("alert " + std::to_string(sent));
    if (++sent < kReplies) return;
    peer->FlushNow();
    peer->Close();
  });
  feeder.start(1);
  ASSERT_TRUE(WaitUntil([&] { return !seen.empty() && seen.back() == "failed"; }, 30000))
      << seen.size() << " replies arrived";
  expected.push_back("disconnected");
  expected.push_back("failed");
  EXPECT_EQ(seen, expected);
  EXPECT_LE(mostHeld, TTalkWithServer::kMaxCompressedInput);
}

// A port where nothing listens: the attempt fails later with the session's own text.
TEST_F(SessionOverTcp, RefusedPortFailsWaitingRequests) {
  Connect("127.0.0.1:" + std::to_string(test_support::FreeTcpPort()));
  TReplyLog log;
  session->SendMessage(Ping(), false, log.Callback());
  session->Connect();
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(session->ErrorMessage(), "Error in server connection.");
  EXPECT_EQ(disconnects, 1);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_FALSE(log.calls[0].first);
}

// A host name that cannot be resolved ends the session once the lookup has failed, with
// "DNS error" already when OnDisconnected is raised.
TEST_F(SessionOverTcp, UnresolvableHostGivesDnsError) {
  Connect("no-such-host.invalid:8888");
  std::string reasonInside = "not called";
  session->OnDisconnected = [&] {
    ++disconnects;
    reasonInside = session->ErrorMessage();
  };
  session->Connect();
  EXPECT_EQ(session->State(), TSessionState::New);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(session->ErrorMessage(), "DNS error");
  EXPECT_EQ(reasonInside, "DNS error");
  EXPECT_EQ(disconnects, 1);
}

// The whole session through danted, at SOCKS levels 4 and 5.
TEST_F(SessionOverTcp, SessionRunsThroughSocksProxy) {
  const std::string danted = test_support::FindProgram("danted");
  VQ_REQUIRE_PROGRAM(danted, "danted");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int proxyPort = test_support::FreeTcpPort();
  const std::string conf = dir.path().toStdString() + "/danted.conf";
  ASSERT_TRUE(test_support::WriteTextFile(
      conf, test_support::DantedConfig(proxyPort, dir.path().toStdString() + "/danted.log")));
  test_support::PeerProcess proxy;
  ASSERT_TRUE(proxy.Start(danted, {"-f", conf}, proxyPort)) << proxy.Output();
  server.SetHandler("echo", [](TSimConnection& c, const TSimRequest& r) { c.Reply(r.Id, "pong"); });

  for (int level : {4, 5}) {
    SCOPED_TRACE(level);
    ConnectToServer();
    session->Settings.Socks = {.Level = level, .Server = "127.0.0.1", .Port = proxyPort, .Usercode = "", .Password = ""};
    TReplyLog log;
    session->SendMessage(MakeMessageToServer({"command", "echo"}), false, log.Callback());
    session->Connect();
    ASSERT_TRUE(WaitUntil([&] { return !log.calls.empty(); }, 10000));
    EXPECT_EQ(log.calls[0], std::make_pair(true, std::string("pong")));
    session->Release();
    test_support::ProcessPostedEvents();
  }
}

}  // namespace
