/*
 * Keeps at most one current session with the alert server and replaces it when a setting, the
 * login or the session's own end makes it stale. A changed setting goes through Restart or Reset,
 * which free the session and ask for a wake-up. That wake-up, or the first request through
 * GetSession(true), makes the next session from the stored settings and starts its login.
 * Connecting is a separate step, so messages can be queued on a session that is still New. The
 * parts are built on this object and work on its session pointer and window list.
 */
#include "alert_data/AllAlertsConnection.h"

#include <algorithm>
#include <QTimer>

#include "alert_data/AlertPoller.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/ConnectionTimer.h"
#include "alert_data/GeneralInfo.h"
#include "alert_data/HistoryStreams.h"
#include "alert_data/LocalTime.h"
#include "alert_data/LoginSequence.h"
#include "platform/UrlEncode.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

namespace {

constexpr int32_t kMinHttpTimeout = 10;

// Freed by FreeAllAlertsConnection at library unload, never by a destructor at process
// exit: that would run after the QApplication and reach the freed Qt objects.
TAllAlertsConnection* g_instance = nullptr;
// Keeps a late GetInstance call from making a second object after the unload.
bool g_freed = false;

}  // namespace

TAllAlertsConnection* TAllAlertsConnection::GetInstance() {
  if (!g_instance && !g_freed) g_instance = new TAllAlertsConnection();
  return g_instance;
}

void FreeAllAlertsConnection() {
  TAllAlertsConnection* instance = g_instance;
  // Set before the delete, while g_instance still points to the object: code reached from the
  // destructor gets the object being destroyed from GetInstance, and once the pointer is null no
  // new one is made.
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
  // Made first because GetSession(true) and DropSession use it without a null check.
  connectWakeUp_ = std::make_unique<TWakeMeSoon>();
  connectWakeUp_->OnWakeUp = [this] { Connect(); };
  login_ = std::make_unique<TLoginSequence>(*this);
  poller_ = std::make_unique<TAlertPoller>(*this);
  generalInfo_ = std::make_unique<TGeneralInfo>(*this);
  streams_ = std::make_unique<THistoryStreams>(*this);
  timer_ = std::make_unique<TConnectionTimer>(*this);
  connectHold_ = std::make_unique<QTimer>();
  connectHold_->setSingleShot(true);
  // A single-shot timer is already inactive when it emits timeout, so Connect gets past its
  // isActive test here.
  connect(connectHold_.get(), &QTimer::timeout, this, [this] { Connect(); });
}

// Freeing the session fails its waiting requests at once: their callbacks reach the
// poller, the login and the listens, so the parts go after it.
TAllAlertsConnection::~TAllAlertsConnection() {
  // Cancelled while the session still exists, so the failing of the waiting requests below cannot
  // reach the fetch.
  generalInfo_->CancelFetch();
  try {
    // FreeSession clears session_, so the pointer is kept here for the delete.
    TTalkWithServer* session = session_;
    FreeSession();
    delete session;  // at unload no later turn may come to free it
  } catch (...) {
  }
  // The parts not reset here go by member destruction in reverse order of declaration: streams_,
  // generalInfo_, then login_.
  connectWakeUp_.reset();
  poller_.reset();
  timer_.reset();
  connectHold_.reset();
}

// ---- settings -----------------------------------------------------------------------------

template <typename T>
void TAllAlertsConnection::ChangeSetting(T& field, const T& value, bool proxySetting) {
  if (field == value) return;
  if (proxySetting) proxyChanged_ = true;
  // Stored before Restart, because the windows register again inside it and that can already make
  // the next session from these settings.
  field = value;
  Restart();
}

void TAllAlertsConnection::ChangeCredential(std::string& field, const std::string& value) {
  // After a final disconnect, a host that sets the same user name and then the same password
  // resets once: the first call clears that state, so the second finds an equal value and returns.
  if (field == value && !DisconnectedForGood()) return;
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
    // The connect is only requested, so the caller gets a session in state New and can queue its
    // message before the connection opens.
    connectWakeUp_->RequestWakeUp();
  }
  return session_;
}

void TAllAlertsConnection::CreateSession() {
  auto* session = new TTalkWithServer();
  // Stored before the poller and the login are called: with session_ still null, a
  // GetSession(true) from either would make a second session.
  session_ = session;
  poller_->SessionStarted();
  session->OnAnyResponse = [this](bool success, const std::string&, const TMessageToServer&) {
    SessionAnyResponse(success);
  };
  session->OnDisconnected = [this] { SessionDisconnected(); };
  session->OnDebugMessage = [this](const std::string& text) { ReportNetworkActivity(false, text); };
  // The session takes its settings here, which is why ChangeSetting has to replace the session for
  // a new value to count.
  session->Settings = settings_;
  if (sessionTransport_) session->MakeTransport = sessionTransport_;
  // Comes last, when the handlers, settings and transport are in place, and before the creator's
  // caller can send anything, so the login goes ahead of other requests.
  login_->SendLogin();
}

void TAllAlertsConnection::Connect() {
  if (!session_) CreateSession();
  if (connectHold_->isActive()) return;  // the hold's end connects
  // Only a New session is connected, so a second wake-up, or one that falls together with the
  // hold's end, leaves a session alone that is already connecting.
  if (session_ && session_->State() == TSessionState::New) session_->Connect();
}

// Starting a running timer begins the wait again: a hold of 5000 ms renewed after 3000 ms ends
// 8000 ms after the first call.
void TAllAlertsConnection::HoldConnects(int ms) { connectHold_->start(ms); }

