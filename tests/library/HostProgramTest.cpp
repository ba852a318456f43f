// Host programs in processes of their own, loading the built library as hosts do: C hosts
// without Qt (an X11 one under a private X server, GLib-only ones, one without a display),
// Qt hosts that quit or unload.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "AlertService.h"
#include "ListService.h"
#include "PublicNames.h"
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

// Environment changes for a host: variables set, and variables removed.
struct THostEnvironment {
  std::vector<std::pair<QString, QString>> Set;
  QStringList Unset;
};

// Runs `program` with `args` in this process's environment changed by `changes`, with the
// leak checker's suppressions, for at most `timeoutMs`. This process's event loop runs
// meanwhile, so a simulated server in it answers the host.
THostRun RunHost(const QString& program, const QStringList& args, const THostEnvironment& changes,
                 int timeoutMs = 60000) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LSAN_OPTIONS", "suppressions=" VQ_LSAN_SUPPRESSIONS);
  for (const auto& [name, value] : changes.Set) environment.insert(name, value);
  for (const QString& name : changes.Unset) environment.remove(name);
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, args);
  THostRun run;
  run.Finished = test_support::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
  if (!run.Finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.Status = process.exitStatus();
  run.Code = process.exitCode();
  run.Output = (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
  return run;
}

const THostEnvironment kOffscreen = {{{"QT_QPA_PLATFORM", "offscreen"}}, {}};

THostEnvironment OnXServer(const TPrivateXServer& x) {
  return {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", QString::fromStdString(x.Display())}}, {}};
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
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

// A host without Qt under a private X server: the library's window becomes a child of the
// host's X11 window while the host pumps a GLib main loop; a parent the host has not
// flushed yet gives 0 with the reason on stderr, and a window once flushed.
TEST(X11Host, FormIsAChildOfTheHostsNativeWindow) {
  const std::string xvfb = test_support::FindProgram("Xvfb");
  VQ_REQUIRE_PROGRAM(xvfb, "Xvfb");
  TPrivateXServer x;
  ASSERT_TRUE(x.Start(xvfb));
  const std::string unused = "127.0.0.1:" + std::to_string(test_support::FreeTcpPort());
  const THostRun run = RunHost(VQ_X11_HOST, {VQ_LIBRARY_FILE, QString::fromStdString(unused)}, OnXServer(x));
  ExpectClean(run);
  EXPECT_NE(run.Output.find("embedded"), std::string::npos) << run.Output;
  // The parent it had not flushed yet was refused, and the host was told why.
  EXPECT_EQ(Occurrences(run.Output, "velqor_alerts: No window made: the parent window 0x"), 1) << run.Output;
  EXPECT_NE(run.Output.find("XSync"), std::string::npos) << run.Output;
}

// A host that links only Qt Widgets unloads the library after it connected by host name,
// then destroys its application: QtNetwork, which came with the library, must still be
// there for what it hooked onto the application. By address as well, for comparison.
TEST(WidgetsOnlyHost, UnloadsAndExitsCleanly) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    const QString address = QString("%1:%2").arg(host).arg(server.serverPort());
    const THostRun run = RunHost(VQ_WIDGETS_ONLY_HOST, {VQ_LIBRARY_FILE, address, "1500"}, {});
    ExpectClean(run);
    EXPECT_NE(run.Output.find("unloaded and destroyed"), std::string::npos) << run.Output;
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
  const THostRun run = RunHost(VQ_GLIB_SETTINGS_HOST,
                               {VQ_LIBRARY_FILE, QString("127.0.0.1:%1").arg(server.Port()), QString::number(seconds),
                                QString::number(referenceSecond)},
                               kOffscreen, (seconds + 60) * 1000);
  ExpectClean(run);
  long changes = 0, referenceKb = 0, finalKb = 0;
  const size_t at = run.Output.find("changes ");
  ASSERT_NE(at, std::string::npos) << run.Output;
  ASSERT_EQ(std::sscanf(run.Output.c_str() + at, "changes %ld reference_kb %ld final_kb %ld", &changes, &referenceKb,
                        &finalKb),
            3)
      << run.Output;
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
  const QStringList args = {VQ_LIBRARY_FILE, "24"};
  const THostRun offscreen = RunHost(VQ_QUIT_HOST, args, kOffscreen);
  ExpectClean(offscreen);
  EXPECT_NE(offscreen.Output.find("quit 24 rounds"), std::string::npos) << offscreen.Output;

  const std::string xvfb = test_support::FindProgram("Xvfb");
  VQ_REQUIRE_PROGRAM(xvfb, "Xvfb");
  TPrivateXServer x;
  ASSERT_TRUE(x.Start(xvfb));
  const THostRun onX = RunHost(VQ_QUIT_HOST, args, OnXServer(x));
  ExpectClean(onX);
  EXPECT_NE(onX.Output.find("quit 24 rounds"), std::string::npos) << onX.Output;
}

// The data-side host against a simulated server that holds one list for its user.
class DataSideHost : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    alerts = InstallAlertService(server);
    lists = InstallListService(server);
    lists->SetLists("data-side", {{7, {"Main", {"ABC"}}}});
  }

  THostRun Run(const THostEnvironment& environment) {
    return RunHost(VQ_DATA_SIDE_HOST, {VQ_LIBRARY_FILE, QString("127.0.0.1:%1").arg(server.Port())}, environment);
  }

  // The host ran on to the end, with its window and its one list.
  static void ExpectItWorked(const THostRun& run) {
    ExpectClean(run);
    EXPECT_NE(run.Output.find("window made"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("list 7 Main\n"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("list 8"), std::string::npos) << run.Output;
  }

  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  std::unique_ptr<TListService> lists;
};

// Every export called from a second thread, before the host's first call (no application
// object yet) and once the library runs, does nothing and gives its neutral value, and
// Qt's warning output names it once; the host runs on with its own settings, window and
// callback, gets its lists and unloads cleanly.
TEST_F(DataSideHost, CallsFromAnotherThreadDoNothing) {
  const THostRun run = Run(kOffscreen);
  ExpectItWorked(run);
  for (const std::string& name : public_names::HeaderFunctions())
    EXPECT_EQ(Occurrences(run.Output, name + " called from a thread other than"), 1) << name << "\n" << run.Output;
}

// A C host without a display, or with one that cannot be opened, runs headless: its
// settings, window and lists work, it is told once why nothing shows, and it exits 0.
TEST_F(DataSideHost, RunsHeadlessWithoutADisplay) {
  const QStringList displays = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const struct {
    const char* Name;
    THostEnvironment Environment;
  } cases[] = {
      {"no display at all", {{}, displays}},
      {"a display nobody serves", {{{"DISPLAY", ":65000"}}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}}},
      {"xcb asked for without a display", {{{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const THostRun run = Run(c.Environment);
    ExpectItWorked(run);
    EXPECT_EQ(Occurrences(run.Output, "running headless"), 1) << run.Output;
  }
}
