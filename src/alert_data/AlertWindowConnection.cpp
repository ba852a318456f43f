/*
 * Keeps one window's registration with the server in step with its configuration and history mode.
 * A change made by the grid marks the window unregistered and asks for a poll; a later poll step
 * calls back to send the registration, and the reply may replace the configuration and name.
 * Incoming batches then pass through a filter that depends on the history mode before they reach
 * the grid. The connection object is looked up for each use and may be null, in which case state
 * changes but nothing is sent. Identities are shared by all windows through two function-level
 * statics.
 */
#include "alert_data/AlertWindowConnection.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_data/XmlNode.h"

namespace {

// Created on first use, so a window connection may be made before this unit's other statics would
// be ready. Neither this set nor the counter below takes a lock.
std::set<uint32_t>& LiveIdentities() {
  static std::set<uint32_t> identities;
  return identities;
}

uint32_t& NextIdentity() {
  static uint32_t next = 1;
  return next;
}

// The next value of the 32-bit counter that no live window connection holds.
uint32_t TakeFreeIdentity() {
  std::set<uint32_t>& live = LiveIdentities();
  uint32_t identity = NextIdentity();
  while (live.count(identity)) ++identity;  // wraps; never all 2^32 windows at once
  // Unsigned, so after FFFFFFFF the counter goes on at 0. With the counter at 5 while 5 and 6 are
  // live, the window gets 7 and the next search starts at 8; a freed 5 is not reused until the
  // counter comes round again.
  NextIdentity() = identity + 1;
  live.insert(identity);
  return identity;
}

TAllAlertsConnection* Connection() { return TAllAlertsConnection::GetInstance(); }

}  // namespace

std::string FormatWindowId(uint32_t identity) {
  // Eight hex digits and the closing zero; identity 26 gives "0000001A".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", identity);
  return text;
}

void TAlertWindowConnection::SetNextIdentity(uint32_t identity) { NextIdentity() = identity; }

// Delegates so that the identity is known before the constant WindowId is formatted from it.
TAlertWindowConnection::TAlertWindowConnection() : TAlertWindowConnection(TakeFreeIdentity()) {}

TAlertWindowConnection::TAlertWindowConnection(uint32_t identity)
    : WindowId(FormatWindowId(identity)), identity_(identity) {
  // Done in the body, when all members are initialized, because the connection object receives a
  // pointer to this window.
  if (TAllAlertsConnection* connection = Connection()) connection->AddWindow(this);
}

TAlertWindowConnection::~TAlertWindowConnection() {
  // The receiver is being destroyed with us: the cancel must not report to it.
  OnBacktally = nullptr;
  if (BacktallyInfo.State == TBacktallyState::Running) CancelBacktally();
  // The reply callback holds a plain pointer to this window, so the outstanding request has to be
  // cancelled before the members go.
  SetConfigRequest(0);
  if (TAllAlertsConnection* connection = Connection()) connection->RemoveWindow(this);
  // Released last, after the window has left the list, so that no new window can take the same id
  // while this one is still being withdrawn.
  LiveIdentities().erase(identity_);
}

void TAlertWindowConnection::SetConfig(const std::string& value) {
  if (value == Config) return;
  // After a clear, a new configuration wants recent history again. The value 2 is kept, since
  // alerts are still on show.
  if (SkipHistory == 1) SkipHistory = 0;
  Config = value;
  Reregister();
}

void TAlertWindowConnection::SetHistoryMaxCount(int32_t count) {
  // While history is requested, DeliverAlerts counts this value down as batches arrive, so a new
  // value must not come in between.
  if (HistoryMode != hmHistoryRequested) HistoryMaxCount = count;
}

void TAlertWindowConnection::SetHistoryStartTime(double value) {
  if (HistoryMode == hmHistoryRequested) return;
  HistoryStartTime = value;
  // The start id marks where an earlier answer ended; kept beside a new start time, it would
  // describe a different starting point.
  HistoryStartId.clear();
}

void TAlertWindowConnection::SetHistoryEndTime(double value) {
  if (HistoryMode != hmHistoryRequested) HistoryEndTime = value;
}

void TAlertWindowConnection::RequestHistory() {
  if (HistoryMode == hmHistoryRequested) return;
  HistoryStartId.clear();
  HistoryMode = hmHistoryRequested;
  Reregister();
}

// Goes on from the start id, where RequestHistory begins at the start time: this one keeps the id
// and zeroes the time, the other drops the id and keeps the time.
void TAlertWindowConnection::RequestMoreHistory() {
  if (HistoryMode == hmHistoryRequested) return;
  HistoryStartTime = 0;
  HistoryMode = hmHistoryRequested;
  Reregister();
}

