/*
 * Gives the test programs what they need around the code under test: timed turns of the event
 * loop, proxy configurations, a private network namespace and child processes. A port from
 * FreeTcpPort can go into a configuration text, WriteTextFile puts that on disk, and
 * PeerProcess::Start runs the program and probes the same port until it answers. The waiting
 * functions turn Qt's event loop by hand, so they need an application object. EnterOwnNetwork has
 * to come before the threads and programs that are to share its namespace.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace test_support {

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    // Deferred deletes are asked for by type because processEvents, called outside a running
    // exec(), can leave objects passed to deleteLater() alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
  return true;
}

void RunEventLoopFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
}

void ProcessPostedEvents() {
  // Handlers may post further events, so three rounds let short chains settle; a longer chain can
  // be left over.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

LoopStallWatch::LoopStallWatch() {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const int64_t now = clock_.elapsed();
    // A tick that comes 45 ms after the last one is 45 - 10 = 35 ms late; an early tick gives a
    // negative value, which leaves worst_ as it was.
    worst_ = std::max(worst_, now - last_ - kTickMs);
    last_ = now;
  });
  clock_.start();
  timer_.start(kTickMs);
}

int FreeTcpPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string FindProgram(const std::string& name) {
  QString found = QStandardPaths::findExecutable(QString::fromStdString(name));
  if (found.isEmpty())
    found = QStandardPaths::findExecutable(QString::fromStdString(name),
                                           {"/usr/sbin", "/sbin", "/usr/local/sbin", "/usr/bin"});
  return found.toStdString();
}

std::string DantedConfig(int port, const std::string& logPath) {
  return "logoutput: " + logPath + "\n"
         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
         "external: 127.0.0.1\n"
         "socksmethod: none\n"
         "clientmethod: none\n"
         "user.privileged: root\n"
         "user.unprivileged: nobody\n"
         "client pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n"
         "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n}\n";
}

std::string TinyproxyConfig(int port, const std::string& user, const std::string& password) {
  std::string text = "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Info\n";
  if (!user.empty()) text += "BasicAuth " + user + " " + password + "\n";
  return text;
}

namespace {

bool SetInterfaceAddress(int fd, const char* name, unsigned long request, const char* address) {
  ifreq request_data{};
  std::strncpy(request_data.ifr_name, name, IFNAMSIZ - 1);
  auto* in = reinterpret_cast<sockaddr_in*>(&request_data.ifr_addr);
  in->sin_family = AF_INET;
  return inet_pton(AF_INET, address, &in->sin_addr) == 1 && ioctl(fd, request, &request_data) == 0;
}

bool BringUpOwnNetwork() {
  // unshare moves only the calling thread, and the new namespace starts with its loopback
  // interface down.
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that adding IFF_UP keeps the others.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
  loopback.ifr_flags |= IFF_UP;
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
  // The alias needs its address before a netmask can be set on it; the mask then covers that
  // single address.
  ok = ok && SetInterfaceAddress(fd, "lo:vq", SIOCSIFADDR, kOwnNetworkAddress);
  ok = ok && SetInterfaceAddress(fd, "lo:vq", SIOCSIFNETMASK, "255.255.255.255");
  close(fd);
  return ok;
}

}  // namespace

std::string EnterOwnNetwork() {
  // The static keeps the first result, a failure included, so the setup is not tried again.
  static const bool entered = BringUpOwnNetwork();
  return entered ? kOwnNetworkAddress : "";
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::string& program, const std::vector<std::string>& args, int port,
                        int timeoutMs, const std::string& host) {
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QString::fromStdString(program), list);
  if (!process_.waitForStarted(timeoutMs)) return false;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    QTcpSocket probe;
    // A proxy set for the whole application must not carry the probe, which has to reach the port
    // directly.
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.connectToHost(QHostAddress(QString::fromStdString(host)), port);
    if (probe.waitForConnected(200)) {
      probe.disconnectFromHost();
      return true;
    }
    if (process_.state() == QProcess::NotRunning) return false;
    QThread::msleep(50);
  }
  return false;
}

void PeerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  process_.waitForFinished(3000);
}

std::string PeerProcess::Output() const {
  // readAll empties the buffer, so a second call returns only what arrived since; standard error
  // is included through the merged channels.
  return const_cast<QProcess&>(process_).readAll().toStdString();
}

}  // namespace test_support
