// The velqor-alert-server program with its alert data service options.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

using sim_test::Request;

// The program sits in <build>/tools/alert_server, this test in <build>/tests.
QString ServerProgram() {
  const QString path = QCoreApplication::applicationDirPath() +
                       "/../tools/alert_server/velqor-alert-server";
  // An empty string stands for a program that is missing or not executable, and each test hands it
  // to VQ_REQUIRE_PROGRAM before starting anything. The canonical path drops the ".." step.
  return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

std::string Login(int32_t id, const std::string& user, const std::string& password) {
  return Request(id, {{"command", "login"}, {"username", user}, {"password", password},
                      {"vendor_id", "DLL"}, {"unique_id", "NONE"}, {"restart_after", ""},
                      {"restart_key", ""}, {"sequence", ""}});
}

// The result points into `frames`, so the vector must outlive it; null means that no frame carries
// `id`. If an id occurs twice, the first frame wins.
const std::string* BodyOf(const std::vector<sim_test::TFrame>& frames, int32_t id) {
  for (const sim_test::TFrame& frame : frames)
    if (frame.Id == id) return &frame.Body;
  return nullptr;
}

}  // namespace

// The account, the data folder and the alert rate given on the command line are used,
// and the password shows up in nothing the program writes.
TEST(AlertServiceProgramTest, ServesTheGivenAccountDataAndAlerts) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  {
    // The inner scope closes the file, which flushes its bytes to disk before the server is asked
    // for them.
    QFile file(data.path() + "/hello.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
  }
  const std::string password = "Pr0gram-secret";
  QProcess process;
  // Port 0 lets the system pick a free port, so the test has to learn the number from the first
  // output line.
  process.start(program, {"--port", "0", "--data", data.path(), "--alerts-per-second", "40",
                          "--user", "alice", "--password", QString::fromStdString(password)});
  ASSERT_TRUE(process.waitForStarted(5000));
  // Waiting for a complete line keeps readLine() from returning half of the port number.
  ASSERT_TRUE(test_support::WaitUntil([&] { return process.canReadLine(); }));
  const QByteArray firstLine = process.readLine();
  ASSERT_TRUE(firstLine.startsWith("port "));
  // "port 40123\n" becomes 40123: mid(5) drops "port " and trimmed() the line end. Text that is no
  // number gives 0, which the next check rejects.
  const int port = firstLine.mid(5).trimmed().toInt();
  ASSERT_GT(port, 0);

  sim_test::TTestClient refused(static_cast<uint16_t>(port));
  refused.SendSession(Login(1, "alice", "wrong"));
  ASSERT_TRUE(refused.WaitForFrames(1));
  EXPECT_NE(refused.ReceivedFrames()[0].Body.find("STATE=\"bad password\""), std::string::npos);

  sim_test::TTestClient client(static_cast<uint16_t>(port));
  // The window is registered before the poll, so that generated alerts have a window to belong to.
  client.SendSession(Login(1, "alice", password) +
                     Request(2, {{"command", "download"}, {"location", "/"}, {"file", "hello.txt"}}) +
                     Request(3, {{"command", "set_config_info"}, {"window_id", "0000AAAA"},
                                 {"long_form", "WN=a"}, {"skip_history", "0"}}) +
                     Request(4, {{"command", "get_alerts"}}));
  ASSERT_TRUE(client.WaitForFrames(4));
  const std::vector<sim_test::TFrame> frames = client.ReceivedFrames();
  // Four frames may have come without these ids among them, so the pointers are checked before
  // they are dereferenced below.
  ASSERT_TRUE(BodyOf(frames, 1) && BodyOf(frames, 2) && BodyOf(frames, 4));
  EXPECT_NE(BodyOf(frames, 1)->find("STATE=\"good\""), std::string::npos);
  EXPECT_EQ(*BodyOf(frames, 2), "hello");
  EXPECT_NE(BodyOf(frames, 4)->find("<ALERT "), std::string::npos) << *BodyOf(frames, 4);

  process.kill();
  // Once the process has ended, no more output can follow, so the password search covers what was
  // still unread.
  process.waitForFinished(5000);
  const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
  EXPECT_FALSE(output.contains(QByteArray::fromStdString(password)));
}

TEST(AlertServiceProgramTest, RejectsBadAlertRate) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  // "inf" and "nan" can pass as floating-point numbers and "-1" is a well-formed one, so checking
  // the syntax alone would not refuse them.
  for (const char* bad : {"-1", "abc", "inf", "nan", ""}) {
    QProcess process;
    process.start(program, {"--port", "0", "--alerts-per-second", bad});
    // A program that accepted the rate would go on serving and run into this timeout.
    ASSERT_TRUE(process.waitForFinished(5000)) << bad;
    EXPECT_EQ(process.exitCode(), 2) << bad;
    // Empty standard output shows that no "port" line was announced before the refusal.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << bad;
  }
}
