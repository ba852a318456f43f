// End to end, the way a host sees the library: the demo host's window with two alert
// windows and a status window, logged in to the simulated server program, which
// generates alerts at a high rate. Prints
//   - alerts per second from the server to the host's each-alert callback, and
//   - the process's resident memory before the library was loaded and once each of the
//     two grids holds its full 1000 alerts.
//
//   bench_host [ALERTS_PER_SECOND_PER_WINDOW [SECONDS]]   (defaults 10000 and 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "AlertsLibrary.h"
#include "DemoWindow.h"

namespace {

constexpr int kAlertsHeldPerGrid = 1000;

// VmRSS of this process in KiB; 0 when it cannot be read.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Runs the event loop until `done` holds or `timeoutMs` passes; whether it held.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start(20);
  if (!done()) loop.exec();
  return done();
}

// The simulated server program on a free port; its port, 0 when it did not start.
int StartServer(QProcess& server, int alertsPerSecond) {
  server.start(VQ_ALERT_SERVER_PATH,
               {"--port", "0", "--alerts-per-second", QString::number(alertsPerSecond)});
  if (!server.waitForStarted(10000)) return 0;
  QByteArray output;
  while (!output.contains('\n') && server.waitForReadyRead(10000)) output += server.readAll();
  const QByteArray line = output.left(output.indexOf('\n')).trimmed();
  return line.startsWith("port ") ? line.mid(5).toInt() : 0;
}

int PositiveArgument(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  const int value = std::atoi(argv[index]);
  return value > 0 ? value : fallback;
}

bool GridsFull(const TDemoWindow& window) {
  for (int i = 0; i < TDemoWindow::kAlertWindows; ++i)
    if (window.AlertsIn(i) < kAlertsHeldPerGrid) return false;
  return true;
}

int Measure(TDemoWindow& window, int rate, int seconds, long baseKiB) {
  if (!RunUntil([&] { return GridsFull(window); }, 60000)) {
    std::fprintf(stderr, "bench_host: the grids did not fill (%d alerts)\n", window.TotalAlerts());
    return 1;
  }
  const long fullKiB = ResidentKiB();
  const int before = window.TotalAlerts();
  QElapsedTimer timer;
  timer.start();
  RunUntil([] { return false; }, seconds * 1000);
  const double elapsed = static_cast<double>(timer.elapsed()) / 1000.0;
  const double perSecond = (window.TotalAlerts() - before) / elapsed;
  std::printf("alerts per second to the each-alert callback: %.0f (two windows, server asked "
              "for %d per window, %.1f s)\n",
              perSecond, rate, elapsed);
  std::printf("resident memory with %d alerts in each of two grids: %.1f MiB (%.1f MiB before "
              "the library was loaded, so %.1f MiB for the library)\n",
              kAlertsHeldPerGrid, fullKiB / 1024.0, baseKiB / 1024.0,
              (fullKiB - baseKiB) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int rate = PositiveArgument(argc, argv, 1, 10000);
  const int seconds = PositiveArgument(argc, argv, 2, 5);

  QProcess server;
  const int port = StartServer(server, rate);
  if (!port) {
    std::fprintf(stderr, "bench_host: the alert server did not start\n");
    return 1;
  }
  const long baseKiB = ResidentKiB();
  TAlertsLibrary library;
  if (!library.Load(VQ_BUILT_LIBRARY_PATH)) {
    std::fprintf(stderr, "bench_host: %s\n", library.Error().c_str());
    return 1;
  }
  int result = 1;
  {
    TDemoWindow window(library);
    window.show();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    if (window.Start({address, "demo", ""})) result = Measure(window, rate, seconds, baseKiB);
    window.ReleaseWindows();
  }
  library.Unload();
  server.kill();
  server.waitForFinished(5000);
  return result;
}
