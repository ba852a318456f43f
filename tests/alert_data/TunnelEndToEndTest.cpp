// The connection object with its sessions over the HTTP tunnel against the simulated
// server's tunnel port and alert service: preamble, login, two windows, alerts in order, a
// graceful restart that resumes with its keys and loses or repeats nothing; directly,
// through tinyproxy with Basic authentication and through danted as a SOCKS 5 proxy. A
// proxy that refuses the password ends every attempt as a failed connect that names the
// status and never the password.
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QTemporaryDir>

#include "AlertDataFixture.h"
#include "AlertService.h"
#include "ConnectionTestAccess.h"
#include "SimFaultScript.h"
#include "SimTunnel.h"
#include "platform/P64.h"

using test_support::WaitUntil;

namespace {

const std::string kPreamble = "command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n";
constexpr char kProxyUser[] = "tunneluser";
constexpr char kProxyPassword[] = "s3cret-proxy-pass";

enum class TRoute { Direct, HttpProxy, Socks5 };

class TunnelEndToEnd : public AlertDataFixture {
protected:
  void SetUp() override {
    AlertDataFixture::SetUp();
    BuildP64Alphabet();  // the module table builds it in the library
    ASSERT_TRUE(tunnel.Listen()) << tunnel.ListenError();
    TAlertServiceOptions options;
    options.HoldMs = 200;
    service = InstallAlertService(server, options);
    // Each alert names its id, so the order of arrival can be checked.
    service->SetAlertMadeHook([](TSimAlert& alert) { alert.Description += " #" + std::to_string(alert.Id); });
    connection->SetUseHttpTunnel(1);
    connection->SetHttpTunnelUrl(tunnel.ReadUrl());
  }
  void TearDown() override {
    AlertDataFixture::TearDown();
    service.reset();
  }

  // Starts the proxy of the route and points the connection object at it.
  void UseRoute(TRoute route, const std::string& password = kProxyPassword) {
    if (route == TRoute::Direct) return;
    const int port = test_support::FreeTcpPort();
    const std::string config = dir.filePath("proxy.conf").toStdString();
    if (route == TRoute::HttpProxy) {
      program = test_support::FindProgram("tinyproxy");
      if (program.empty()) return;
      ASSERT_TRUE(test_support::WriteTextFile(config, test_support::TinyproxyConfig(port, kProxyUser, kProxyPassword)));
      ASSERT_TRUE(proxy.Start(program, {"-d", "-c", config}, port)) << proxy.Output();
      connection->SetProxyHost("127.0.0.1");
      connection->SetProxyPort(port);
      connection->SetProxyUsername(kProxyUser);
      connection->SetProxyPassword(password);
    } else {
      program = test_support::FindProgram("danted");
      if (program.empty()) return;
      ASSERT_TRUE(test_support::WriteTextFile(config, test_support::DantedConfig(port, dir.filePath("danted.log").toStdString())));
      ASSERT_TRUE(proxy.Start(program, {"-f", config}, port)) << proxy.Output();
      connection->SetSocksServer("127.0.0.1");
      connection->SetSocksPort(port);
      connection->SetSocksLevel(5);
    }
  }

  // Alert ids in the order the window received them.
  static std::vector<int64_t> Ids(const TTestWindow& window) {
    std::vector<int64_t> ids;
    for (const auto& batch : window.Batches)
      for (const TAlertRecord& alert : batch.first) {
        EXPECT_FALSE(alert.Symbol.empty());
        EXPECT_GT(alert.TimeStamp, 0);
        const size_t mark = alert.Description.rfind(" #");
        if (mark != std::string::npos) ids.push_back(std::stoll(alert.Description.substr(mark + 2)));
      }
    return ids;
  }
  static bool Rising(const std::vector<int64_t>& ids) {
    for (size_t i = 1; i < ids.size(); ++i)
      if (ids[i] <= ids[i - 1]) return false;
    return true;
  }
  bool NetworkFailureReported() const {
    for (const TStatusReport& report : reports)
      if (report.Kind == skNetworkFailure) return true;
    return false;
  }

  void RunWholeSession(TRoute route);
  std::string Trace() const {
    std::string text = "downloads " + std::to_string(tunnel.Figures().Downloads) + ", uploads applied " +
                       std::to_string(tunnel.Figures().UploadsApplied) + ", refused " +
                       std::to_string(tunnel.Figures().UploadsRefused) + "; reports:";
    for (const TStatusReport& report : reports) text += " [" + std::to_string(report.Kind) + " " + report.Text + "]";
    for (const std::string& line : service->Log()) text += "\nserver: " + line;
    return text;
  }

