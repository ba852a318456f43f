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
  // Built from the test program's own directory, so the working directory does not matter.
  const QString path = QCoreApplication::applicationDirPath() +
                       "/../tools/alert_server/velqor-alert-server";
  // An empty string stands for a program that is missing or not executable; each test checks for
  // that before it starts a process.
  return QFileInfo(path).isExecutable() ? QFileInfo(path).canonicalFilePath() : QString();
}

// "port N" or "N" on the first line; 0 when neither.
int PortFromLine(QString line) {
  // Drops the line ending, then `mid(5)` skips the five characters of `port `: `port 4123` gives
  // 4123.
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
  // Port 0 lets the system pick a free port, so the test must read the real number from the
  // output.
  process.start(program, {"--port", "0"});
  ASSERT_TRUE(process.waitForStarted(5000));
  // Waits for a complete line; reading earlier could return only part of the number.
  ASSERT_TRUE(test_support::WaitUntil([&] { return process.canReadLine(); }));
  const int port = PortFromLine(QString::fromLatin1(process.readLine()));
  ASSERT_GT(port, 0);

  sim_test::TTestClient client(static_cast<uint16_t>(port));
  EXPECT_TRUE(client.Connected());
  // A wrong preamble is refused by the program as by the in-process server.
  client.SendRaw("hello\r\n");
  EXPECT_TRUE(client.WaitForClose());

  // Ends the process and waits for it, so that it is no longer running when the `QProcess` is
  // destroyed.
  process.kill();
  process.waitForFinished(5000);
}

// With --tunnel-port the program prints the tunnel's port on the next line and serves
// the tunnel's download there.
TEST(ServerProgramTest, PrintsTunnelPortAndServesTheDownload) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  QProcess process;
  process.start(program, {"--port", "0", "--tunnel-port", "0"});
  ASSERT_TRUE(process.waitForStarted(5000));
  ASSERT_TRUE(test_support::WaitUntil([&] { return process.canReadLine(); }));
  EXPECT_GT(PortFromLine(QString::fromLatin1(process.readLine())), 0);
  // A second wait, because the tunnel's line may arrive later than the first.
  ASSERT_TRUE(test_support::WaitUntil([&] { return process.canReadLine(); }));
  const QString line = QString::fromLatin1(process.readLine()).trimmed();
  ASSERT_TRUE(line.startsWith("tunnel port ")) << line.toStdString();
  // `tunnel port ` is 12 characters long; a text that is no number becomes 0 and fails the next
  // check.
  const int tunnelPort = line.mid(12).toInt();
  ASSERT_GT(tunnelPort, 0);

  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(tunnelPort));
  // The socket may still be connecting; Qt buffers the request and sends it once the connection is
  // up, while `WaitUntil` runs the event loop.
  socket.write("GET /Read.php HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string received;
  EXPECT_TRUE(test_support::WaitUntil([&] {
    // Collects across reads, since TCP may deliver the response in several parts and the searched
    // text could be split between them.
    received += socket.readAll().toStdString();
    return received.find("/Write.php?") != std::string::npos;
  })) << received;
  EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  process.kill();
  process.waitForFinished(5000);
}

// 65536 is one above the largest port, -1 is below the range and `abc` is no number. Each must end
// the program by itself with exit code 2 and nothing on standard output, so a caller waiting for a
// port line never reads a false one.
TEST(ServerProgramTest, RejectsBadPort) {
  const QString program = ServerProgram();
  VQ_REQUIRE_PROGRAM(program.toStdString(), "velqor-alert-server (build it first)");
  for (const char* bad : {"-1", "65536", "abc"}) {
    QProcess process;
    process.start(program, {"--port", bad});
    // A program that accepted the value and began to serve would not exit, and this wait would
    // fail after 5 s.
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2) << bad;
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << bad;
    // Here `--port` is valid, so the empty output shows that the tunnel port is checked before the
    // first port line is printed.
    process.start(program, {"--port", "0", "--tunnel-port", bad});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2) << bad;
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << bad;
  }
}
