/*
 * Runs the connection's periodic upkeep from one repeating timer. A tick first does the work that
 * does not depend on alerts, then counts itself as silent and takes stronger steps as the count
 * grows: empty batches, pings, at last a restart. Restart and Reset set the count back to zero.
 */
#include "alert_data/ConnectionTimer.h"

#include <QPointer>
#include <QTimer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/GeneralInfo.h"
#include "alert_data/LocalTime.h"

namespace {

constexpr int kTimerIntervalMs = 500;
// The counts are compared with >, so each step begins one tick later: empty batches at tick 2 (1
// s), pings at tick 6 (3 s), the restart at tick 25 (12.5 s).
constexpr int32_t kTicksBeforeEmptyUpdates = 1;
constexpr int32_t kTicksBeforePing = 5;
constexpr int32_t kTicksBeforeRestart = 24;

}  // namespace

TConnectionTimer::TConnectionTimer(TAllAlertsConnection& connection)
    : connection_(connection), timer_(std::make_unique<QTimer>()) {
  timer_->setInterval(kTimerIntervalMs);
  QObject::connect(timer_.get(), &QTimer::timeout, &connection_, [this] { TimerTick(); });
  timer_->start();
}

TConnectionTimer::~TConnectionTimer() = default;

void TConnectionTimer::TimerTick() {
  TGeneralInfo& info = *connection_.generalInfo_;
  if (LocalNow() >= info.NextGeneralInfoTime() && connection_.WindowCount() > 0) info.RequestGeneralInfo();
  if (info.ChartExpiry() > 0 && LocalNow() >= info.ChartExpiry()) info.ExpireCharts();
  CheckSession();
  if (connection_.WindowCount() <= 0 || connection_.DisconnectedForGood()) {
    SendEmptyUpdates();
    return;
  }
  const int32_t ticks = ++ticksWithoutAlerts_;
  // A window's handler may free the connection, and this timer object with it, so no member may be
  // touched after that.
  QPointer<TAllAlertsConnection> self(&connection_);
  if (ticks > kTicksBeforeEmptyUpdates) SendEmptyUpdates();
  if (!self) return;
  if (ticks > kTicksBeforePing) Ping();
  if (ticks > kTicksBeforeRestart) connection_.Restart();
}

void TConnectionTimer::CheckSession() {
  if (connection_.ReleaseClosedSession() && !connection_.DisconnectedForGood()) connection_.InvalidateAllWindows();
}

void TConnectionTimer::Ping() {
  if (connection_.Session()) connection_.SendRequest(MakeMessageToServer({"command", "ping"}), nullptr);
}

void TConnectionTimer::SendEmptyUpdates() {
  const TAlertRecords none;
  QPointer<TAllAlertsConnection> self(&connection_);
  for (TAlertWindowConnection* window : connection_.WindowSnapshot()) {
    if (!self) return;
    if (connection_.HasWindow(window)) window->DeliverAlerts(none, false);
  }
}
