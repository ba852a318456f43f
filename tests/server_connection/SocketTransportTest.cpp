// The socket transport against real peers on loopback: an in-process TCP peer (echo or
// scripted), a scripted SOCKS proxy, and the SOCKS proxies danted and microsocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "FakeResolver.h"
#include "TestSupport.h"
#include "platform/AsyncSocket.h"
#include "platform/Exceptions.h"
#include "server_connection/SocketServerConnections.h"

using namespace test_support;

namespace {

// `size` bytes of a stream of 4-byte little-endian word numbers, from byte `from` on: a
// byte lost, repeated or moved shows.
std::string CountingPattern(size_t from, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const size_t at = from + i;
    bytes[i] = static_cast<char>((at / 4) >> (8 * (at % 4)));
  }
  return bytes;
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A TCP peer on 127.0.0.1. It echoes what it receives, or plays a script: each step waits
// until the peer has received `after` bytes in all, then writes `reply`; after the last
// step it closes when asked to.
class TPeer {
public:
  struct TStep {
    size_t after;
    std::string reply;
  };

  TPeer() { Listen(); }
  explicit TPeer(std::vector<TStep> steps, bool closeAtEnd)
      : echo_(false), steps_(std::move(steps)), closeAtEnd_(closeAtEnd) {
    Listen();
  }

  std::string Port() const { return std::to_string(server_.serverPort()); }
  int32_t PortNumber() const { return server_.serverPort(); }
  const std::string& Received() const { return received_; }
  bool PeerClosed() const { return closed_; }

private:
  void Listen() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      socket_ = s;
      QObject::connect(s, &QTcpSocket::readyRead, [this, s] { OnRead(s); });
      QObject::connect(s, &QTcpSocket::disconnected, [this] { closed_ = true; });
      Play(s);
    });
  }
  void OnRead(QTcpSocket* s) {
    const QByteArray bytes = s->readAll();
    received_.append(bytes.constData(), bytes.size());
    if (echo_) s->write(bytes);
    else Play(s);
  }
  void Play(QTcpSocket* s) {
    while (next_ < steps_.size() && received_.size() >= steps_[next_].after) {
      s->write(steps_[next_].reply.data(), steps_[next_].reply.size());
      ++next_;
      if (next_ == steps_.size() && closeAtEnd_) s->disconnectFromHost();
    }
  }

  QTcpServer server_;
  QPointer<QTcpSocket> socket_;
  bool echo_ = true;
  std::vector<TStep> steps_;
  size_t next_ = 0;
  bool closeAtEnd_ = false;
  std::string received_;
  bool closed_ = false;
};

// A transport with its events recorded. Data is read as it is announced unless
// readOnData is off.
struct TProbe {
  std::unique_ptr<TSocketServerConnection> transport;
  std::vector<std::string> events;
  std::string received;
  bool readOnData = true;

  TProbe(const std::string& host, const std::string& port)
      : transport(std::make_unique<TSocketServerConnection>(host, port)) {
    transport->OnConnected = [this](TGenericServerConnection*) { events.push_back("connected"); };
    transport->OnDisconnected = [this](TGenericServerConnection*) { events.push_back("disconnected"); };
    transport->OnDataAvailable = [this](TGenericServerConnection* sender) {
      if (events.empty() || events.back() != "data") events.push_back("data");
      if (!readOnData) return;
      std::string bytes;
      sender->ReadData(bytes, SIZE_MAX);
      received += bytes;
    };
  }
  // The transport reports its end while it is destroyed: it goes before the record.
  ~TProbe() { transport.reset(); }

  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  bool WaitFor(const std::string& event) {
    return WaitUntil([&] { return Count(event) > 0; });
  }
  bool WaitForBytes(size_t size) {
    return WaitUntil([&] { return received.size() >= size; });
  }
  void SetSocks(const std::string& server, int32_t port, int32_t level, const std::string& user = "",
                const std::string& password = "") {
    transport->Socks = {.Level = level, .Server = server, .Port = port, .Usercode = user, .Password = password};
  }
};

using TEvents = std::vector<std::string>;

