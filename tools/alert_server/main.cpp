// velqor-alert-server: the simulated alert server as a program. Listens on 127.0.0.1,
// prints "port N" once it does (and "tunnel port N" for the HTTP tunnel with --tunnel-port),
// answers the requests of the alert data service, its history and the symbol-list service,
// and runs until it is killed.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

#include "AlertService.h"
#include "BacktallyService.h"
#include "ConfigService.h"
#include "HistoryService.h"
#include "ListService.h"
#include "SimServer.h"
#include "SimTunnel.h"

namespace {

// Reads --port as 0 to 65535; false for anything else.
bool ReadPort(const QString& text, uint16_t& port) {
  bool ok = false;
  const uint value = text.toUInt(&ok, 10);
  if (!ok || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// Reads --alerts-per-second as a finite number of 0 or more ("." as the point).
bool ReadRate(const QString& text, double& rate) {
  bool ok = false;
  rate = text.toDouble(&ok);
  return ok && std::isfinite(rate) && rate >= 0;
}

// The data folder beside the program: where it is installed, or "data" in the build tree.
QString ProgramDataFolder() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  const QString installed = QDir::cleanPath(programDir.filePath(VQ_INSTALLED_DATA_FROM_PROGRAM));
  const QString built = programDir.filePath("data");
  return QFileInfo(installed).isDir() || !QFileInfo(built).isDir() ? installed : built;
}

std::string ToBytes(const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  // Qt wraps option texts at punctuation, so the folder goes into the description.
  const QString dataFolder = ProgramDataFolder();
  parser.setApplicationDescription(
      "Simulated alert server on 127.0.0.1. Prints \"port N\" once it listens (then \"tunnel\n"
      "port N\" with --tunnel-port) and serves logins, alerts, history, backtallies, downloads,\n"
      "symbol lists and configuration choices until it is killed.\n"
      "Default data folder: " + dataFolder);
  parser.addHelpOption();
  const QCommandLineOption portOption("port", "Port to listen on; 0 (the default) picks a free one.",
                                      "port", "0");
  const QCommandLineOption tunnelOption(
      "tunnel-port", "Also serve the HTTP tunnel on this port; 0 picks a free one.", "port");
  const QCommandLineOption dataOption(
      "data", "Folder of the files served by \"download\" (default: the data folder above).", "dir",
      dataFolder);
  const QCommandLineOption rateOption(
      "alerts-per-second", "Alerts generated per second for every registered window (default: 1).",
      "n", "1");
  const QCommandLineOption userOption("user", "The only user name accepted (default: any).", "name");
  const QCommandLineOption passwordOption("password", "The only password accepted (default: any).",
                                          "password");
  parser.addOptions({portOption, tunnelOption, dataOption, rateOption, userOption, passwordOption});
  parser.process(app);

  uint16_t port = 0, tunnelPort = 0;
  if (!ReadPort(parser.value(portOption), port) ||
      (parser.isSet(tunnelOption) && !ReadPort(parser.value(tunnelOption), tunnelPort))) {
    std::fprintf(stderr, "velqor-alert-server: bad --port or --tunnel-port value\n");
    return 2;
  }
  TAlertServiceOptions options;
  if (!ReadRate(parser.value(rateOption), options.AlertsPerSecond)) {
    std::fprintf(stderr, "velqor-alert-server: bad --alerts-per-second value\n");
    return 2;
  }
  options.DataFolder = ToBytes(parser.value(dataOption));
  if (parser.isSet(userOption)) options.User = ToBytes(parser.value(userOption));
  if (parser.isSet(passwordOption)) options.Password = ToBytes(parser.value(passwordOption));
  TSimServer server;
  server.SetRecording(false);  // a long run keeps no logs of its connections
  if (!server.Listen(port)) {
    std::fprintf(stderr, "velqor-alert-server: cannot listen: %s\n", server.ListenError().c_str());
    return 1;
  }
  const std::unique_ptr<TAlertService> service = InstallAlertService(server, std::move(options));
  const std::unique_ptr<THistoryService> history = InstallHistoryService(server);
  const std::unique_ptr<TBacktallyService> backtally = InstallBacktallyService(server);
  const std::unique_ptr<TListService> lists = InstallListService(server);
  const std::unique_ptr<TConfigService> configs = InstallConfigService(server);
  TSimTunnelServer tunnel(server);
  if (parser.isSet(tunnelOption) && !tunnel.Listen(tunnelPort)) {
    std::fprintf(stderr, "velqor-alert-server: cannot listen for the tunnel: %s\n", tunnel.ListenError().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(server.Port()));
  if (parser.isSet(tunnelOption)) std::printf("tunnel port %u\n", static_cast<unsigned>(tunnel.Port()));
  std::fflush(stdout);
  return app.exec();
}
