#pragma once
// The connection object's 500 ms tick, which keeps the connection alive: it fetches the
// general information when due, expires the chart images, replaces a closed session,
// sends the windows empty batches (their age columns repaint), pings while an alert reply
// is overdue and restarts when none has come for 12.5 seconds. Part of the connection
// object, which owns it; the timer runs from the object's creation to its end.
#include <cstdint>
#include <memory>

class QTimer;
class TAllAlertsConnection;

class TConnectionTimer {
public:
  explicit TConnectionTimer(TAllAlertsConnection& connection);
  ~TConnectionTimer();
  TConnectionTimer(const TConnectionTimer&) = delete;
  TConnectionTimer& operator=(const TConnectionTimer&) = delete;

  // The tick.
  void TimerTick();
  // A closed session is released; unless the server ended it for good, every window
  // registers again (which makes a new session).
  void CheckSession();
  // "ping" on the current session; never makes one.
  void Ping();
  // An empty live batch to every window in list order.
  void SendEmptyUpdates();
  // A good alert reply, a restart or a reset: the count of silent ticks starts over.
  void ResetTicksWithoutAlerts() { ticksWithoutAlerts_ = 0; }

private:
  friend struct TConnectionTestAccess;

  TAllAlertsConnection& connection_;
  std::unique_ptr<QTimer> timer_;
  int32_t ticksWithoutAlerts_ = 0;
};
