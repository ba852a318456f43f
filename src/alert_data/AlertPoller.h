#pragma once
// The alert poll: on each poll step the registrations of unregistered windows, then one
// "get_alerts" at a time; each reply hands every window its alerts and schedules the
// next step. Part of the connection object, which owns it.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "alert_data/AlertReaders.h"
#include "server_connection/MessageToServer.h"

class TAllAlertsConnection;
class TWakeMeSoon;

class TAlertPoller {
public:
  explicit TAlertPoller(TAllAlertsConnection& connection);
  ~TAlertPoller();
  TAlertPoller(const TAlertPoller&) = delete;
  TAlertPoller& operator=(const TAlertPoller&) = delete;

  // Asks for a poll step on the next turn (collapses with other requests).
  void RequestPoll();
  // The poll step: SendWindowConfigs, then RequestAlerts.
  void Poll();
  void SendWindowConfigs();
  // Sends "get_alerts" unless one is outstanding, no window is open, no user name is set
  // or the server ended the session for good.
  void RequestAlerts();
  // A new session: unknown windows may be removed again.
  void SessionStarted();

private:
  friend struct TConnectionTestAccess;
  void ReceiveAlertData(bool success, const std::string& body, const TMessageToServer& request);
  void DeliverWindowAlerts(const std::vector<TWindowAlerts>& entries);
  void RemoveUnknownWindows(const std::vector<std::string>& windowIds);

  TAllAlertsConnection& connection_;
  std::unique_ptr<TWakeMeSoon> wakeUp_;
  bool alertsPending_ = false;
  IXmlNodePtr viewMru_;  // VIEW_MRU of the last alert reply that carried one
  // Unknown windows of alert replies whose removal this session has asked for.
  std::set<std::string> removedUnknownWindows_;
  bool unknownWindowsBoundReported_ = false;
  bool cutAlertTextsReported_ = false;
};
