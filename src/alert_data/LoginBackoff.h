#pragma once
// The spacing of logins after login replies that failed (could not be read) or asked for
// a graceful restart. The n-th such reply in a row holds the next connect for FirstDelayMs
// doubled n - 1 times, at most MaxDelayMs, less up to a quarter at random so that many
// clients sent away at once do not come back at once. A good login reply starts over. The
// connection object's other timings (the restart after silence, the ping, the reconnect
// after a lost session) do not pass through here.
#include <functional>

class TLoginBackoff {
public:
  static constexpr int kFirstDelayMs = 1000;
  static constexpr int kMaxDelayMs = 60000;

  int FirstDelayMs = kFirstDelayMs;  // tests shorten both
  int MaxDelayMs = kMaxDelayMs;
  // Gives numbers in [0, 1) for the jitter; unset: Qt's global random generator.
  std::function<double()> Random;

  // A login reply failed or asked for a restart: how long to hold the next connect.
  int Failed();
  // A login reply was read and kept the session.
  void Succeeded() { failures_ = 0; }
  int Failures() const { return failures_; }

private:
  int failures_ = 0;
};
