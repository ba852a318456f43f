#pragma once
// The history service of the simulated server: the handler of "history_listen", and the
// history a window asks for when it registers with "set_config_info" and long_history=1,
// installed on a TSimServer beside the alert service:
//
//   auto alerts = InstallAlertService(server);
//   auto history = InstallHistoryService(server);
//
// The history of every window is made up: one alert every SpacingSeconds of the past, the
// alert at Unix time k * SpacingSeconds having id k. A request names its newest moment
// (long_history_start_time, 0 for now, or long_history_start_id: the alerts before that
// id), its oldest (long_history_end_time, 0 for no limit) and the most alerts it takes
// (long_history_max_count; 0 or less takes none). The answer goes out on the
// connection's "history_listen" (at once, or when the listen arrives) as replies of up to
// BatchSize alerts each, newest first:
//
//   <API><HISTORY WINDOW="id" TYPE="alerts" RESTART="k"><ALERT .../>...</HISTORY></API>
//   ...
//   <API><HISTORY ... TYPE="alerts" RESTART=""/><HISTORY WINDOW="id" TYPE="finished"/></API>
//
// RESTART names the id to continue from; in the last batch it is empty unless the count
// cut the range short (more history is available). Every answer has at least one
// "alerts" event. A live registration of the window drops an answer still waiting.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "AlertGenerator.h"
#include "SimServer.h"

struct THistoryServiceOptions {
  int SpacingSeconds = 60;  // 1 or more
  int BatchSize = 100;      // 1 or more
  uint32_t Seed = 7;        // of the alert contents
  // Unix milliseconds; unset: the system clock.
  std::function<int64_t()> Clock;
};

// One history request as the service read it.
struct THistoryAsk {
  std::string WindowId;
  int32_t MaxCount = 0;
  std::string StartId;
  int64_t StartTime = 0;  // Unix seconds, 0: now
  int64_t EndTime = 0;    // Unix seconds, 0: no limit
};

class THistoryService : public QObject {
  Q_OBJECT
public:
  // Installs the handler on `server`; the destructor removes it again.
  THistoryService(TSimServer& server, THistoryServiceOptions options);
  ~THistoryService() override;

  // Every history request received, oldest first (the last kMaxAsks).
  const std::vector<THistoryAsk>& Asks() const { return asks_; }
  static constexpr size_t kMaxAsks = 1000;

  // The replies one request gets, in order (exposed for tests of the format).
  std::vector<std::string> Answer(const THistoryAsk& ask);

private:
  struct TClientState {
    int32_t ListenId = 0;
    std::vector<THistoryAsk> Waiting;
  };

  TClientState& StateOf(TSimConnection& connection);
  void OnHistoryListen(TSimConnection& connection, const TSimRequest& request);
  void OnRequest(TSimConnection* connection, const TSimRequest& request);
  void Send(TSimConnection& connection, int32_t listenId, const THistoryAsk& ask);
  int64_t NowSeconds() const;

  QPointer<TSimServer> server_;
  THistoryServiceOptions options_;
  TAlertGenerator generator_;
  std::map<const TSimConnection*, TClientState> clients_;
  std::vector<THistoryAsk> asks_;
};

// Installs the history service on `server` (see THistoryService).
std::unique_ptr<THistoryService> InstallHistoryService(TSimServer& server, THistoryServiceOptions options = {});
