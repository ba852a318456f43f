/*
 * Routes the events that stream on two shared listens, history and backtally, to the window each
 * event names. One listen of each kind serves the open windows: its id is non-zero while it is
 * open, and a failed reply zeroes it so that the next Listen call opens another. ReadEvents parses
 * a reply body and hands each child of its top element to the reader of that stream. A failed
 * backtally listen turns running windows to Resend, and RestartBacktallyRuns sends their requests
 * again.
 */
#include "alert_data/HistoryStreams.h"

#include <QPointer>

#include "alert_data/AlertReaders.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "platform/Exceptions.h"

THistoryStreams::THistoryStreams(TAllAlertsConnection& connection) : connection_(connection) {}

void THistoryStreams::ListenHistory() {
  if (historyListenId_ != 0) return;
  historyListenId_ = connection_.GetSession(true)->SendMessage(
      MakeMessageToServer({"command", "history_listen"}), true,
      [this](bool success, const std::string& body, const TMessageToServer& request) {
        ReceiveHistoryData(success, body, request);
      });
}

void THistoryStreams::ListenBacktally() {
  if (backtallyListenId_ != 0) return;
  backtallyListenId_ = connection_.GetSession(true)->SendMessage(
      MakeMessageToServer({"command", "backtally_listen"}), true,
      [this](bool success, const std::string& body, const TMessageToServer& request) {
        ReceiveBacktallyData(success, body, request);
      });
}

// History and backtally events name their window exactly, letter case included; the list
// is searched from its last entry.
TAlertWindowConnection* THistoryStreams::FindWindowExactly(const std::string& windowId) const {
  for (auto it = connection_.Windows().rbegin(); it != connection_.Windows().rend(); ++it)
    if ((*it)->WindowId == windowId) return *it;
  return nullptr;
}

void THistoryStreams::ReadHistoryEvent(const IXmlNodePtr& child) {
  const TXmlAttributes& attributes = child->GetAttributes();
  TAlertWindowConnection* window = FindWindowExactly(attributes.Value("WINDOW"));
  // Drops events for a window that has closed, and those that may still belong to an earlier
  // registration's answer.
  if (!window || !window->TakesHistoryEvents()) return;
  const std::string type = attributes.Value("TYPE");
  if (type == "alerts") {
    // Start id and start time displace each other: SetHistoryStartTime empties the id, and a new
    // id zeroes the time here. Both change before the delivery, so a handler running inside it
    // finds the new position.
    window->HistoryStartId = attributes.Value("RESTART");
    window->HistoryStartTime = 0;
    size_t cutTexts = 0;
    const TAlertRecords alerts = ReadAlertRecords(child, &cutTexts);
    ReportCutAlertTexts(cutTexts, cutAlertTextsReported_);
    window->DeliverAlerts(alerts, true);
  } else if (type == "finished") {
    window->FinishHistory();
  }
}

void THistoryStreams::ReceiveHistoryData(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) {
    historyListenId_ = 0;
    for (TAlertWindowConnection* window : connection_.Windows()) window->HistoryListenLost();
    return;
  }
  // A window's handler may free the connection object, which owns this one, so the guard is tested
  // before connection_ is used again.
  QPointer<TAllAlertsConnection> self(&connection_);
  TXmlLeftOut leftOut;
  ReadEvents(body, &THistoryStreams::ReadHistoryEvent, "Exception in ReceiveHistoryData:  ", &leftOut);
  // The alerts past the bounds are lost; those before them were delivered.
  if (self && !leftOut.Bound.empty())
    connection_.ReportNetworkActivity(false, LeftOutAlertsText("A history reply", leftOut, kAlertDepthInHistoryReply));
}

void THistoryStreams::ReadBacktallyEvent(const IXmlNodePtr& child) {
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
    // The handler may have closed its window, leaving window and info dangling, so the window list
    // is asked first.
    if (connection_.HasWindow(window)) window->BacktallyInfo.Result.clear();
  } else if (type == "finished") {
    info.State = TBacktallyState::Finished;
    window->BacktallyRequest.clear();
    if (!window->OnBacktally) return;
    // Moved out and emptied before the call, so that a callback the handler sets for a new run is
    // not wiped afterwards.
    const TBacktallyCallback callback = std::move(window->OnBacktally);
    window->OnBacktally = nullptr;
    callback(info);
  }
}

void THistoryStreams::ReceiveBacktallyData(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) {
    backtallyListenId_ = 0;
    for (TAlertWindowConnection* window : connection_.Windows()) {
      // With windows Idle, Running and Finished, only the second becomes Resend; the others have
      // no run to repeat.
      if (window->BacktallyInfo.State != TBacktallyState::Running) continue;
      window->BacktallyInfo.State = TBacktallyState::Resend;
      backtallyResend_ = true;
    }
    return;
  }
  ReadEvents(body, &THistoryStreams::ReadBacktallyEvent, "Exception in BacktallyData:  ");
}

// Each child of the top element in document order, while the connection lives (a window's
// handler may free it); an exception stops the reading and is reported.
void THistoryStreams::ReadEvents(const std::string& body, TEventReader readEvent, const char* failureText,
                                 TXmlLeftOut* leftOut) {
  QPointer<TAllAlertsConnection> self(&connection_);
  try {
    const IXmlNodePtr top = FindXmlNode(leftOut ? ParseXmlUpToBounds(body, *leftOut) : ParseXml(body), {0});
    // If the third of five events throws, the first two have already taken effect and the last two
    // are skipped.
    for (int i = 0; top && i < top->GetChildCount() && self; ++i) (this->*readEvent)(top->GetChild(i));
  } catch (const std::exception& e) {
    if (self)
      connection_.ReportNetworkActivity(false, failureText + ExceptionClassName(e) + ", " + ExceptionMessage(e));
  }
}

void THistoryStreams::RestartBacktallyRuns() {
  // Cleared before the loop, so a listen failure during the restarts can set it again.
  backtallyResend_ = false;
  for (TAlertWindowConnection* window : connection_.WindowSnapshot())
    if (connection_.HasWindow(window) && window->BacktallyInfo.State == TBacktallyState::Resend)
      window->StartBacktally(window->BacktallyRequest, window->OnBacktally);
}