void TAlertWindowConnection::GoLive() {
  if (HistoryMode == hmLive) return;
  HistoryMode = hmLive;
  Reregister();
  // Still in time for the registration, because Reregister only asks for a poll and the flag is
  // read when SendConfig builds the message.
  SkipHistory = 0;
}

void TAlertWindowConnection::AlertsCleared() {
  // From 0 nothing changes: no alerts were shown, so recent history is still wanted.
  if (SkipHistory == 2) SkipHistory = 1;
}

// Drops the outstanding request first, so that its late reply cannot mark the window registered
// with outdated settings. The new message is not built here but in the poll step, so several
// changes in a row end in one registration with the final values.
void TAlertWindowConnection::Reregister() {
  SetConfigRequest(0);
  Registered = false;
  // An answer that was open now belongs to an earlier registration, so its events must be ignored
  // until the next reply arrives. The flag is only set here, never cleared, so a second call
  // before that reply does not lose it.
  if (historyAnswerOpen_) olderHistoryMayArrive_ = true;
  historyAnswerOpen_ = false;
  if (TAllAlertsConnection* connection = Connection()) connection->RequestPoll();
}

TMessageToServer TAlertWindowConnection::LiveRegistration() const {
  // Both 1 and 2 ask the server to skip recent history; only 0 lets it send some.
  return MakeMessageToServer({"command", "set_config_info", "window_id", WindowId, "long_form", Config,
                              "skip_history", SkipHistory != 0 ? "1" : "0"});
}

TMessageToServer TAlertWindowConnection::HistoryRegistration() const {
  return MakeMessageToServer({"command", "set_config_info", "window_id", WindowId, "long_form", Config,
                              "long_history", "1", "long_history_max_count", HistoryMaxCount,
                              "long_history_start_id", HistoryStartId, "long_history_start_time",
                              LocalToUnix(HistoryStartTime), "long_history_end_time", LocalToUnix(HistoryEndTime)});
}

void TAlertWindowConnection::SendConfig() {
  TAllAlertsConnection* connection = Connection();
  if (!connection) return;
  // Stays 0 in the two finished history modes: nothing is sent, yet the window is marked
  // registered below, so it does not ask to be sent again at each poll.
  int32_t id = 0;
  const auto callback = [this](bool success, const std::string& body, const TMessageToServer&) {
    ReceiveConfigReply(success, body);
  };
  if (HistoryMode == hmLive) {
    id = connection->GetSession(true)->SendMessage(LiveRegistration(), false, callback);
  } else if (HistoryMode == hmHistoryRequested) {
    historyAnswerOpen_ = true;  // a listen that fails at once closes it again
    // Listen before sending, since the answer comes over the listen and not in the reply to this
    // request.
    connection->ListenHistory();
    id = connection->GetSession(true)->SendMessage(HistoryRegistration(), false, callback);
  }
  // After the send: a send that failed at once has already run the failure branch, and the
  // window counts as registered until the session check makes every window register again.
  SetConfigRequest(id);
  Registered = true;
}

void TAlertWindowConnection::ReceiveConfigReply(bool success, const std::string& body) {
  // This request is over, so a later SetConfigRequest has nothing left to cancel.
  ConfigRequestId = 0;
  olderHistoryMayArrive_ = false;
  if (!success) {
    Registered = false;
    return;
  }
  const IXmlNodePtr status = FindXmlNode(ParseXml(body), {0, "STATUS"});
  const std::string shortForm = status ? status->GetAttributes().Value("SHORT_FORM") : std::string();
  const std::string name = status ? status->GetAttributes().Value("WINDOW_NAME") : std::string();
  // An empty or missing SHORT_FORM changes neither the configuration nor the name, even when a
  // name came with it.
  const bool changed = !shortForm.empty() && (shortForm != Config || name != WindowName);
  // A reply without STATUS counts as accepted; one with an error message leaves the window
  // unregistered.
  const bool accepted = !status || status->GetAttributes().Value("VQ-ErrorMsg").empty();
  if (changed) {
    Config = shortForm;
    WindowName = name;
  }
  Registered = accepted;
  // Raised last, because the handler may call SetConfig, which clears Registered; setting the flag
  // afterwards would undo that.
  if (changed && OnConfigChanged) OnConfigChanged();
}

