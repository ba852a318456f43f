#pragma once
// The two listens that all windows share, one of each per session: history alerts and
// backtally progress. A lost listen is opened again by the next need; backtally runs
// that were running are sent again at the next alert reply. Part of the connection
// object, which owns it.
#include <cstdint>
#include <string>

#include "alert_data/XmlNode.h"
#include "server_connection/MessageToServer.h"

class TAlertWindowConnection;
class TAllAlertsConnection;

class THistoryStreams {
public:
  explicit THistoryStreams(TAllAlertsConnection& connection);
  THistoryStreams(const THistoryStreams&) = delete;
  THistoryStreams& operator=(const THistoryStreams&) = delete;

  // Opens the listen on the connection's session when none is open.
  void ListenHistory();
  void ListenBacktally();
  // Starts again every run whose listen was lost.
  void RestartBacktallyRuns();
  // Runs wait to be sent again.
  bool BacktallyResend() const { return backtallyResend_; }

private:
  friend struct TConnectionTestAccess;
  void ReceiveHistoryData(bool success, const std::string& body, const TMessageToServer& request);
  void ReceiveBacktallyData(bool success, const std::string& body, const TMessageToServer& request);
  using TEventReader = void (THistoryStreams::*)(const IXmlNodePtr& child);
  // With `leftOut`, a body past the bounds of the XML tree is read up to them.
  void ReadEvents(const std::string& body, TEventReader readEvent, const char* failureText,
                  TXmlLeftOut* leftOut = nullptr);
  TAlertWindowConnection* FindWindowExactly(const std::string& windowId) const;
  void ReadHistoryEvent(const IXmlNodePtr& child);
  void ReadBacktallyEvent(const IXmlNodePtr& child);

  TAllAlertsConnection& connection_;
  int32_t historyListenId_ = 0;    // 0: none open
  int32_t backtallyListenId_ = 0;  // 0: none open
  bool backtallyResend_ = false;
  bool cutAlertTextsReported_ = false;
};
