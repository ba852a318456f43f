// The proxies of the user's environment never carry the library's connections: the
// session's socket, the hop to a configured SOCKS server and the HTTP client all go
// straight to where the library's own settings point. The tests run in a network namespace
// of their own, against an address that is not loopback (Qt sends loopback past every
// proxy, so a loopback target would hide the fault), with http_proxy and all_proxy, or an
// application proxy, pointing at a fake proxy that records whatever reaches it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include "TestSupport.h"
#include "platform/HttpClient.h"
#include "server_connection/SocketServerConnections.h"

using namespace test_support;

namespace {

// Listens on `address` and records the first bytes of every connection; it answers
// nothing and closes, so a connection that reached it fails at once.
class TFakeProxy {
public:
  explicit TFakeProxy(const QHostAddress& address) {
    server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
          seen_.push_back(s->readAll().left(40).toStdString());
          s->disconnectFromHost();
        });
      }
    });
  }
  int Port() const { return server_.serverPort(); }
  const std::vector<std::string>& Seen() const { return seen_; }

private:
  QTcpServer server_;
  std::vector<std::string> seen_;
};

// Answers every connection: echoes bytes, or answers an HTTP request with "hello".
class TTarget {
public:
  TTarget(const QHostAddress& address, bool http) {
    server_.listen(address, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this, http] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections_;
        QObject::connect(s, &QTcpSocket::readyRead, [s, http] {
          const QByteArray bytes = s->readAll();
          if (!http) {
            s->write(bytes);
          } else if (bytes.contains("\r\n\r\n")) {
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            s->disconnectFromHost();
          }
        });
      }
    });
  }
  std::string Port() const { return std::to_string(server_.serverPort()); }
  int Connections() const { return connections_; }

private:
  QTcpServer server_;
  int connections_ = 0;
};

// Where the environment's proxy comes from: the variables a desktop sets, or a proxy the
// host application set for itself.
enum class TProxySource { Environment, Application };

class TProxyInEffect {
public:
  TProxyInEffect(TProxySource source, int port) : source_(source) {
    const QByteArray where = "127.0.0.1:" + QByteArray::number(port);
    if (source_ == TProxySource::Environment) {
      qputenv("http_proxy", "http://" + where);
      qputenv("all_proxy", "socks5://" + where);
    } else {
      QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", port));
    }
  }
  ~TProxyInEffect() {
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  }

private:
  TProxySource source_;
};

// Connects a transport and checks that the echo comes back through it.
bool EchoesThrough(TSocketServerConnection& transport) {
  std::string received;
  bool ended = false;
  transport.OnConnected = [](TGenericServerConnection* t) { t->Send("through"); };
  transport.OnDataAvailable = [&](TGenericServerConnection* t) {
    std::string bytes;
    t->ReadData(bytes, SIZE_MAX);
    received += bytes;
  };
  transport.OnDisconnected = [&](TGenericServerConnection*) { ended = true; };
  if (!transport.Connect()) return false;
  WaitUntil([&] { return received == "through" || ended; }, 5000);
  transport.OnDisconnected = nullptr;
  return received == "through";
}

class EnvironmentProxy : public ::testing::Test {
protected:
  void SetUp() override {
    VQ_REQUIRE_OWN_NETWORK(address_);
    host_ = QHostAddress(QString::fromStdString(address_));
    proxy_ = std::make_unique<TFakeProxy>(QHostAddress::LocalHost);
  }

  // Runs `connectOnce` under every source of proxy settings: it must succeed, and the fake
  // proxy must have seen nothing.
  void ExpectDirect(const std::function<bool()>& connectOnce) {
    for (TProxySource source : {TProxySource::Environment, TProxySource::Application}) {
      SCOPED_TRACE(source == TProxySource::Environment ? "http_proxy and all_proxy" : "application proxy");
      TProxyInEffect inEffect(source, proxy_->Port());
      EXPECT_TRUE(connectOnce());
      EXPECT_EQ(proxy_->Seen(), std::vector<std::string>{});
    }
  }

  std::string address_;
  QHostAddress host_;
  std::unique_ptr<TFakeProxy> proxy_;
};

TEST_F(EnvironmentProxy, SessionTransportGoesDirect) {
  TTarget echo(host_, false);
  ExpectDirect([&] {
    TSocketServerConnection transport(address_, echo.Port());
    return EchoesThrough(transport);
  });
}

// The hop to the configured SOCKS server (microsocks on the namespace's address) is the
// library's own proxy; the environment's must not come before it.
TEST_F(EnvironmentProxy, SocksHopGoesDirect) {
  const std::string microsocks = FindProgram("microsocks");
  VQ_REQUIRE_PROGRAM(microsocks, "microsocks");
  const int socksPort = FreeTcpPort();
  PeerProcess socks;
  ASSERT_TRUE(socks.Start(microsocks, {"-i", address_, "-p", std::to_string(socksPort)}, socksPort, 5000, address_))
      << socks.Output();
  TTarget echo(host_, false);
  ExpectDirect([&] {
    TSocketServerConnection transport(address_, echo.Port());
    transport.Socks.Server = address_;
    transport.Socks.Port = socksPort;
    transport.Socks.Level = 5;
    return EchoesThrough(transport);
  });
  EXPECT_EQ(echo.Connections(), 2);
}

TEST_F(EnvironmentProxy, HttpClientGoesDirect) {
  TTarget web(host_, true);
  ExpectDirect([&] {
    THttpCli client;
    client.URL = "http://" + address_ + ":" + web.Port() + "/Misc/file.xml";
    std::string body;
    bool done = false;
    uint16_t error = 0xFFFF;
    client.OnDocData = [&](const std::string& block) { body += block; };
    client.OnRequestDone = [&](uint16_t e) {
      error = e;
      done = true;
    };
    client.GetASync();
    WaitUntil([&] { return done; }, 5000);
    return error == heNone && client.StatusCode() == 200 && body == "hello";
  });
}

}  // namespace
