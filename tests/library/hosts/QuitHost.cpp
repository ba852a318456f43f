// A Qt host that quits while the library's debug window is shown. Every round it opens a
// few top-level windows of its own (new ones each round, so that the order in which Qt
// asks windows to close changes) and an alert window inside one of them, makes the
// library report something, and leaves exec(): by quit() on even rounds, by closing its
// windows (the last window closed quits) on odd ones. Exit code 0 when every round left
// exec(), the debug window was shown by each report, minimised from the second round on,
// and hidden but not freed after each quit; otherwise a message on stderr.
//
//   vq_quit_host LIBRARY ROUNDS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "AlertsLibrary.h"

namespace {

// Long enough for a hung round, far longer than a round takes.
constexpr int kRoundTimeoutMs = 5000;
constexpr int kHostWindows = 4;

QWidget* FindDebugWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowTitle() == QLatin1String("Velqor Debug Window")) return widget;
  return nullptr;
}

// A setting text longer than the library takes: refused, and reported every time.
void MakeTheLibraryReport(TLibraryExports& vq) {
  const std::string overlong(10000, 'h');
  vq.SetTcpIpServerAddress(overlong.c_str());
}

bool Fail(int round, const char* what) {
  std::fprintf(stderr, "round %d: %s\n", round, what);
  return false;
}

bool RunRound(TLibraryExports& vq, int round, QPointer<QWidget>& debugWindow) {
  std::vector<std::unique_ptr<QWidget>> windows;
  for (int i = 0; i < kHostWindows; ++i) {
    windows.push_back(std::make_unique<QWidget>());
    windows.back()->resize(200 + 10 * i, 150);
    windows.back()->show();
  }
  const VQ_HWND alerts = vq.CreateAlertWindow(windows.front()->winId());
  if (!alerts) return Fail(round, "no alert window");

  MakeTheLibraryReport(vq);
  if (!debugWindow) debugWindow = FindDebugWindow();
  if (!debugWindow || !debugWindow->isVisible()) return Fail(round, "the report did not show the debug window");
  if (round > 0 && !debugWindow->isMinimized()) return Fail(round, "the debug window came back not minimised");

  const bool byQuit = round % 2 == 0;
  QTimer::singleShot(0, qApp, [&] {
    if (byQuit) {
      QApplication::quit();
      return;
    }
    for (auto& window : windows) window->close();
  });
  bool hung = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    hung = true;
    QApplication::exit(1);
  });
  watchdog.start(kRoundTimeoutMs);
  QApplication::exec();
  watchdog.stop();

  vq.ReleaseWindow(alerts);
  if (hung) return Fail(round, byQuit ? "quit() did not end exec()" : "closing the last window did not end exec()");
  if (!debugWindow) return Fail(round, "the debug window was freed");
  if (debugWindow->isVisible()) return Fail(round, "the debug window is still shown");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY ROUNDS\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  TLibraryExports vq;
  void* handle = LoadAlertsLibraryOrReport(argv[1], &vq);
  if (!handle) return 2;
  const int rounds = std::atoi(argv[2]);
  QPointer<QWidget> debugWindow;
  for (int round = 0; round < rounds; ++round)
    if (!RunRound(vq, round, debugWindow)) return 1;
  UnloadAlertsLibrary(handle, &vq);
  std::printf("quit %d rounds\n", rounds);
  return 0;
}
