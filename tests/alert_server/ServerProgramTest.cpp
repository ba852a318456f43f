// The velqor-alert-server program: it prints the port it listens on and serves there.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

// The program sits in <build>/tools/alert_server, this test in <build>/tests.
QString ServerProgram() {
  const QString path = QCoreApplication::applicationDirPath() +
                       "/../tools/alert_server/velqor-alert-server";
  return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

// "port N" or "N" on the first line; 0 when neither.
int PortFromLine(QString line) {
  line = line.trimmed();
  if (line.startsWith("port ")) line = line.mid(5);
  bool ok = false;
  const int port = line.toInt(&ok);
  return ok ? port : 0;
}

}  // namespace

TEST(ServerProgramTest, PrintsPortAndAcceptsSession) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  QProcess process;
  process.start(program, {"--port", "0"});
  ASSERT_TRUE(process.waitForStarted(5000));
  ASSERT_TRUE(test_support::WaitUntil([&] { return process.canReadLine(); }));
  const int port = PortFromLine(QString::fromLatin1(process.readLine()));
  ASSERT_GT(port, 0);

  sim_test::TTestClient client(static_cast<uint16_t>(port));
  EXPECT_TRUE(client.Connected());
  // A wrong preamble is refused by the program as by the in-process server.
  client.SendRaw("hello\r\n");
  EXPECT_TRUE(client.WaitForClose());

  process.kill();
  process.waitForFinished(5000);
}

TEST(ServerProgramTest, RejectsBadPort) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  for (const char* bad : {"-1", "65536", "abc"}) {
    QProcess process;
    process.start(program, {"--port", bad});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2) << bad;
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << bad;
  }
}