// Every byte value makes the round trip through the connection.
std::string AllByteValues() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Connects, sends every byte value and a text, and expects them back from the echo peer.
void ExpectEchoRoundTrip(TProbe& probe) {
  ASSERT_TRUE(probe.transport->Connect()) << probe.transport->ErrorMessage;
  ASSERT_TRUE(probe.WaitFor("connected")) << ::testing::PrintToString(probe.events);
  EXPECT_EQ(probe.transport->State(), TSocketTransportState::Connected);
  const std::string payload = AllByteValues() + "through the connection";
  probe.transport->Send(payload);
  probe.transport->Send("");
  ASSERT_TRUE(probe.WaitForBytes(payload.size()));
  EXPECT_EQ(probe.received, payload);
  EXPECT_EQ(probe.Count("disconnected"), 0);
}

TEST(SocketTransport, EchoesOverDirectConnection) {
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  ExpectEchoRoundTrip(probe);
}

TEST(SocketTransport, ConnectsToHostName) {
  TPeer echo;
  TProbe probe("localhost", echo.Port());
  ExpectEchoRoundTrip(probe);
}

// SOCKS is used only with a server set and a level of 4 or 5; the proxy settings here
// point at a port where nothing listens.
TEST(SocketTransport, IncompleteSocksSettingsConnectDirectly) {
  const int32_t deadPort = FreeTcpPort();
  struct TCase {
    const char* server;
    int32_t level;
  } cases[] = {{"", 5}, {"127.0.0.1", 0}, {"127.0.0.1", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.server) + "|" + std::to_string(c.level));
    TPeer echo;
    TProbe probe("127.0.0.1", echo.Port());
    probe.SetSocks(c.server, deadPort, c.level, "user", "pw");
    ExpectEchoRoundTrip(probe);
  }
}

// Data waiting when the peer closes is announced before the end, and one ReadData takes
// all of it; the end waits until it has been taken.
TEST(SocketTransport, ReadDataTakesEverythingWaiting) {
  std::string burst(10000, '\0');
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 7 + 3);
  TPeer peer({{0, burst}}, /*closeAtEnd=*/true);
  TProbe probe("127.0.0.1", peer.Port());
  probe.readOnData = false;
  ASSERT_TRUE(probe.transport->Connect());
  ASSERT_TRUE(probe.WaitFor("data"));
  ASSERT_TRUE(WaitUntil([&] { return peer.PeerClosed(); }));
  RunEventLoopFor(50);
  EXPECT_EQ(probe.events, (TEvents{"connected", "data"}));
  std::string data;
  probe.transport->ReadData(data, SIZE_MAX);
  EXPECT_EQ(data, burst);
  ASSERT_TRUE(probe.WaitFor("disconnected"));
  EXPECT_EQ(probe.events, (TEvents{"connected", "data", "disconnected"}));
  probe.transport->ReadData(data, SIZE_MAX);
  EXPECT_EQ(data, "");
  probe.transport.reset();
  EXPECT_EQ(probe.Count("disconnected"), 1);
}

// Close reports the end before it returns, and only once; destroying a closed transport
// reports nothing more.
TEST(SocketTransport, CloseReportsInsideAndOnce) {
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  ASSERT_TRUE(probe.transport->Connect());
  ASSERT_TRUE(probe.WaitFor("connected"));
  probe.transport->Close();
  EXPECT_EQ(probe.events, (TEvents{"connected", "disconnected"}));
  EXPECT_EQ(probe.transport->State(), TSocketTransportState::Closed);
  probe.transport->Close();
  probe.transport->Send("dropped");
  RunEventLoopFor(50);
  probe.transport.reset();
  EXPECT_EQ(probe.events, (TEvents{"connected", "disconnected"}));
  EXPECT_TRUE(WaitUntil([&] { return echo.PeerClosed(); }));
  EXPECT_EQ(echo.Received(), "");
}

