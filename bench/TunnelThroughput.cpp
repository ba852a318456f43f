// Alerts per second from the simulated server to the host's each-alert callback, over the
// HTTP tunnel against the TCP transport, in the same run: the library's modules and the
// server (alert service, TCP port, tunnel port) in this process on loopback, one alert
// window logged in, the server generating far more alerts than either path carries. Each
// iteration waits for the next 2000 callbacks; items_per_second is the figure.
//
// And a session's tunnel under a flood: a server on a thread of its own sends an endless
// zlib stream of empty frames as fast as the download takes it, directly or through
// tinyproxy; the figures are the longest stall of the event loop, the compressed bytes the
// server got out per second (into the network and the library's buffers) and how much the
// process grew meanwhile.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "AlertService.h"
#include "BenchMain.h"
#include "SimServer.h"
#include "SimTunnel.h"
#include "SimTunnelCodec.h"
#include "SimWireCodec.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "library/ModuleTable.h"
#include "platform/P64.h"
#include "server_connection/TalkWithServer.h"
#include "velqor_alerts.h"

namespace {

constexpr int kAlertsPerIteration = 2000;
constexpr double kServerRate = 200000;  // alerts per second per window, more than either path carries
constexpr int kWaitLimitMs = 30000;

int64_t gCallbacks = 0;
void CountAlert() { ++gCallbacks; }

// Runs the event loop until `target` callbacks have arrived; false after kWaitLimitMs.
bool WaitForCallbacks(int64_t target) {
  QElapsedTimer clock;
  clock.start();
  while (gCallbacks < target && clock.elapsed() < kWaitLimitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return gCallbacks >= target;
}

void AlertsToHost(benchmark::State& state, bool overTunnel) {
  TSimServer server;
  server.SetRecording(false);
  TSimTunnelServer tunnel(server);
  if (!server.Listen() || !tunnel.Listen()) return state.SkipWithError("the server cannot listen");
  TAlertServiceOptions options;
  options.AlertsPerSecond = kServerRate;
  const std::unique_ptr<TAlertService> service = InstallAlertService(server, options);

  AllowLibraryRestart();
  VQ_SetEachAlertCallback(CountAlert);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  connection->SetUseHttpTunnel(overTunnel ? 1 : 0);
  connection->SetHttpTunnelUrl(tunnel.ReadUrl());
  VQ_SetTcpIpServerAddress(("127.0.0.1:" + std::to_string(server.Port())).c_str());
  const VQ_HWND window = VQ_CreateAlertWindow(0);
  VQ_SetUsernameAndPassword("bench", "bench");
  gCallbacks = 0;
  if (!WaitForCallbacks(kAlertsPerIteration)) state.SkipWithError("no alerts arrived");

  for (auto _ : state) {
    if (!WaitForCallbacks(gCallbacks + kAlertsPerIteration)) {
      state.SkipWithError("the alerts stopped");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kAlertsPerIteration);
  state.counters["downloads"] = tunnel.Figures().Downloads;
  VQ_ReleaseWindow(window);
  ShutDownLibrary();
}

void BM_AlertsToHostOverTcp(benchmark::State& state) { AlertsToHost(state, false); }
void BM_AlertsToHostOverTunnel(benchmark::State& state) { AlertsToHost(state, true); }

BENCHMARK(BM_AlertsToHostOverTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_AlertsToHostOverTunnel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// ---- the empty-frame flood -------------------------------------------------------------

constexpr size_t kZerosPerPiece = 1 << 20;  // an empty frame is 8 zero bytes
constexpr qint64 kQueuedBytes = 1 << 20;    // the flood keeps this much waiting to leave
constexpr int kFloodMs = 5000;

// A tunnel server whose download is the zlib stream of an endless run of empty frames:
// the first piece holds the stream's header, and every later piece inflates to the same
// zeros from any history of zeros, so one piece is sent again and again. Uploads are
// answered 200. Lives on the flood thread.
class TEmptyFrameFlood : public QObject {
public:
  TEmptyFrameFlood() {
    TSimDeflater deflater(9, 15);
    deflater.Add(std::string(kZerosPerPiece, '\0'), first_);
    deflater.SyncFlush(first_);
    deflater.Add(std::string(kZerosPerPiece, '\0'), piece_);
    deflater.SyncFlush(piece_);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) Accept(socket);
    });
    server_.listen(QHostAddress::LocalHost, 0);
    port = server_.serverPort();
  }

  std::atomic<int> port{0};
  std::atomic<int64_t> sent{0};  // compressed bytes written to downloads

private:
  void Accept(QTcpSocket* socket) {
    auto head = std::make_shared<sim_tunnel::TRequestHeadParser>();
    auto body = std::make_shared<size_t>(0);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, body] {
      const std::string bytes = socket->readAll().toStdString();
      size_t consumed = 0;
      if (head->Head().Method.empty() &&
          head->Feed(bytes, consumed) != sim_tunnel::TRequestHeadParser::EStatus::Done)
        return;
      if (head->Head().Method == "GET") return StartDownload(*socket);
      *body += bytes.size() - consumed;
      if (*body < head->Head().ContentLength) return;
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
    });
  }
  void StartDownload(QTcpSocket& socket) {
    socket.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nflood\r\n/Write.php\r\n");
    socket.write(first_.data(), static_cast<qint64>(first_.size()));
    connect(&socket, &QTcpSocket::bytesWritten, &socket, [this, &socket](qint64 count) {
      sent += count;
      while (socket.bytesToWrite() < kQueuedBytes) socket.write(piece_.data(), static_cast<qint64>(piece_.size()));
    });
  }

  QTcpServer server_;
  std::string first_;
  std::string piece_;
};

