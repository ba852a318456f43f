/*
 * Runs one icon download at a time per slot: Start sends it, and its reply or immediate failure
 * reaches OnCompleted through Reply, while a generation number filters out replies to earlier
 * downloads.
 */
#include "alert_data/RequestHolder.h"

#include "alert_data/AlertIcons.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/IconCacheState.h"

namespace {

void FlushChartIcons() { FlushIcons({ikWeeklyChart, ikDailyChart}); }

// The connection object calls this when the chart images expire.
void HookChartExpiry(TAllAlertsConnection* connection) {
  if (!connection->OnExpireCharts) connection->OnExpireCharts = FlushChartIcons;
}

}  // namespace

void TRequestHolder::Start(TIconInfo* icon) {
  Cancel();
  Icon = icon;
  const TMessageToServer request = MakeMessageToServer(
      {"command", "download", "location", icon->Container->Path, "file", icon->Name});
  icon->Status = isRequested;
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) {
    Reply(generation_, false, std::string());
    return;
  }
  HookChartExpiry(connection);
  // If generation_ was 4, Cancel made it 5; the reply carrying 5 raises it to 6, so another with 5
  // is dropped.
  const uint64_t generation = generation_;
  const int32_t id = connection->SendRequest(
      request, [this, generation](bool success, const std::string& body, const TMessageToServer&) {
        Reply(generation, success, body);
      },
      kMaxIconReplyBytes);
  // A reply that ran inside SendRequest has already emptied the slot; storing the id then would
  // leave a finished request's id behind.
  if (generation == generation_ && Icon) RequestId = id;
}

void TRequestHolder::Cancel() {
  ++generation_;
  if (RequestId != 0) {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->CancelRequest(RequestId);
  }
  RequestId = 0;
  Icon = nullptr;
}

void TRequestHolder::Reply(uint64_t generation, bool success, const std::string& body) {
  if (generation != generation_) return;
  ++generation_;
  RequestId = 0;
  // The slot is emptied before the handler runs, so the handler can call Start on it again.
  TIconInfo* icon = Icon;
  Icon = nullptr;
  if (OnCompleted && icon) OnCompleted(this, icon, success, body);
}
