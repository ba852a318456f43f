// velqor-demo-host: a Qt host that loads libvelqor_alerts with dlopen, shows two alert
// windows and a status window fed by an alert server, and with --screenshot renders
// itself into a PNG file once alerts have arrived (for runs without a display).
//
// The password comes from the environment (VELQOR_DEMO_PASSWORD), not the command line,
// where every user of the machine could read it; unset, it is empty (the simulated
// server accepts any password).
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "AlertsLibrary.h"
#include "DemoWindow.h"
#include "HeadlessScreenshot.h"

namespace {

// The library next to the host's build, or empty when the build knew none.
std::string BuiltLibraryPath() {
#ifdef VQ_BUILT_LIBRARY_PATH
  return VQ_BUILT_LIBRARY_PATH;
#else
  return {};
#endif
}

struct TDemoOptions {
  std::string LibraryPath;
  TDemoSettings Settings;
  std::optional<TScreenshotSettings> Screenshot;
};

std::string Bytes(const QString& text) { return text.toLocal8Bit().toStdString(); }

// A whole number of at least `minimum`, or nothing.
std::optional<int> ReadCount(const QString& text, int minimum) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < minimum) return std::nullopt;
  return value;
}

std::optional<TDemoOptions> ParseOptions(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Shows live alerts from an alert server in two alert windows.");
  parser.addHelpOption();
  const QCommandLineOption library("library", "The library to load.", "path",
                                   QString::fromLocal8Bit(BuiltLibraryPath().c_str()));
  const QCommandLineOption server("server", "The alert server.", "host:port", "127.0.0.1:8888");
  const QCommandLineOption user("user", "The user name to log in with.", "name", "demo");
  const QCommandLineOption screenshot("screenshot", "Render the window into a PNG file and exit.",
                                      "file");
  const QCommandLineOption alerts("alerts", "Alerts to wait for before the screenshot.", "n", "10");
  const QCommandLineOption minWait("min-wait", "Seconds to wait at least before the screenshot.",
                                   "seconds", "0");
  const QCommandLineOption timeout("timeout", "Seconds to wait at most for the alerts.", "seconds",
                                   "30");
  parser.addOptions({library, server, user, screenshot, alerts, minWait, timeout});
  parser.process(app);

  TDemoOptions options;
  options.LibraryPath = Bytes(parser.value(library));
  options.Settings.Server = Bytes(parser.value(server));
  options.Settings.User = Bytes(parser.value(user));
  const char* password = std::getenv("VELQOR_DEMO_PASSWORD");
  options.Settings.Password = password ? password : "";
  if (options.LibraryPath.empty()) {
    std::fprintf(stderr, "velqor-demo-host: no library known; pass --library PATH\n");
    return std::nullopt;
  }
  if (!parser.isSet(screenshot)) return options;

  const std::optional<int> alertCount = ReadCount(parser.value(alerts), 1);
  const std::optional<int> minSeconds = ReadCount(parser.value(minWait), 0);
  const std::optional<int> maxSeconds = ReadCount(parser.value(timeout), 1);
  if (!alertCount || !minSeconds || !maxSeconds) {
    std::fprintf(stderr, "velqor-demo-host: --alerts, --min-wait and --timeout take whole numbers "
                         "(--alerts and --timeout at least 1)\n");
    return std::nullopt;
  }
  options.Screenshot = TScreenshotSettings{parser.value(screenshot), *alertCount,
                                           *minSeconds * 1000, *maxSeconds * 1000};
  return options;
}

int RunDemo(TAlertsLibrary& library, const TDemoOptions& options) {
  TDemoWindow window(library);
  window.show();
  if (!window.Start(options.Settings)) {
    std::fprintf(stderr, "velqor-demo-host: the library made no window\n");
    return 3;
  }
  std::optional<THeadlessScreenshot> screenshot;
  if (options.Screenshot) {
    screenshot.emplace(window, *options.Screenshot);
    screenshot->Start();
  }
  const int result = QApplication::exec();
  window.ReleaseWindows();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("velqor-demo-host");
  const std::optional<TDemoOptions> options = ParseOptions(app);
  if (!options) return 2;

  TAlertsLibrary library;
  if (!library.Load(options->LibraryPath)) {
    std::fprintf(stderr, "velqor-demo-host: %s\n", library.Error().c_str());
    return 3;
  }
  const int result = RunDemo(library, *options);
  library.Unload();
  return result;
}
