#include "alert_data/AlertPoller.h"

#include <algorithm>
#include <map>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/ConnectionTimer.h"
#include "alert_data/HistoryStreams.h"
#include "alert_data/LoginSequence.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

namespace {

// An alert reply may name windows this client does not have; the server is asked to
// forget each once per session, at most kMaxRemovesPerReply of them for one reply and
// kMaxRemovesPerSession in all.
constexpr size_t kMaxRemovesPerReply = 100;
constexpr size_t kMaxRemovesPerSession = 10000;

struct TCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const { return LessIgnoringAsciiCase(a, b); }
};

}  // namespace

TAlertPoller::TAlertPoller(TAllAlertsConnection& connection)
    : connection_(connection), wakeUp_(std::make_unique<TWakeMeSoon>()) {
  wakeUp_->OnWakeUp = [this] { Poll(); };
}

TAlertPoller::~TAlertPoller() = default;

void TAlertPoller::RequestPoll() { wakeUp_->RequestWakeUp(); }

void TAlertPoller::SessionStarted() {
  removedUnknownWindows_.clear();
  unknownWindowsBoundReported_ = false;
}

void TAlertPoller::Poll() {
  SendWindowConfigs();
  RequestAlerts();
}

void TAlertPoller::SendWindowConfigs() {
  for (TAlertWindowConnection* window : connection_.WindowSnapshot())
    if (connection_.HasWindow(window) && !window->Registered) window->SendConfig();
}

void TAlertPoller::RequestAlerts() {
  if (connection_.DisconnectedForGood() || alertsPending_ || connection_.WindowCount() <= 0 ||
      !connection_.HaveUsername())
    return;
  alertsPending_ = true;
  connection_.GetSession(true)->SendMessage(
      MakeMessageToServer({"command", "get_alerts"}), false,
      [this](bool success, const std::string& body, const TMessageToServer& request) {
        ReceiveAlertData(success, body, request);
      });
}

void TAlertPoller::ReceiveAlertData(bool success, const std::string& body, const TMessageToServer&) {
  alertsPending_ = false;
  if (connection_.streams_->BacktallyResend()) connection_.streams_->RestartBacktallyRuns();
  if (!success) return;
  connection_.timer_->ResetTicksWithoutAlerts();
  QPointer<TAllAlertsConnection> self(&connection_);
  try {
    TXmlLeftOut leftOut;
    const IXmlNodePtr root = ParseXmlUpToBounds(body, leftOut);
    TUnreadableAlerts unreadable;
    size_t cutTexts = 0;
    const std::vector<TWindowAlerts> entries =
        ReadWindowAlerts(FindXmlNode(root, {0, "DATA"}), &unreadable, &cutTexts);
    ReportCutAlertTexts(cutTexts, cutAlertTextsReported_);
    if (IXmlNodePtr viewMru = FindXmlNode(root, {0, "VIEW_MRU"})) viewMru_ = std::move(viewMru);
    const int64_t resetsBefore = connection_.ResetCount();
    DeliverWindowAlerts(entries);
    if (!self) return;
    // A reset during delivery (a host callback) starts a new login: this reply's id
    // belongs to the old one.
    TLoginSequence& login = *connection_.login_;
    if (connection_.ResetCount() == resetsBefore)
      login.SetRestartAfter(GetXmlAttribute(root, {0, "RESTART"}, "LAST_ID", login.RestartAfter()));
    // An alert that cannot be read is lost for good (the server does not send it again):
    // the others of its reply were delivered, and the loss is reported.
    if (unreadable.Count > 0) connection_.ReportNetworkActivity(false, UnreadableAlertsText(unreadable));
    // So are the alerts past the bounds of the tree; the alerts before them were delivered.
    if (!leftOut.Bound.empty())
      connection_.ReportNetworkActivity(false, LeftOutAlertsText("An alert reply", leftOut, kAlertDepthInAlertReply));
  } catch (const std::exception& e) {
    if (!self) return;
    connection_.ReportNetworkActivity(
        false, "Exception in ReceiveAlertData:  " + ExceptionClassName(e) + ", " + ExceptionMessage(e));
  }
  wakeUp_->RequestWakeUp();
}

// Host callbacks run inside DeliverAlerts and may release windows or reset the connection,
// so each window is looked up in the live list again before it gets its batch.
void TAlertPoller::DeliverWindowAlerts(const std::vector<TWindowAlerts>& entries) {
  std::map<std::string, TAlertWindowConnection*, TCaseInsensitiveLess> byId;
  for (TAlertWindowConnection* window : connection_.Windows()) byId.emplace(window->WindowId, window);
  QPointer<TAllAlertsConnection> self(&connection_);
  std::vector<std::string> unknown;
  for (const TWindowAlerts& entry : entries) {
    const auto it = byId.find(entry.WindowId);
    if (it == byId.end()) {
      unknown.push_back(entry.WindowId);
    } else if (connection_.HasWindow(it->second) && EqualsIgnoringAsciiCase(it->second->WindowId, entry.WindowId)) {
      it->second->DeliverAlerts(entry.Alerts, false);
    }
    if (!self) return;
  }
  RemoveUnknownWindows(unknown);
}

void TAlertPoller::RemoveUnknownWindows(const std::vector<std::string>& windowIds) {
  size_t sent = 0;
  size_t skipped = 0;
  for (const std::string& windowId : windowIds) {
    if (removedUnknownWindows_.count(windowId)) continue;
    if (sent >= kMaxRemovesPerReply || removedUnknownWindows_.size() >= kMaxRemovesPerSession) {
      ++skipped;
      continue;
    }
    removedUnknownWindows_.insert(windowId);
    ++sent;
    TAlertWindowConnection::RemoveConfig(windowId);
  }
  if (skipped == 0 || unknownWindowsBoundReported_) return;
  unknownWindowsBoundReported_ = true;
  DebugOutput("An alert reply names " + std::to_string(skipped) + " unknown windows past the removes allowed (" +
              std::to_string(kMaxRemovesPerReply) + " a reply, " + std::to_string(kMaxRemovesPerSession) +
              " a session): they are not removed now, and further cases this session are not reported");
}
