// The two listens that all windows share: history alerts and backtally progress.
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "platform/Exceptions.h"

void TAllAlertsConnection::ListenHistory() {
  if (HistoryListenId != 0) return;
  HistoryListenId = GetSession(true)->SendMessage(
      MakeMessageToServer({"command", "history_listen"}), true,
      [this](bool success, const std::string& body, const TMessageToServer& request) {
        ReceiveHistoryData(success, body, request);
      });
}

void TAllAlertsConnection::ListenBacktally() {
  if (BacktallyListenId != 0) return;
  BacktallyListenId = GetSession(true)->SendMessage(
      MakeMessageToServer({"command", "backtally_listen"}), true,
      [this](bool success, const std::string& body, const TMessageToServer& request) {
        ReceiveBacktallyData(success, body, request);
      });
}

// History and backtally events name their window exactly, letter case included; the list
// is searched from its last entry.
TAlertWindowConnection* TAllAlertsConnection::FindWindowExactly(const std::string& windowId) const {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->WindowId == windowId) return *it;
  return nullptr;
}

void TAllAlertsConnection::ReadHistoryEvent(const IXmlNodePtr& child) {
  const TXmlAttributes& attributes = child->GetAttributes();
  TAlertWindowConnection* window = FindWindowExactly(attributes.Value("WINDOW"));
  if (!window || !window->TakesHistoryEvents()) return;
  const std::string type = attributes.Value("TYPE");
  if (type == "alerts") {
    window->HistoryStartId = attributes.Value("RESTART");
    window->HistoryStartTime = 0;
    window->DeliverAlerts(ReadAlertRecords(child), true);
  } else if (type == "finished") {
    window->FinishHistory();
  }
}

void TAllAlertsConnection::ReceiveHistoryData(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) {
    HistoryListenId = 0;
    for (TAlertWindowConnection* window : windows_) window->HistoryListenLost();
    return;
  }
  QPointer<TAllAlertsConnection> self(this);
  try {
    const IXmlNodePtr top = FindXmlNode(ParseXml(body), {0});
    for (int i = 0; top && i < top->GetChildCount() && self; ++i) ReadHistoryEvent(top->GetChild(i));
  } catch (const std::exception& e) {
    if (self)
      ReportNetworkActivity(false,
                            "Exception in ReceiveHistoryData:  " + ExceptionClassName(e) + ", " + ExceptionMessage(e));
  }
}

void TAllAlertsConnection::ReadBacktallyEvent(const IXmlNodePtr& child) {
  const TXmlAttributes& attributes = child->GetAttributes();
  TAlertWindowConnection* window = FindWindowExactly(attributes.Value("WINDOW"));
  if (!window) return;
  const std::string type = attributes.Value("TYPE");
  TBacktallyInfo& info = window->BacktallyInfo;
  if (type == "progress") {
    info.Progress = child->GetText();
    if (window->OnBacktally) window->OnBacktally(info);
  } else if (type == "debug") {
    info.Result = child->GetText();
    if (window->OnBacktally) window->OnBacktally(info);
    if (HasWindow(window)) window->BacktallyInfo.Result.clear();
  } else if (type == "finished") {
    info.State = TBacktallyState::Finished;
    window->BacktallyRequest.clear();
    if (!window->OnBacktally) return;
    const TBacktallyCallback callback = std::move(window->OnBacktally);
    window->OnBacktally = nullptr;
    callback(info);
  }
}

void TAllAlertsConnection::ReceiveBacktallyData(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) {
    BacktallyListenId = 0;
    for (TAlertWindowConnection* window : windows_) {
      if (window->BacktallyInfo.State != TBacktallyState::Running) continue;
      window->BacktallyInfo.State = TBacktallyState::Resend;
      BacktallyResend = true;
    }
    return;
  }
  QPointer<TAllAlertsConnection> self(this);
  try {
    const IXmlNodePtr top = FindXmlNode(ParseXml(body), {0});
    for (int i = 0; top && i < top->GetChildCount() && self; ++i) ReadBacktallyEvent(top->GetChild(i));
  } catch (const std::exception& e) {
    if (self)
      ReportNetworkActivity(false, "Exception in BacktallyData:  " + ExceptionClassName(e) + ", " + ExceptionMessage(e));
  }
}

void TAllAlertsConnection::RestartBacktallyRuns() {
  BacktallyResend = false;
  for (TAlertWindowConnection* window : WindowSnapshot())
    if (HasWindow(window) && window->BacktallyInfo.State == TBacktallyState::Resend)
      window->StartBacktally(window->BacktallyRequest, window->OnBacktally);
}