// The session may be delivering one of its own replies: Release closes it at once (its
// waiting callbacks fail now) and frees it on a later turn.
void TAllAlertsConnection::FreeSession() {
  TTalkWithServer* session = session_;
  if (!session) return;
  // Cleared before Release, so that neither the deliberate close nor the requests it fails are
  // reported through these handlers.
  session->OnDisconnected = nullptr;
  session->OnAnyResponse = nullptr;
  session->Release();
  // Cleared only after Release: a callback that fails inside it and sends again still meets the
  // closed session, so no new one is made halfway through.
  session_ = nullptr;
}

void TAllAlertsConnection::DropSession() {
  FreeSession();
  // Even when no window sends anything, the wake-up runs Connect, which makes the next session.
  connectWakeUp_->RequestWakeUp();
}

// A closed session has failed its waiting requests and reported its end already.
bool TAllAlertsConnection::ReleaseClosedSession() {
  if (!session_ || session_->State() != TSessionState::Closed) return false;
  TTalkWithServer* closed = session_;
  // Cleared before Release, the other way round from FreeSession, since no waiting callback is
  // left to run. No wake-up is requested either; the next session comes when something asks for
  // one, as the windows do when CheckSession makes them register again.
  session_ = nullptr;
  closed->Release();
  return true;
}

void TAllAlertsConnection::Restart() {
  timer_->ResetTicksWithoutAlerts();
  DropSession();
  // Must follow DropSession, or the registrations would go to the session that is being dropped.
  InvalidateAllWindows();
  login_->SetAccountStatus(TAccountState::None, 0);
}

void TAllAlertsConnection::Reset() {
  timer_->ResetTicksWithoutAlerts();
  // Counted before DropSession fails the waiting requests, so their callbacks already see the new
  // login. A delete-all sent at count 3 fails here, finds 4 and drops its repeat.
  ++resetCount_;
  DropSession();
  generalInfo_->FetchAtNextTick();
  // The restart keys must be gone before the windows register again, since that can make the next
  // session, and CreateSession starts its login at once.
  login_->ForgetRestart();
  InvalidateAllWindows();
  login_->SetAccountStatus(TAccountState::None, 0);
  if (OnStatus) OnStatus(skReset, "");
  poller_->RequestPoll();
}

int32_t TAllAlertsConnection::SendRequest(const TMessageToServer& msg, TServerResponseCallback callback,
                                          size_t longestReply) {
  return GetSession(true)->SendMessage(msg, false, std::move(callback), longestReply);
}

void TAllAlertsConnection::CancelRequest(int32_t id) {
  if (session_) session_->CancelRequest(id);
}

// Both terms are in days: a server clock 90 seconds ahead adds 90 / 86400, about 0.00104.
double TAllAlertsConnection::ServerNow() const { return LocalNow() + login_->ServerTimeOffset(); }

bool TAllAlertsConnection::DisconnectedForGood() const { return login_->DisconnectedForGood(); }

IXmlNodePtr TAllAlertsConnection::GeneralInfo() const { return generalInfo_->Document(); }

// ---- windows ------------------------------------------------------------------------------

void TAllAlertsConnection::AddWindow(TAlertWindowConnection* window) {
  window->Reregister();
  windows_.push_back(window);
}

void TAllAlertsConnection::RemoveWindow(TAlertWindowConnection* window) {
  window->Unregister();
  const auto it = std::find(windows_.begin(), windows_.end(), window);
  // The last window moves into the gap, so removal changes the order: A, B, C, D without B becomes
  // A, D, C. A window that is not in the list leaves it unchanged.
  if (it == windows_.end()) return;
  *it = windows_.back();
  windows_.pop_back();
}

bool TAllAlertsConnection::HasWindow(const TAlertWindowConnection* window) const {
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

void TAllAlertsConnection::InvalidateAllWindows() {
  // Registering can run callbacks that remove windows, so each pointer of the copy is looked up in
  // the live list before it is used. A window added meanwhile is not in the copy, but AddWindow
  // has registered it already.
  for (TAlertWindowConnection* window : WindowSnapshot())
    if (HasWindow(window)) window->Reregister();
}

void TAllAlertsConnection::RequestPoll() { poller_->RequestPoll(); }

void TAllAlertsConnection::ListenHistory() { streams_->ListenHistory(); }

void TAllAlertsConnection::ListenBacktally() { streams_->ListenBacktally(); }

// ---- status -------------------------------------------------------------------------------

void TAllAlertsConnection::ReportNetworkActivity(bool success, const std::string& text) {
  if (!OnStatus) return;
  try {
    // The copy keeps the running function alive when the handler replaces or clears OnStatus.
    const TStatusCallback handler = OnStatus;
    handler(success ? skNetworkSuccess : skNetworkFailure, text);
  } catch (const std::exception& e) {
    ReportException(e, std::string("GetAlertData, TAllAlertsConnection.ReportNetworkActivity(") +
                           (success ? "Success" : "Failure") + "\"" + text + "\")");
  }
}

void TAllAlertsConnection::SessionAnyResponse(bool success) { ReportNetworkActivity(success, ""); }

void TAllAlertsConnection::SessionDisconnected() {
  // The loss is reported only while a login and open windows depend on the session. Nothing is
  // replaced here; the timer's next CheckSession releases the closed session.
  if (session_ && HaveUsername() && !DisconnectedForGood() && WindowCount() > 0)
    ReportNetworkActivity(false, session_->ErrorMessage());
}

// ---- help ---------------------------------------------------------------------------------

void TAllAlertsConnection::ShowHelp(const std::string& topic) {
  // Only the topic is encoded; helpUrl_ goes in as stored, so its own # keeps its meaning.
  if (GetHelpEnabled()) OpenUrl(helpUrl_ + UrlEncode(topic));
}

void TAllAlertsConnection::ShowFilterHelp(const std::string& filterName) {
  if (GetHelpEnabled()) OpenUrl(helpUrl_ + "wsf_" + UrlEncode(filterName));
}