// Resident memory of this process, in kB.
int64_t ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

// The flood on a thread of its own, so that it keeps sending while the session's loop is busy.
class TFloodThread {
public:
  TFloodThread() {
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_, [this] { flood_ = std::make_unique<TEmptyFrameFlood>(); }, Qt::BlockingQueuedConnection);
  }
  ~TFloodThread() {
    QMetaObject::invokeMethod(&context_, [this] { flood_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  TEmptyFrameFlood& Flood() { return *flood_; }

private:
  QThread thread_;
  QObject context_;  // lives on the thread, so that the flood is made and freed there
  std::unique_ptr<TEmptyFrameFlood> flood_;
};

void FloodOverTunnel(benchmark::State& state, bool throughTinyproxy) {
  test_support::PeerProcess proxy;
  QTemporaryDir dir;
  int proxyPort = 0;
  if (throughTinyproxy) {
    const std::string program = test_support::FindProgram("tinyproxy");
    if (program.empty()) return state.SkipWithError("tinyproxy is not installed");
    proxyPort = test_support::FreeTcpPort();
    const std::string config = dir.filePath("tinyproxy.conf").toStdString();
    if (!test_support::WriteTextFile(config, test_support::TinyproxyConfig(proxyPort)) ||
        !proxy.Start(program, {"-d", "-c", config}, proxyPort))
      return state.SkipWithError("tinyproxy does not start");
  }
  BuildP64Alphabet();
  TFloodThread flood;
  for (auto _ : state) {
    auto* session = new TTalkWithServer;
    session->Settings.UseHttpTunnel = 1;
    session->Settings.HttpTunnelUrl = "http://127.0.0.1:" + std::to_string(flood.Flood().port) + "/Read.php";
    if (throughTinyproxy) {
      session->Settings.HttpProxy.Host = "127.0.0.1";
      session->Settings.HttpProxy.Port = proxyPort;
    }
    std::string debugText;
    session->OnDebugMessage = [&debugText](const std::string& text) { debugText += text + "; "; };
    const int64_t sentBefore = flood.Flood().sent;
    const int64_t residentBefore = ResidentKb();
    test_support::LoopStallWatch watch;
    QElapsedTimer clock;
    clock.start();
    session->Connect();
    while (clock.elapsed() < kFloodMs && session->State() != TSessionState::Closed)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const bool closed = session->State() == TSessionState::Closed;
    const std::string error = session->ErrorMessage() + " " + debugText;
    const double seconds = clock.elapsed() / 1000.0;
    const int64_t residentGrowth = ResidentKb() - residentBefore;
    session->Release();
    test_support::ProcessPostedEvents();
    if (closed) return state.SkipWithError(("the session closed under the flood: " + error).c_str());
    state.counters["longest_stall_ms"] = static_cast<double>(watch.WorstLatenessMs());
    state.counters["sent_MBps"] = (flood.Flood().sent - sentBefore) / seconds / 1e6;
    state.counters["resident_growth_MB"] = residentGrowth / 1024.0;
  }
}

void BM_EmptyFrameFloodOverTunnel(benchmark::State& state) { FloodOverTunnel(state, false); }
void BM_EmptyFrameFloodOverTunnelThroughTinyproxy(benchmark::State& state) { FloodOverTunnel(state, true); }

BENCHMARK(BM_EmptyFrameFloodOverTunnel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EmptyFrameFloodOverTunnelThroughTinyproxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