// Destroying a connected transport reports the end once, and the peer sees the close.
TEST(SocketTransport, DestroyWhileConnectedReportsOnce) {
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  ASSERT_TRUE(probe.transport->Connect());
  ASSERT_TRUE(probe.WaitFor("connected"));
  probe.transport.reset();
  EXPECT_EQ(probe.events, (TEvents{"connected", "disconnected"}));
  RunEventLoopFor(50);
  EXPECT_EQ(probe.events.size(), 2u);
  EXPECT_TRUE(WaitUntil([&] { return echo.PeerClosed(); }));
}

// A refused connection ends later, never connected, and destroying it adds nothing.
TEST(SocketTransport, RefusedPortEndsLater) {
  TProbe probe("127.0.0.1", std::to_string(FreeTcpPort()));
  ASSERT_TRUE(probe.transport->Connect());
  EXPECT_TRUE(probe.events.empty());
  ASSERT_TRUE(probe.WaitFor("disconnected"));
  EXPECT_EQ(probe.events, TEvents{"disconnected"});
  EXPECT_EQ(probe.transport->State(), TSocketTransportState::Closed);
  probe.transport.reset();
  EXPECT_EQ(probe.events, TEvents{"disconnected"});
}

// A host name that cannot be resolved ends the attempt later with "DNS error", as a
// failed connection does: never connected, the end reported once.
TEST(SocketTransport, UnresolvableHostIsDnsError) {
  TProbe probe("no-such-host.invalid", "8888");
  EXPECT_TRUE(probe.transport->Connect());
  EXPECT_TRUE(probe.events.empty());
  ASSERT_TRUE(probe.WaitFor("disconnected"));
  EXPECT_EQ(probe.transport->ErrorMessage, "DNS error");
  EXPECT_EQ(probe.events, TEvents{"disconnected"});
  EXPECT_EQ(probe.transport->State(), TSocketTransportState::Closed);
  probe.transport.reset();
  EXPECT_EQ(probe.events, TEvents{"disconnected"});
}

// Texts that are not a port fail at once with the exception's class and message.
TEST(SocketTransport, InvalidPortFailsAtOnce) {
  for (const char* port : {"", "abc", "0", "65536", "80x", "-1", " 80", "99999999999"}) {
    SCOPED_TRACE(std::string("port '") + port + "'");
    TProbe probe("127.0.0.1", port);
    EXPECT_FALSE(probe.transport->Connect());
    EXPECT_TRUE(probe.transport->ErrorMessage.starts_with(
        "TSocketServerConnection.Connect, ESocketException, connect: Invalid port"))
        << probe.transport->ErrorMessage;
    EXPECT_EQ(probe.events, TEvents{"disconnected"});
  }
}

// A SOCKS port outside 1..65535 fails at once, naming the port: it never falls back to a
// direct connection past the proxy.
TEST(SocketTransport, InvalidSocksPortFailsAtOnce) {
  TPeer echo;
  for (int32_t port : {0, -1, 65536}) {
    SCOPED_TRACE(port);
    TProbe probe("127.0.0.1", echo.Port());
    probe.SetSocks("127.0.0.1", port, 5);
    EXPECT_FALSE(probe.transport->Connect());
    EXPECT_EQ(probe.transport->ErrorMessage, "TSocketServerConnection.Connect, ESocketException, connect: Invalid port '" +
                                                 std::to_string(port) + "'");
    EXPECT_EQ(probe.events, TEvents{"disconnected"});
  }
}

// A SOCKS request that cannot be sent whole fails at once, and the password stays out of
// the text.
TEST(SocketTransport, OverlongSocksFieldsFailAtOnce) {
  const std::string secret = "hunter2-" + std::string(250, 'x');
  struct TCase {
    const char* name;
    std::string host, user, password;
  } cases[] = {{"User", "127.0.0.1", std::string(256, 'u'), "pw"},
               {"Password", "127.0.0.1", "ann", secret},
               {"HostName", std::string(256, 'h'), "", ""}};
  TPeer unused;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TProbe probe(c.host, "8888");
    probe.SetSocks("127.0.0.1", unused.PortNumber(), 5, c.user, c.password);
    EXPECT_FALSE(probe.transport->Connect());
    EXPECT_TRUE(probe.transport->ErrorMessage.starts_with("TSocketServerConnection.Connect, ESocketException, SOCKS: "))
        << probe.transport->ErrorMessage;
    EXPECT_EQ(probe.transport->ErrorMessage.find("hunter2"), std::string::npos);
    EXPECT_EQ(probe.events, TEvents{"disconnected"});
  }
}

