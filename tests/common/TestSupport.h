#pragma once
// Helpers shared by the test programs: waiting in the event loop, free ports, peer programs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

namespace test_support {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for about `ms` milliseconds.
void RunEventLoopFor(int ms);

// Delivers every posted event (one turn or more of the event loop), deferred deletes included.
void ProcessPostedEvents();

// Watches the event loop with a 10 ms timer: the worst lateness of its ticks is the longest
// time the loop stood still (a blocking call on the GUI thread shows here).
class LoopStallWatch {
public:
  static constexpr int kTickMs = 10;
  LoopStallWatch();
  int64_t WorstLatenessMs() const { return worst_; }

private:
  QTimer timer_;
  QElapsedTimer clock_;
  int64_t last_ = 0;
  int64_t worst_ = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeTcpPort();

// Whether the tests run in CI, where a missing peer program fails instead of skipping.
bool InCi();

// Finds a program on PATH or in the sbin folders; empty when it is not installed.
std::string FindProgram(const std::string& name);

// A danted configuration for a SOCKS 4 and 5 proxy without authentication on
// 127.0.0.1:`port`, relaying between loopback addresses only.
std::string DantedConfig(int port, const std::string& logPath);

// A tinyproxy configuration for an HTTP proxy on 127.0.0.1:`port` that serves loopback
// clients; with a user name set it demands Basic authentication with that user and password.
std::string TinyproxyConfig(int port, const std::string& user = "", const std::string& password = "");

// Moves this process into a network namespace of its own (once; later calls give the same
// answer) with loopback up and kOwnNetworkAddress on it: an address that is not loopback,
// so that proxy settings apply to it as to any address on a user's network, while no byte
// can leave the machine. Threads and programs started afterwards share the namespace.
// Returns the address, or empty when this machine does not allow namespaces.
inline constexpr char kOwnNetworkAddress[] = "10.77.0.1";
std::string EnterOwnNetwork();

// Writes `text` to `path`; false when it cannot.
bool WriteTextFile(const std::string& path, const std::string& text);

// A peer program (proxy) started for one test and killed by its destructor.
class PeerProcess {
public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts `program` with `args`, then waits until `host`:`port` accepts connections.
  bool Start(const std::string& program, const std::vector<std::string>& args, int port,
             int timeoutMs = 5000, const std::string& host = "127.0.0.1");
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

// Skips a test that needs a network namespace of its own where none can be made, or fails
// it in CI; `address` receives the namespace's non-loopback address.
#define VQ_REQUIRE_OWN_NETWORK(address)                                               \
  do {                                                                                \
    (address) = test_support::EnterOwnNetwork();                                      \
    if ((address).empty()) {                                                          \
      if (test_support::InCi()) FAIL() << "no network namespace can be made here";    \
      GTEST_SKIP() << "no network namespace can be made here";                        \
    }                                                                                 \
  } while (0)
