// velqor-alert-server: the simulated alert server as a program. Listens on 127.0.0.1,
// prints "port N" once it does, and runs until it is killed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "SimServer.h"

namespace {

// Reads --port as 0 to 65535; false for anything else.
bool ReadPort(const QString& text, uint16_t& port) {
  bool ok = false;
  const uint value = text.toUInt(&ok, 10);
  if (!ok || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Simulated alert server on 127.0.0.1.");
  parser.addHelpOption();
  const QCommandLineOption portOption("port", "Port to listen on; 0 picks a free one.", "port",
                                      "0");
  parser.addOption(portOption);
  parser.process(app);

  uint16_t port = 0;
  if (!ReadPort(parser.value(portOption), port)) {
    std::fprintf(stderr, "velqor-alert-server: bad --port value\n");
    return 2;
  }
  TSimServer server;
  server.SetRecording(false);  // a long run keeps no logs of its connections
  if (!server.Listen(port)) {
    std::fprintf(stderr, "velqor-alert-server: cannot listen: %s\n", server.ListenError().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);
  return app.exec();
}