  TSimTunnelServer tunnel{server};
  std::unique_ptr<TAlertService> service;
  QTemporaryDir dir;
  std::string program;
  test_support::PeerProcess proxy;
};

void TunnelEndToEnd::RunWholeSession(TRoute route) {
  TTestWindow& first = AddWindow();
  TTestWindow& second = AddWindow();
  first.Connection->Config = "Sh_NHP=ON&WN=First+Window";
  second.Connection->Config = "Sh_NLP=ON&WN=Second";
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return first.Connection->Registered && second.Connection->Registered; }, 10000));
  ASSERT_TRUE(WaitUntil([&] { return first.ConfigChanges > 0 && second.ConfigChanges > 0; })) << Trace();
  EXPECT_EQ(first.Connection->WindowName, "First Window");
  EXPECT_EQ(second.Connection->WindowName, "Second");
  ASSERT_EQ(LoginConnections().size(), 1u);
  EXPECT_EQ(LoginConnections()[0]->RawReceived().substr(0, kPreamble.size()), kPreamble);
  EXPECT_EQ(tunnel.Figures().Downloads, 1);

  service->GenerateAlerts(first.Connection->WindowId, 30);
  service->GenerateAlerts(second.Connection->WindowId, 20);
  ASSERT_TRUE(WaitUntil([&] { return Ids(first).size() == 30 && Ids(second).size() == 20; }, 10000));

  ASSERT_TRUE(service->SendGracefulRestart(*LoginConnections().back()));
  service->GenerateAlerts(first.Connection->WindowId, 30);  // while the client moves to a new tunnel
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 2; }, 10000));
  EXPECT_TRUE(service->Resumed(*LoginConnections().back()));
  ASSERT_TRUE(WaitUntil([&] { return Ids(first).size() >= 60; }, 10000));
  test_support::RunEventLoopFor(500);
  const std::vector<int64_t> ids = Ids(first);
  EXPECT_EQ(ids.size(), 60u);
  EXPECT_TRUE(Rising(ids));
  EXPECT_TRUE(Rising(Ids(second)));
  EXPECT_GE(tunnel.Figures().Downloads, 2);
  EXPECT_EQ(tunnel.Figures().UploadsRefused, 0);
  EXPECT_FALSE(NetworkFailureReported());

  if (route == TRoute::Direct) return;
  // The tunnel runs through the proxy: without it, the session fails.
  proxy.Stop();
  EXPECT_TRUE(WaitUntil([&] { return NetworkFailureReported(); }, 15000));
}

TEST_F(TunnelEndToEnd, WholeSessionDirect) { RunWholeSession(TRoute::Direct); }

TEST_F(TunnelEndToEnd, WholeSessionThroughAnHttpProxyWithBasicAuthentication) {
  UseRoute(TRoute::HttpProxy);
  VQ_REQUIRE_PROGRAM(program, "tinyproxy");
  RunWholeSession(TRoute::HttpProxy);
}

TEST_F(TunnelEndToEnd, WholeSessionThroughSocks5) {
  UseRoute(TRoute::Socks5);
  VQ_REQUIRE_PROGRAM(program, "danted");
  RunWholeSession(TRoute::Socks5);
}

// Hostile ends of a download that carries a session: bytes behind the end of the server's
// zlib stream, the download cut in the middle of a frame, the connection closed in the
// middle of a frame. Each ends that session with a failure report, and the next tick's
// session check brings a new tunnel that logs in again: nothing hangs.
TEST_F(TunnelEndToEnd, HostileDownloadEndsRecoverWithANewTunnel) {
  struct TCase {
    const char* Name;
    std::function<void(TSimConnection&)> Fault;
  };
  const TCase cases[] = {
      {"bytes after the stream's end", [](TSimConnection& c) { sim_faults::FinishStreamThenSend(c, "trailing"); }},
      {"download cut mid-piece",
       [this](TSimConnection& c) {
         tunnel.Faults().DropDownloadMidPiece = true;
         c.SendFrame(999, std::string(5000, 'x'));
       }},
      {"connection closed mid-frame", [](TSimConnection& c) { sim_faults::CloseMidFrame(c, 999, std::string(100, 'y'), 20); }},
  };
  AddWindow();
  LogIn();
  ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == 1; }, 10000));
  size_t logins = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    reports.clear();
    c.Fault(*LoginConnections().back());
    ASSERT_TRUE(WaitUntil([&] { return NetworkFailureReported(); }, 5000)) << Trace();
    TConnectionTestAccess::CheckSession(*connection);
    ASSERT_TRUE(WaitUntil([&] { return LoginConnections().size() == logins + 1; }, 5000)) << Trace();
    ++logins;
  }
}

// A proxy that refuses the credentials: the download never becomes a tunnel, the failure
// report names the proxy's status, and no report carries the password.
TEST_F(TunnelEndToEnd, WrongProxyPasswordFailsTheConnectAndNamesTheStatus) {
  const std::string wrong = "wrong-pass-123";
  UseRoute(TRoute::HttpProxy, wrong);
  VQ_REQUIRE_PROGRAM(program, "tinyproxy");
  connection->SetSocksPassword("socks-pass-456");
  AddWindow();
  LogIn();
  std::string refusal;
  ASSERT_TRUE(WaitUntil([&] {
    for (const TStatusReport& report : reports)
      if (report.Kind == skNetworkFailure && report.Text.rfind("HTTP tunnel refused:  40", 0) == 0) refusal = report.Text;
    return !refusal.empty();
  }, 10000));
  EXPECT_TRUE(refusal.find("407") != std::string::npos || refusal.find("401") != std::string::npos) << refusal;
  ASSERT_TRUE(WaitUntil([&] {
    for (const TStatusReport& report : reports)
      if (report.Kind == skNetworkFailure && report.Text == "Error in server connection.") return true;
    return false;
  }));
  EXPECT_EQ(tunnel.Figures().Downloads, 0);
  EXPECT_TRUE(LoginConnections().empty());
  for (const TStatusReport& report : reports) {
    EXPECT_EQ(report.Text.find(wrong), std::string::npos) << report.Text;
    EXPECT_EQ(report.Text.find(kProxyPassword), std::string::npos) << report.Text;
    EXPECT_EQ(report.Text.find("socks-pass-456"), std::string::npos) << report.Text;
  }
}

}  // namespace
