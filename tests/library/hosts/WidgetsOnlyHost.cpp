// A Qt host that links only Qt Widgets (QtNetwork comes into the process with the
// library): it makes its QApplication, loads the library, points it at a server, lets the
// loop turn while the library connects, unloads the library and only then destroys its
// application. Exit code 0 when all of that went through.
//
//   vq_widgets_only_host LIBRARY SERVER_ADDRESS MILLISECONDS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <QApplication>
#include <QElapsedTimer>

#include "AlertsLibrary.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIBRARY SERVER_ADDRESS MILLISECONDS\n", argv[0]);
    return 2;
  }
  auto application = std::make_unique<QApplication>(argc, argv);
  TLibraryExports library;
  void* handle = LoadAlertsLibraryOrReport(argv[1], &library);
  if (!handle) return 3;
  library.SetTcpIpServerAddress(argv[2]);
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < std::atoi(argv[3])) QApplication::processEvents(QEventLoop::AllEvents, 10);
  UnloadAlertsLibrary(handle, &library);
  application.reset();
  std::puts("unloaded and destroyed");
  return 0;
}