TEST(SocketTransport, SendBeforeConnectedFailsAssertion) {
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  EXPECT_THROW(probe.transport->Send("early"), EAssertionFailed);
  ASSERT_TRUE(probe.transport->Connect());
  EXPECT_THROW(probe.transport->Send("early"), EAssertionFailed);
}

// A scripted SOCKS 5 proxy: the transport reports the connection only after the
// negotiation, keeps the target's first bytes that came with the reply, and ends without
// connecting when the proxy refuses or stops short.
TEST(SocketTransport, ScriptedSocks5Proxy) {
  const std::string greeting = B({5, 1, 0});
  const std::string request = B({5, 1, 0, 3, 9}) + "localhost" + B({0x22, 0xB8});
  const std::string bound = B({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});
  struct TCase {
    const char* name;
    std::vector<TPeer::TStep> steps;
    bool closeAtEnd;
    TEvents events;
    std::string received;
  } cases[] = {
      {"Granted", {{3, B({5, 0})}, {3 + request.size(), bound + "first"}}, false,
       {"connected", "data"}, "first"},
      {"Refused", {{3, B({5, 0})}, {3 + request.size(), B({5, 2, 0, 1, 0, 0, 0, 0, 0, 0})}}, false,
       {"disconnected"}, ""},
      {"ClosedMidReply", {{3, B({5, 0})}, {3 + request.size(), bound.substr(0, 6)}}, true,
       {"disconnected"}, ""},
      {"NotSocks", {{0, "HTTP/1.0 400 Bad Request\r\n\r\n"}}, false, {"disconnected"}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPeer proxy(c.steps, c.closeAtEnd);
    TProbe probe("localhost", "8888");
    probe.SetSocks("127.0.0.1", proxy.PortNumber(), 5);
    ASSERT_TRUE(probe.transport->Connect());
    ASSERT_TRUE(WaitUntil([&] { return probe.events.size() >= c.events.size(); }));
    RunEventLoopFor(30);
    EXPECT_EQ(probe.events, c.events);
    EXPECT_EQ(probe.received, c.received);
    if (std::string(c.name) != "NotSocks") {
      EXPECT_EQ(proxy.Received().substr(0, greeting.size() + request.size()), greeting + request);
    }
  }
}

// Holds back the socket's posted wake-up until released, so that everything the TCP
// socket reports meanwhile is handled in one turn.
class TWakeUpHolder : public QObject {
public:
  bool Held() const { return heldType_ != QEvent::None; }
  void Release(QObject* target) {
    hold_ = false;
    if (Held()) QCoreApplication::postEvent(target, new QEvent(heldType_));
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!hold_ || event->type() < QEvent::User) return false;
    heldType_ = event->type();
    return true;
  }

private:
  bool hold_ = true;
  QEvent::Type heldType_ = QEvent::None;
};

