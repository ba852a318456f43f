#include "alert_data/AllAlertsConnection.h"

#include <algorithm>
#include <QTimer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/GenericNetRequest.h"
#include "alert_data/LocalTime.h"
#include "platform/UrlEncode.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

namespace {

constexpr int kTimerIntervalMs = 500;
constexpr int32_t kMinHttpTimeout = 10;

TAllAlertsConnection* g_instance = nullptr;
bool g_freed = false;

}  // namespace

TAllAlertsConnection* TAllAlertsConnection::GetInstance() {
  if (!g_instance && !g_freed) g_instance = new TAllAlertsConnection();
  return g_instance;
}

void FreeAllAlertsConnection() {
  TAllAlertsConnection* instance = g_instance;
  g_freed = true;
  delete instance;
  g_instance = nullptr;
}

void AllowNewAllAlertsConnection() { g_freed = false; }

TConnectionSettings TAllAlertsConnection::DefaultSettings() {
  TConnectionSettings settings;
  settings.ServerAddress = kDefaultServerAddress;
  settings.Socks.Level = 4;
  settings.Socks.Port = 1080;
  settings.HttpTunnelUrl = kDefaultHttpTunnelUrl;
  return settings;
}

TAllAlertsConnection::TAllAlertsConnection() {
  SetHttpTimeout(10000);
  connectWakeUp_ = new TWakeMeSoon();
  connectWakeUp_->OnWakeUp = [this] { Connect(); };
  pollWakeUp_ = new TWakeMeSoon();
  pollWakeUp_->OnWakeUp = [this] { Poll(); };
  timer_ = new QTimer();
  timer_->setInterval(kTimerIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  timer_->start();
  connectHold_ = new QTimer();
  connectHold_->setSingleShot(true);
  connect(connectHold_, &QTimer::timeout, this, [this] { Connect(); });
}

TAllAlertsConnection::~TAllAlertsConnection() {
  delete GeneralInfoRequest;
  GeneralInfoRequest = nullptr;
  try {
    TTalkWithServer* session = session_;
    FreeSession();
    delete session;  // at unload no later turn may come to free it
  } catch (...) {
  }
  delete connectWakeUp_;
  delete pollWakeUp_;
  delete timer_;
  delete connectHold_;
}

// ---- settings -----------------------------------------------------------------------------

template <typename T>
void TAllAlertsConnection::ChangeSetting(T& field, const T& value, bool proxySetting) {
  if (field == value) return;
  if (proxySetting) ProxyChanged = true;
  field = value;
  Restart();
}

void TAllAlertsConnection::ChangeCredential(std::string& field, const std::string& value) {
  if (field == value && !DisconnectedForGood) return;
  field = value;
  Reset();
}

void TAllAlertsConnection::SetVendorId(const std::string& value) { ChangeSetting(vendorId_, value, false); }
void TAllAlertsConnection::SetServerAddress(const std::string& value) { ChangeSetting(settings_.ServerAddress, value, false); }
void TAllAlertsConnection::SetProxyUsername(const std::string& value) { ChangeSetting(settings_.HttpProxy.Username, value, true); }
void TAllAlertsConnection::SetProxyPassword(const std::string& value) { ChangeSetting(settings_.HttpProxy.Password, value, true); }
void TAllAlertsConnection::SetProxyHost(const std::string& value) { ChangeSetting(settings_.HttpProxy.Host, value, true); }
void TAllAlertsConnection::SetProxyPort(int32_t value) { ChangeSetting(settings_.HttpProxy.Port, value, true); }
void TAllAlertsConnection::SetSocksServer(const std::string& value) { ChangeSetting(settings_.Socks.Server, value, true); }
void TAllAlertsConnection::SetSocksLevel(int32_t value) { ChangeSetting(settings_.Socks.Level, value, true); }
void TAllAlertsConnection::SetSocksPort(int32_t value) { ChangeSetting(settings_.Socks.Port, value, true); }
void TAllAlertsConnection::SetSocksUsercode(const std::string& value) { ChangeSetting(settings_.Socks.Usercode, value, true); }
void TAllAlertsConnection::SetSocksPassword(const std::string& value) { ChangeSetting(settings_.Socks.Password, value, true); }
void TAllAlertsConnection::SetUseHttpTunnel(int32_t value) { settings_.UseHttpTunnel = value; }
void TAllAlertsConnection::SetHttpTunnelUrl(const std::string& value) { settings_.HttpTunnelUrl = value; }
void TAllAlertsConnection::SetUsername(const std::string& value) { ChangeCredential(username_, value); }
void TAllAlertsConnection::SetPassword(const std::string& value) { ChangeCredential(password_, value); }
void TAllAlertsConnection::SetHttpTimeout(int32_t value) { httpTimeout_ = std::max(kMinHttpTimeout, value); }

// ---- session ------------------------------------------------------------------------------

TTalkWithServer* TAllAlertsConnection::GetSession(bool create) {
  if (create && !session_) {
    CreateSession();
    connectWakeUp_->RequestWakeUp();
  }
  return session_;
}

void TAllAlertsConnection::CreateSession() {
  auto* session = new TTalkWithServer();
  session_ = session;
  removedUnknownWindows_.clear();
  unknownWindowsBoundReported_ = false;
  session->OnAnyResponse = [this](bool success, const std::string&, const TMessageToServer&) {
    SessionAnyResponse(success);
  };
  session->OnDisconnected = [this] { SessionDisconnected(); };
  session->OnDebugMessage = [this](const std::string& text) { ReportNetworkActivity(false, text); };
  session->Settings = settings_;
  if (SessionTransport) session->MakeTransport = SessionTransport;
  SendLogin();
}

void TAllAlertsConnection::Connect() {
  if (!session_) CreateSession();
  if (connectHold_->isActive()) return;  // the hold's end connects
  if (session_ && session_->State() == TSessionState::New) session_->Connect();
}

void TAllAlertsConnection::HoldConnects(int ms) { connectHold_->start(ms); }

// The session may be delivering one of its own replies: Release closes it at once (its
// waiting callbacks fail now) and frees it on a later turn.
void TAllAlertsConnection::FreeSession() {
  TTalkWithServer* session = session_;
  if (!session) return;
  session->OnDisconnected = nullptr;
  session->OnAnyResponse = nullptr;
  session->Release();
  session_ = nullptr;
}

void TAllAlertsConnection::DropSession() {
  FreeSession();
  connectWakeUp_->RequestWakeUp();
}

void TAllAlertsConnection::Restart() {
  TicksWithoutAlerts = 0;
  DropSession();
  InvalidateAllWindows();
  SetAccountStatus(TAccountState::None, 0);
}

void TAllAlertsConnection::Reset() {
  TicksWithoutAlerts = 0;
  ++ResetCount;
  DropSession();
  NextGeneralInfoTime = LocalNow();
  DisconnectedForGood = false;
  RestartAfter.clear();
  RestartKey.clear();
  Sequence.clear();
  InvalidateAllWindows();
  SetAccountStatus(TAccountState::None, 0);
  if (OnStatus) OnStatus(skReset, "");
  pollWakeUp_->RequestWakeUp();
}

int32_t TAllAlertsConnection::SendRequest(const TMessageToServer& msg, TServerResponseCallback callback) {
  return GetSession(true)->SendMessage(msg, false, std::move(callback));
}

void TAllAlertsConnection::CancelRequest(int32_t id) {
  if (session_) session_->CancelRequest(id);
}

double TAllAlertsConnection::ServerNow() const { return LocalNow() + ServerTimeOffset; }

// ---- windows ------------------------------------------------------------------------------

void TAllAlertsConnection::AddWindow(TAlertWindowConnection* window) {
  window->Reregister();
  windows_.push_back(window);
}

void TAllAlertsConnection::RemoveWindow(TAlertWindowConnection* window) {
  window->Unregister();
  const auto it = std::find(windows_.begin(), windows_.end(), window);
  if (it == windows_.end()) return;
  *it = windows_.back();
  windows_.pop_back();
}

bool TAllAlertsConnection::HasWindow(const TAlertWindowConnection* window) const {
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void TAllAlertsConnection::InvalidateAllWindows() {
  for (TAlertWindowConnection* window : WindowSnapshot())
    if (HasWindow(window)) window->Reregister();
}

void TAllAlertsConnection::RequestPoll() { pollWakeUp_->RequestWakeUp(); }

// ---- status -------------------------------------------------------------------------------

void TAllAlertsConnection::ReportNetworkActivity(bool success, const std::string& text) {
  if (!OnStatus) return;
  try {
    const TStatusCallback handler = OnStatus;
    handler(success ? skNetworkSuccess : skNetworkFailure, text);
  } catch (const std::exception& e) {
    ReportException(e, std::string("GetAlertData, TAllAlertsConnection.ReportNetworkActivity(") +
                           (success ? "Success" : "Failure") + "\"" + text + "\")");
  }
}

void TAllAlertsConnection::SessionAnyResponse(bool success) { ReportNetworkActivity(success, ""); }

void TAllAlertsConnection::SessionDisconnected() {
  if (session_ && HaveUsername() && !DisconnectedForGood && WindowCount() > 0)
    ReportNetworkActivity(false, session_->ErrorMessage());
}

// ---- help ---------------------------------------------------------------------------------

void TAllAlertsConnection::ShowHelp(const std::string& topic) {
  if (GetHelpEnabled()) OpenUrl(HelpUrl + UrlEncode(topic));
}

void TAllAlertsConnection::ShowFilterHelp(const std::string& filterName) {
  if (GetHelpEnabled()) OpenUrl(HelpUrl + "wsf_" + UrlEncode(filterName));
}
