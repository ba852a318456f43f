// A host without Qt, under a private X server: the library's window becomes a child of the
// host's X11 window while the host pumps a GLib main loop.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "AlertService.h"
#include "SimServer.h"
#include "TestSupport.h"

namespace {

// An X server on a display number it picks itself; killed by the destructor.
class TPrivateXServer {
public:
  bool Start(const std::string& program) {
    process_.start(QString::fromStdString(program),
                   {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
    if (!process_.waitForStarted(5000)) return false;
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(10000)) return false;
    display_ = ":" + process_.readLine().trimmed().toStdString();
    return display_.size() > 1;
  }
  ~TPrivateXServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }
  const std::string& Display() const { return display_; }

private:
  QProcess process_;
  std::string display_;
};

// What a host program left behind: its exit and everything it wrote.
struct THostRun {
  bool Finished = false;
  QProcess::ExitStatus Status = QProcess::CrashExit;
  int Code = -1;
  std::string Output;  // standard output, then standard error
};

// Runs `program` with `args` in this process's environment changed by `set` (and without
// the variables in `unset`), with the leak checker's suppressions, for at most `timeoutMs`.
THostRun RunHost(const QString& program, const QStringList& args, const std::vector<std::pair<QString, QString>>& set,
                 const QStringList& unset = {}, int timeoutMs = 60000) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
  for (const auto& [name, value] : set) environment.insert(name, value);
  for (const QString& name : unset) environment.remove(name);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, args);
  THostRun run;
  run.Finished = process.waitForFinished(timeoutMs);
  if (!run.Finished) process.kill(), process.waitForFinished(5000);
  run.Status = process.exitStatus();
  run.Code = process.exitCode();
  run.Output = (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
  return run;
}

// A run that ended by itself with exit code 0.
void ExpectClean(const THostRun& run) {
  EXPECT_TRUE(run.Finished) << run.Output;
  EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Output;
  EXPECT_EQ(run.Code, 0) << run.Output;
}

// Logins that reached the server, on every connection.
int CountLogins(const TSimServer& server) {
  int logins = 0;
  for (TSimConnection* c : server.Connections())
    for (const TSimRequest& r : c->Requests()) logins += r.Command() == "login";
  return logins;
}

}  // namespace

TEST(X11Host, FormIsAChildOfTheHostsNativeWindow) {
  const std::string xvfb = test_support::FindProgram("Xvfb");
  VQ_REQUIRE_PROGRAM(xvfb, "Xvfb");
  TPrivateXServer x;
  ASSERT_TRUE(x.Start(xvfb));

  QProcess host;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", QString::fromStdString(x.Display()));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
  host.setProcessEnvironment(environment);
  const std::string unused = "127.0.0.1:" + std::to_string(test_support::FreeTcpPort());
  host.start(VQ_X11_HOST, {VQ_LIBRARY_FILE, QString::fromStdString(unused)});
  ASSERT_TRUE(host.waitForFinished(60000));
  const std::string output = (host.readAllStandardOutput() + host.readAllStandardError()).toStdString();
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(host.exitCode(), 0) << output;
  EXPECT_NE(output.find("embedded"), std::string::npos) << output;
}

// A host that links only Qt Widgets unloads the library after it connected by host name,
// then destroys its application: QtNetwork, which came with the library, must still be
// there for what it hooked onto the application. By address as well, for comparison.
TEST(WidgetsOnlyHost, UnloadsAndExitsCleanly) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
    process.setProcessEnvironment(environment);
    const QString address = QString("%1:%2").arg(host).arg(server.serverPort());
    process.start(VQ_WIDGETS_ONLY_HOST, {VQ_LIBRARY_FILE, address, "1500"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string output = (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(process.exitCode(), 0) << output;
    EXPECT_NE(output.find("unloaded and destroyed"), std::string::npos) << output;
  }
}

// A host that pumps only GLib and changes a setting every 20 ms: every change drops the
// session from outside any Qt event, and each dropped session must be freed, so resident
// memory stays flat (within 10 %) after the first minute. Under AddressSanitizer the run
// is short and the figure only printed: the runtime's own books grow through it.
TEST(GLibSettingsHost, MemoryStaysFlatThroughSettingsChanges) {
#if defined(__SANITIZE_ADDRESS__)
  const int seconds = 8, referenceSecond = 4;
#else
  const int seconds = 80, referenceSecond = 60;
#endif
  TSimServer server;
  ASSERT_TRUE(server.Listen());
  const auto service = InstallAlertService(server);
  QProcess host;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(environment);
  host.start(VQ_GLIB_SETTINGS_HOST, {VQ_LIBRARY_FILE, QString("127.0.0.1:%1").arg(server.Port()),
                                     QString::number(seconds), QString::number(referenceSecond)});
  ASSERT_TRUE(host.waitForStarted(10000));
  // The server answers in this process's event loop while the host runs.
  ASSERT_TRUE(test_support::WaitUntil([&] { return host.state() == QProcess::NotRunning; }, (seconds + 60) * 1000));
  const std::string output = (host.readAllStandardOutput() + host.readAllStandardError()).toStdString();
  ASSERT_EQ(host.exitStatus(), QProcess::NormalExit) << output;
  ASSERT_EQ(host.exitCode(), 0) << output;
  long changes = 0, referenceKb = 0, finalKb = 0;
  const size_t at = output.find("changes ");
  ASSERT_NE(at, std::string::npos) << output;
  ASSERT_EQ(std::sscanf(output.c_str() + at, "changes %ld reference_kb %ld final_kb %ld", &changes, &referenceKb,
                        &finalKb),
            3)
      << output;
  std::printf("GLib host: %ld settings changes, resident %ld kB at %d s, %ld kB at %d s\n", changes, referenceKb,
              referenceSecond, finalKb, seconds);
  EXPECT_GT(changes, seconds * 20);
  EXPECT_GT(CountLogins(server), 10);
  ASSERT_GT(referenceKb, 0);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LE(finalKb * 10, referenceKb * 11) << "resident memory grew from " << referenceKb << " kB to " << finalKb << " kB";
#endif
}

// A host whose window got a report quits while the debug window is shown, by quit() and
// by closing its last window, whichever window Qt asks to close first; offscreen and on
// an X server.
TEST(QuitHost, QuitsWhileTheDebugWindowIsShown) {
  constexpr int kRounds = 24;
  const THostRun offscreen =
      RunHost(VQ_QUIT_HOST, {VQ_LIBRARY_FILE, QString::number(kRounds)}, {{"QT_QPA_PLATFORM", "offscreen"}});
  ExpectClean(offscreen);
  EXPECT_NE(offscreen.Output.find("quit 24 rounds"), std::string::npos) << offscreen.Output;

  const std::string xvfb = test_support::FindProgram("Xvfb");
  VQ_REQUIRE_PROGRAM(xvfb, "Xvfb");
  TPrivateXServer x;
  ASSERT_TRUE(x.Start(xvfb));
  const THostRun onX = RunHost(VQ_QUIT_HOST, {VQ_LIBRARY_FILE, QString::number(kRounds)},
                               {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", QString::fromStdString(x.Display())}});
  ExpectClean(onX);
  EXPECT_NE(onX.Output.find("quit 24 rounds"), std::string::npos) << onX.Output;
}