// Connection, data and end handled in one turn still reach the owner in that order, the
// data before the close.
TEST(AsyncSocket, DataWaitingAtTheCloseComesFirst) {
  TPeer peer({{0, "last words"}}, /*closeAtEnd=*/true);
  TAsyncSocket socket;
  socket.Addr = "127.0.0.1";
  socket.Port = peer.Port();
  TWakeUpHolder holder;
  socket.installEventFilter(&holder);
  TEvents events;
  std::string received;
  socket.OnSessionConnected = [&](int error) { events.push_back("connected " + std::to_string(error)); };
  socket.OnSessionClosed = [&](int error) { events.push_back("closed " + std::to_string(error)); };
  socket.OnDataAvailable = [&](int) {
    events.push_back("data");
    char buffer[4];
    for (int n; (n = socket.Receive(buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  };
  socket.Connect();
  RunEventLoopFor(200);  // the peer accepts, writes and closes; the socket only records it
  ASSERT_TRUE(holder.Held());
  ASSERT_TRUE(peer.PeerClosed());
  EXPECT_TRUE(events.empty());
  holder.Release(&socket);
  ASSERT_TRUE(WaitUntil([&] { return socket.State() == TSocketState::ssClosed; }));
  EXPECT_EQ(events, (TEvents{"connected 0", "data", "closed 0"}));
  EXPECT_EQ(received, "last words");
}

// A peer that writes `total` bytes of a counting pattern as fast as TCP takes them, keeping
// at most 1 MiB queued on its side, and closes after the last byte.
class TFloodPeer {
public:
  TFloodPeer(const QHostAddress& address, size_t total) : total_(total) {
    server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      socket_ = server_.nextPendingConnection();
      QObject::connect(socket_, &QTcpSocket::bytesWritten, [this] { WriteMore(); });
      WriteMore();
    });
  }
  std::string Port() const { return std::to_string(server_.serverPort()); }
  // Bytes the network has taken from the peer so far.
  size_t Accepted() const { return socket_ ? written_ - static_cast<size_t>(socket_->bytesToWrite()) : 0; }

private:
  void WriteMore() {
    constexpr size_t kQueued = 1 << 20, kChunk = 256 * 1024;
    while (written_ < total_ && static_cast<size_t>(socket_->bytesToWrite()) < kQueued) {
      const std::string chunk = CountingPattern(written_, std::min(kChunk, total_ - written_));
      socket_->write(chunk.data(), static_cast<qint64>(chunk.size()));
      written_ += chunk.size();
    }
    if (written_ == total_) socket_->disconnectFromHost();
  }

  QTcpServer server_;
  QPointer<QTcpSocket> socket_;
  size_t total_;
  size_t written_ = 0;
};

// Where two strings first differ, for a short failure message.
size_t FirstDifference(const std::string& a, const std::string& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// An owner that takes nothing while the peer writes far more than the socket may hold:
// what waits, Qt's buffer included, stays within its bound, TCP holds the peer back, and
// the bytes are offered again turn after turn. Once the owner takes bytes again (50000 a
// notification, across the pattern's words) every byte arrives in order, and the close
// only after the last of them.
void ExpectBoundedWhilePausedAndWholeAfter(const std::string& address) {
  constexpr size_t kTotal = 16 << 20;
  TFloodPeer peer(QHostAddress(QString::fromStdString(address)), kTotal);
  TAsyncSocket socket;
  socket.Addr = address;
  socket.Port = peer.Port();
  bool taking = false, closed = false;
  std::string received;
  size_t receivedAtClose = 0, heldMost = 0, offers = 0;
  const auto take = [&] {
    std::string block(50000, '\0');
    block.resize(static_cast<size_t>(socket.Receive(block.data(), static_cast<int>(block.size()))));
    received += block;
  };
  socket.OnDataAvailable = [&](int) {
    heldMost = std::max(heldMost, socket.HeldInput());
    ++offers;
    if (taking) take();
  };
  socket.OnSessionClosed = [&](int) {
    closed = true;
    receivedAtClose = received.size();
  };
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { heldMost = std::max(heldMost, socket.HeldInput()); });
  sampler.start(2);
  socket.Connect();
  ASSERT_TRUE(WaitUntil([&] { return peer.Accepted() > 0; }));
  RunEventLoopFor(500);
  EXPECT_LE(heldMost, TAsyncSocket::kMaxHeldInput);
  EXPECT_GT(socket.HeldInput(), 0u);
  EXPECT_LT(peer.Accepted(), kTotal / 2) << "the peer was not held back";
  EXPECT_FALSE(closed);
  EXPECT_GT(offers, 10u);
  taking = true;
  ASSERT_TRUE(WaitUntil([&] { return closed; }, 30000)) << received.size() << " bytes arrived";
  EXPECT_LE(heldMost, TAsyncSocket::kMaxHeldInput);
  EXPECT_EQ(receivedAtClose, kTotal);
  const std::string expected = CountingPattern(0, kTotal);
  ASSERT_EQ(received.size(), kTotal);
  EXPECT_TRUE(received == expected) << "first difference at byte " << FirstDifference(received, expected);
}

TEST(AsyncSocket, HeldInputStaysBoundedAndArrivesWhole) { ExpectBoundedWhilePausedAndWholeAfter("127.0.0.1"); }

// The same on an address that is not loopback, the way a user's network is reached.
TEST(AsyncSocket, HeldInputStaysBoundedAndArrivesWholeOffLoopback) {
  std::string address;
  VQ_REQUIRE_OWN_NETWORK(address);
  ExpectBoundedWhilePausedAndWholeAfter(address);
}

// --- Real SOCKS proxies ---

std::string WriteTextFile(const QTemporaryDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path().toStdString() + "/" + name;
  test_support::WriteTextFile(path, text);
  return path;
}

// danted without authentication, for SOCKS 4 (target resolved here) and SOCKS 5 (target
// by address and by name).
TEST(SocketTransport, DantedRelaysSocks4AndSocks5) {
  const std::string danted = FindProgram("danted");
  VQ_REQUIRE_PROGRAM(danted, "danted");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const int port = FreeTcpPort();
  const std::string conf = WriteTextFile(dir, "danted.conf", DantedConfig(port, dir.path().toStdString() + "/danted.log"));
  PeerProcess proxy;
  ASSERT_TRUE(proxy.Start(danted, {"-f", conf}, port)) << proxy.Output();
  struct TCase {
    int32_t level;
    const char* target;
  } cases[] = {{4, "127.0.0.1"}, {4, "localhost"}, {5, "127.0.0.1"}, {5, "localhost"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("SOCKS " + std::to_string(c.level) + " to " + c.target);
    TPeer echo;
    TProbe probe(c.target, echo.Port());
    probe.SetSocks("127.0.0.1", port, c.level);
    ExpectEchoRoundTrip(probe);
  }
}

// microsocks with user name and password: the right pair relays, a wrong one ends the
// connection without it ever being reported as made.
TEST(SocketTransport, MicrosocksAuthenticates) {
  const std::string microsocks = FindProgram("microsocks");
  VQ_REQUIRE_PROGRAM(microsocks, "microsocks");
  const int port = FreeTcpPort();
  PeerProcess proxy;
  ASSERT_TRUE(proxy.Start(microsocks, {"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "trader", "-P", "s3cret"}, port))
      << proxy.Output();
  {
    TPeer echo;
    TProbe probe("127.0.0.1", echo.Port());
    probe.SetSocks("127.0.0.1", port, 5, "trader", "s3cret");
    ExpectEchoRoundTrip(probe);
  }
  for (const char* password : {"wrong", ""}) {
    SCOPED_TRACE(std::string("password '") + password + "'");
    TPeer echo;
    TProbe probe("127.0.0.1", echo.Port());
    probe.SetSocks("127.0.0.1", port, 5, "trader", password);
    ASSERT_TRUE(probe.transport->Connect());
    ASSERT_TRUE(probe.WaitFor("disconnected"));
    EXPECT_EQ(probe.events, TEvents{"disconnected"});
    EXPECT_EQ(probe.transport->State(), TSocketTransportState::Closed);
  }
  // Without a user name no authentication is offered, which this proxy refuses.
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  probe.SetSocks("127.0.0.1", port, 5);
  ASSERT_TRUE(probe.transport->Connect());
  ASSERT_TRUE(probe.WaitFor("disconnected"));
  EXPECT_EQ(probe.events, TEvents{"disconnected"});
}

// Credentials left in the settings do not stop a proxy that needs no authentication:
// both methods are offered and microsocks without a user list picks "none".
TEST(SocketTransport, MicrosocksWithoutAuthenticationIgnoresCredentials) {
  const std::string microsocks = FindProgram("microsocks");
  VQ_REQUIRE_PROGRAM(microsocks, "microsocks");
  const int port = FreeTcpPort();
  PeerProcess proxy;
  ASSERT_TRUE(proxy.Start(microsocks, {"-i", "127.0.0.1", "-p", std::to_string(port)}, port)) << proxy.Output();
  TPeer echo;
  TProbe probe("127.0.0.1", echo.Port());
  probe.SetSocks("127.0.0.1", port, 5, "trader", "s3cret");
  ExpectEchoRoundTrip(probe);
}

// --- Name lookups ---

// danted for SOCKS 4 and 5 on a free port.
struct TDanted {
  QTemporaryDir dir;
  int port = FreeTcpPort();
  PeerProcess process;
  bool Start(const std::string& program) {
    const std::string conf =
        WriteTextFile(dir, "danted.conf", DantedConfig(port, dir.path().toStdString() + "/danted.log"));
    return process.Start(program, {"-f", conf}, port);
  }
};

// Where a name is looked up: the target of a direct connection, the SOCKS 5 server, or
// the target of SOCKS 4 (which carries an address, so the client resolves it).
struct TLookupCase {
  const char* name;
  bool socksServerByName;
  int32_t socksLevel;  // 0: direct
};
const TLookupCase kLookupCases[] = {
    {"Direct", false, 0}, {"Socks5Server", true, 5}, {"Socks4Target", false, 4}};

// The cases of the name lookups run with danted at hand for SOCKS 4 and 5.
class NameLookup : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string danted = FindProgram("danted");
    VQ_REQUIRE_PROGRAM(danted, "danted");
    ASSERT_TRUE(proxy.Start(danted)) << proxy.process.Output();
  }
  TDanted proxy;
};

// Points `probe` at `name` in the role the case gives it; the rest stays numeric.
std::unique_ptr<TProbe> ProbeFor(const TLookupCase& c, const std::string& name, const std::string& targetPort,
                                 int socksPort) {
  auto probe = std::make_unique<TProbe>(c.socksServerByName ? "127.0.0.1" : name, targetPort);
  if (c.socksLevel != 0) probe->SetSocks(c.socksServerByName ? name : "127.0.0.1", socksPort, c.socksLevel);
  return probe;
}

// A lookup that takes 1.5 s never holds up the event loop: a 10 ms timer keeps ticking
// while it waits, and the connection is made once the answer comes.
TEST_F(NameLookup, SlowLookupsKeepTheLoopTurning) {
  for (const TLookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("slow-") + c.name + ".test";
    SetFakeHost(name, {"127.0.0.1"}, 1500);
    TPeer echo;
    std::unique_ptr<TProbe> probe = ProbeFor(c, name, echo.Port(), proxy.port);
    LoopStallWatch watch;
    QElapsedTimer clock;
    clock.start();
    ExpectEchoRoundTrip(*probe);
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_LE(watch.WorstLatenessMs(), 100);
    EXPECT_EQ(FakeLookups(name), 1);
  }
}

// Every address of a name that the client connects to is tried in turn: the first
// refuses, the second answers. (A SOCKS 4 target is one address, the first IPv4 one.)
TEST_F(NameLookup, EachAddressOfANameIsTried) {
  for (const TLookupCase& c : kLookupCases) {
    if (c.socksLevel == 4) continue;
    SCOPED_TRACE(c.name);
    const std::string name = std::string("two-") + c.name + ".test";
    SetFakeHost(name, {"127.0.0.2", "127.0.0.1"});
    TPeer echo;
    std::unique_ptr<TProbe> probe = ProbeFor(c, name, echo.Port(), proxy.port);
    ExpectEchoRoundTrip(*probe);
  }
}

// A name that does not exist, however slowly that is found out, fails with "DNS error"
// while the loop keeps turning.
TEST_F(NameLookup, SlowFailedLookupIsDnsError) {
  for (const TLookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("gone-") + c.name + ".test";
    SetFakeHost(name, {}, 500);
    TPeer echo;
    std::unique_ptr<TProbe> probe = ProbeFor(c, name, echo.Port(), proxy.port);  // the proxy is never reached
    LoopStallWatch watch;
    ASSERT_TRUE(probe->transport->Connect());
    ASSERT_TRUE(probe->WaitFor("disconnected"));
    EXPECT_EQ(probe->events, TEvents{"disconnected"});
    EXPECT_EQ(probe->transport->ErrorMessage, "DNS error");
    EXPECT_LE(watch.WorstLatenessMs(), 100);
  }
}

}  // namespace