// Chooses by mode what the grid sees. Live mode takes only live batches, and a history request
// only historical ones. The two finished modes turn a historical batch into an empty one, whatever
// it holds, which FinishHistory uses as its end signal. In the remaining cases the grid is not
// called.
void TAlertWindowConnection::DeliverAlerts(const TAlertRecords& alerts, bool historical) {
  static const TAlertRecords kNone;
  const TAlertRecords* batch = nullptr;
  switch (HistoryMode) {
    case hmLive:
      if (!historical) batch = &alerts;
      break;
    case hmHistoryRequested:
      if (historical) {
        batch = &alerts;
        // What is left to fetch: 100 less a batch of 30 leaves 70, and a further batch of 80
        // leaves 0, not -10. The subtraction is done in 64 bits so that a large batch size cannot
        // overflow it.
        HistoryMaxCount = std::max<int64_t>(0, int64_t{HistoryMaxCount} - static_cast<int64_t>(alerts.size()));
      }
      break;
    case hmHistoryMore:
    case hmHistoryFinished:
      if (historical) batch = &kNone;
      break;
    default:
      break;
  }
  if (!batch) return;
  // Set before the callback, so that a grid clearing its alerts inside it ends at 1. An empty
  // batch leaves the flag alone because it shows nothing.
  if (!batch->empty()) SkipHistory = 2;
  if (OnAlerts) OnAlerts(*batch, historical);
}

bool TAlertWindowConnection::TakesHistoryEvents() const {
  return HistoryMode == hmHistoryRequested && historyAnswerOpen_ && !olderHistoryMayArrive_;
}

void TAlertWindowConnection::FinishHistory() {
  historyAnswerOpen_ = false;
  // The mode has to change before the delivery below: in the requested mode the empty batch would
  // be handled as one more part of the answer. A start id that is still set means more can be
  // fetched from there.
  HistoryMode = HistoryStartId.empty() ? hmHistoryFinished : hmHistoryMore;
  DeliverAlerts({}, true);
}

// Leaves the history mode as it is, so a pending request takes no events until SendConfig opens a
// new answer.
void TAlertWindowConnection::HistoryListenLost() {
  historyAnswerOpen_ = false;
  olderHistoryMayArrive_ = false;
}

void TAlertWindowConnection::Unregister() {
  SetConfigRequest(0);
  RemoveConfig(WindowId);
}

void TAlertWindowConnection::RemoveConfig(const std::string& windowId) {
  TAllAlertsConnection* connection = Connection();
  if (!connection || !connection->HaveUsername()) return;
  connection->SendRequest(MakeMessageToServer({"command", "remove_config_info", "window_id", windowId}), nullptr);
}

void TAlertWindowConnection::SetConfigRequest(int32_t id) {
  TAllAlertsConnection* connection = Connection();
  // Cancels the previous request and then stores the new id, so at most one registration is
  // tracked; passing 0 just cancels. With no session there is nothing to cancel, and the id is
  // still replaced.
  if (TTalkWithServer* session = connection ? connection->GetSession(false) : nullptr)
    session->CancelRequest(ConfigRequestId);
  ConfigRequestId = id;
}

void TAlertWindowConnection::StartBacktally(const TMessageToServer& request, TBacktallyCallback callback) {
  OnBacktally = std::move(callback);
  BacktallyInfo.State = TBacktallyState::Running;
  BacktallyInfo.Result.clear();
  BacktallyInfo.Progress = "Backtally Started";
  BacktallyRequest = request;
  TAllAlertsConnection* connection = Connection();
  if (connection) {
    // Listens first, so that progress sent soon after the request has a listener. The request is
    // also kept in BacktallyRequest for sending again.
    connection->ListenBacktally();
    connection->SendRequest(BacktallyRequest, nullptr);
  }
  // Runs without a connection as well, so the grid sees the started state either way.
  if (OnBacktally) OnBacktally(BacktallyInfo);
}

void TAlertWindowConnection::CancelBacktally() {
  if (TAllAlertsConnection* connection = Connection())
    connection->SendRequest(MakeMessageToServer({"command", "backtally_cancel_request", "window_id", WindowId}),
                            nullptr);
  BacktallyInfo.State = TBacktallyState::Idle;
  BacktallyRequest.clear();
  if (!OnBacktally) return;
  // Called through a copy, so the function stays alive even if the handler replaces or clears
  // OnBacktally while it runs. State and request are reset before this, so the handler already
  // sees an idle run.
  const TBacktallyCallback callback = OnBacktally;
  callback(BacktallyInfo);
  OnBacktally = nullptr;
}
