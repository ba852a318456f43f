#pragma once
// Helpers shared by the test programs: waiting in the event loop, free ports, peer programs.
#include <functional>
#include <string>
#include <vector>
#include <QProcess>

namespace test_support {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for about `ms` milliseconds.
void RunEventLoopFor(int ms);

// Delivers every posted event (one turn or more of the event loop), deferred deletes included.
void ProcessPostedEvents();

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();

// Whether the tests run in CI, where a missing peer program fails instead of skipping.
bool InCi();

// Finds a program on PATH or in the sbin folders; empty when it is not installed.
std::string FindProgram(const std::string& name);

// A danted configuration for a SOCKS 4 and 5 proxy without authentication on
// 127.0.0.1:`port`, relaying between loopback addresses only.
std::string DantedConfig(int port, const std::string& logPath);

// Writes `text` to `path`; false when it cannot.
bool WriteTextFile(const std::string& path, const std::string& text);

// A peer program (proxy) started for one test and killed by its destructor.
class PeerProcess {
public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts `program` with `args`, then waits until 127.0.0.1:`port` accepts connections.
  bool Start(const std::string& program, const std::vector<std::string>& args, int port,
             int timeoutMs = 5000);
  void Stop();
  std::string Output() const;

private:
  QProcess process_;
};

}  // namespace test_support

// Skips a test whose peer program is missing, or fails it in CI.
#define VQ_REQUIRE_PROGRAM(path, name)                                     \
  do {                                                                     \
    if ((path).empty()) {                                                  \
      if (test_support::InCi()) FAIL() << name << " is not installed";     \
      GTEST_SKIP() << name << " is not installed";                         \
    }                                                                      \
  } while (0)
