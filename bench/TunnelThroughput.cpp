// Alerts per second from the simulated server to the host's each-alert callback, over the
// HTTP tunnel against the TCP transport, in the same run: the library's modules and the
// server (alert service, TCP port, tunnel port) in this process on loopback, one alert
// window logged in, the server generating far more alerts than either path carries. Each
// iteration waits for the next 2000 callbacks; items_per_second is the figure.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <memory>
#include <string>

#include "AlertService.h"
#include "BenchMain.h"
#include "SimServer.h"
#include "SimTunnel.h"
#include "alert_data/AllAlertsConnection.h"
#include "library/ModuleTable.h"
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

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
