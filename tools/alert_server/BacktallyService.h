#pragma once
// The backtally service of the simulated server: the handlers of "backtally_listen",
// "backtally_new_request" and "backtally_cancel_request", installed on a TSimServer:
//
//   auto backtally = InstallBacktallyService(server);
//
// A new request (no reply) starts a made-up run of its window_id; its events go out on
// the connection's backtally listen (at once, or when the listen arrives), one reply per
// event:
//
//   <API><BACKTALLY WINDOW="id" TYPE="progress">Backtally 100% done.</BACKTALLY></API>
//   <API><BACKTALLY WINDOW="id" TYPE="debug">entry_condition=...</BACKTALLY></API>
//   <API><BACKTALLY WINDOW="id" TYPE="finished"/></API>
//
// The debug text echoes the pairs of the request. A cancel (no reply) drops the window's
// run still waiting for a listen.
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "SimServer.h"

// One "backtally_new_request" or "backtally_cancel_request" as the service read it.
struct TBacktallyAsk {
  std::string Command;
  std::string WindowId;
  std::vector<std::pair<std::string, std::string>> Pairs;  // every pair but "command"
};

class TBacktallyService : public QObject {
public:
  // Installs the handlers on `server`; the destructor removes them again.
  explicit TBacktallyService(TSimServer& server);
  ~TBacktallyService() override;

  // Every new and cancel request received, oldest first (the last kMaxAsks).
  const std::vector<TBacktallyAsk>& Asks() const { return asks_; }
  static constexpr size_t kMaxAsks = 1000;

  // The replies a run gets, in order (exposed for tests of the format).
  static std::vector<std::string> Answer(const TBacktallyAsk& ask);

private:
  struct TClientState {
    int32_t ListenId = 0;
    std::vector<TBacktallyAsk> Waiting;
  };

  TClientState& StateOf(TSimConnection& connection);
  void OnListen(TSimConnection& connection, const TSimRequest& request);
  void OnNewRequest(TSimConnection& connection, const TSimRequest& request);
  void OnCancelRequest(TSimConnection& connection, const TSimRequest& request);
  void Remember(const TBacktallyAsk& ask);

  QPointer<TSimServer> server_;
  std::map<const TSimConnection*, TClientState> clients_;
  std::vector<TBacktallyAsk> asks_;
};

// Installs the backtally service on `server` (see TBacktallyService).
std::unique_ptr<TBacktallyService> InstallBacktallyService(TSimServer& server);
