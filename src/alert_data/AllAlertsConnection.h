#pragma once
// The single connection object: every connection setting of the host, the one current
// session with the alert server (made on demand, replaced when a setting changes or the
// session dies), the list of open windows' connections and the status reports. Its parts,
// each in a class of its own, do the rest: the login of every session, the alert poll,
// the 500 ms keep-alive timer, the general-information document and the history and
// backtally listens.
//
// Everything runs on the thread of the QApplication. Reply handlers run inside the
// session's dispatch and may restart or reset the connection; the session is then
// released (closed at once, freed on a later turn).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "alert_data/AlertReaders.h"
#include "alert_data/XmlNode.h"
#include "server_connection/TalkWithServer.h"

class QTimer;
class TAlertPoller;
class TAlertWindowConnection;
class TConnectionTimer;
class TGeneralInfo;
class THistoryStreams;
class TLoginSequence;
class TWakeMeSoon;

enum TStatusKind : uint8_t {
  skDisconnectedForGood = 0,  // text: the server's message or "Disconnected by server."
  skReset = 1,                // text empty
  skNetworkSuccess = 2,       // text: the caller's, empty for a reply
  skNetworkFailure = 3,       // text: an error text, or empty for a failed request
};
using TStatusCallback = std::function<void(TStatusKind kind, const std::string& text)>;

// Built-in locations; the paths and the port are fixed.
inline constexpr char kDefaultServerAddress[] = "127.0.0.1:8888";
inline constexpr char kDefaultHelpUrl[] = "http://www.example.com/ProductHelp.html#";
inline constexpr char kDefaultViewUrl[] = "http://www.example.com/View.php?";
inline constexpr char kDefaultHttpTunnelUrl[] = "http://proxy.example.com/Read.php";
inline constexpr char kGeneralInfoLocation[] = "GSM:/Misc/GeneralInfo.xml";

class TAllAlertsConnection : public QObject {
  Q_OBJECT
public:
  // The single instance, made on the first call; null once FreeAllAlertsConnection ran.
  static TAllAlertsConnection* GetInstance();

  TAllAlertsConnection();
  ~TAllAlertsConnection() override;

  // ---- settings that restart (a changed value restarts; user name and password reset) ----
  void SetVendorId(const std::string& value);
  void SetServerAddress(const std::string& value);
  void SetProxyUsername(const std::string& value);
  void SetProxyPassword(const std::string& value);
  void SetProxyHost(const std::string& value);
  void SetProxyPort(int32_t value);
  void SetSocksServer(const std::string& value);
  void SetSocksLevel(int32_t value);
  void SetSocksPort(int32_t value);
  void SetSocksUsercode(const std::string& value);
  void SetSocksPassword(const std::string& value);
  // Also reset when the value is equal but the server ended the session for good.
  void SetUsername(const std::string& value);
  void SetPassword(const std::string& value);
  // Max(10, value); nothing else happens.
  void SetHttpTimeout(int32_t value);
  // Taken by the next session; nothing else happens.
  void SetUseHttpTunnel(int32_t value);
  void SetHttpTunnelUrl(const std::string& value);

  const std::string& VendorId() const { return vendorId_; }
  // Server address, SOCKS, HTTP proxy and tunnel, as every new session takes them.
  const TConnectionSettings& Settings() const { return settings_; }
  const std::string& Username() const { return username_; }
  int32_t HttpTimeout() const { return httpTimeout_; }
  bool HaveUsername() const { return !username_.empty(); }

  // ---- settings that only store (nothing restarts) ----------------------------------------
  void SetHelpUrl(const std::string& value) { helpUrl_ = value; }
  void SetHelpEnabled(bool enabled) { helpEnabled_ = enabled; }
  void SetReplacementSamplesUrl(const std::string& value) { replacementSamplesUrl_ = value; }
  const std::string& HelpUrl() const { return helpUrl_; }
  bool GetHelpEnabled() const { return helpEnabled_; }
  // Sent as which_samples by the configuration dialog.
  const std::string& ReplacementSamplesUrl() const { return replacementSamplesUrl_; }
  // Base of the viewing location the collaboration dialog shows; fixed.
  const std::string& ViewUrl() const { return viewUrl_; }
  // The grid's popup hides "Configure..." while set; nothing sets it.
  bool HideConfigure() const { return hideConfigure_; }

  // ---- events (skipped when unset) -------------------------------------------------------
  TStatusCallback OnStatus;  // set by the status-frame list
  std::function<void(TAccountState state, int32_t nextPayment)> OnAccountStatus;
  // Flushes the weekly and daily chart images when their expiry comes (set by the icon
  // cache).
  std::function<void()> OnExpireCharts;

  // ---- state, readable --------------------------------------------------------------------
  // Top element of the last good general-information document; null before the first.
  IXmlNodePtr GeneralInfo() const;
  // Calls of Reset so far: a holder of a reply compares it to drop replies of an old login.
  int64_t ResetCount() const { return resetCount_; }
  // The server ended the session for good; until a reset no login, polling or re-registration.
  bool DisconnectedForGood() const;
  // Local clock plus the server clock offset of the last login reply with a time.
  double ServerNow() const;

  // ---- session ----------------------------------------------------------------------------
  // Drops the session and makes every window register again; keeps the restart keys.
  void Restart();
  // Restart for a new login: counts ResetCount, forgets the restart keys and the
  // disconnected-for-good state, reports skReset and schedules a poll.
  void Reset();
  // The current session; with create, one is made (and a connect scheduled) when there
  // is none. May be null without create.
  TTalkWithServer* GetSession(bool create);
  TTalkWithServer* Session() const { return session_; }
  // One non-persistent request on GetSession(true); its id, 0 when no callback is given
  // or the session was closed (the callback has then been called with failure). A reply
  // longer than `longestReply` is dropped unread and heard as an empty one.
  int32_t SendRequest(const TMessageToServer& msg, TServerResponseCallback callback,
                      size_t longestReply = SIZE_MAX);
  // Forgets a request of the current session; without a session nothing happens.
  void CancelRequest(int32_t id);

  // ---- windows (called by TAlertWindowConnection) ------------------------------------------
  void AddWindow(TAlertWindowConnection* window);
  void RemoveWindow(TAlertWindowConnection* window);
  // The open windows in list order (the order of registration requests).
  const std::vector<TAlertWindowConnection*>& Windows() const { return windows_; }
  int32_t WindowCount() const { return static_cast<int32_t>(windows_.size()); }
  // Asks for a poll step on the next turn (collapses with other requests).
  void RequestPoll();
  // Opens the history (backtally) listen that all windows share, when none is open.
  void ListenHistory();
  void ListenBacktally();

  // ---- status and help --------------------------------------------------------------------
  void ReportNetworkActivity(bool success, const std::string& text);
  // HelpUrl + the URL-encoded topic, when help is enabled.
  void ShowHelp(const std::string& topic);
  // HelpUrl + "wsf_" + the URL-encoded filter name, when help is enabled.
  void ShowFilterHelp(const std::string& filterName);

private:
  friend struct TConnectionTestAccess;
  // The parts use the session and one another through the private members below.
  friend class TAlertPoller;
  friend class TConnectionTimer;
  friend class TGeneralInfo;
  friend class THistoryStreams;
  friend class TLoginSequence;

  static TConnectionSettings DefaultSettings();
  void Connect();
  // Holds back the connect of new sessions for `ms` (their requests wait meanwhile).
  void HoldConnects(int ms);
  void CreateSession();
  void FreeSession();
  void DropSession();
  // Releases the session when it has closed; true when it did.
  bool ReleaseClosedSession();
  void SessionAnyResponse(bool success);
  void SessionDisconnected();
  template <typename T>
  void ChangeSetting(T& field, const T& value, bool proxySetting);
  void ChangeCredential(std::string& field, const std::string& value);
  // Every window registers again, in list order.
  void InvalidateAllWindows();
  bool HasWindow(const TAlertWindowConnection* window) const;
  // A copy to iterate while callbacks may add or remove windows.
  std::vector<TAlertWindowConnection*> WindowSnapshot() const { return windows_; }

  std::string vendorId_;
  TConnectionSettings settings_ = DefaultSettings();
  std::string username_;
  std::string password_;
  int32_t httpTimeout_ = 10000;
  std::string helpUrl_ = kDefaultHelpUrl;
  bool helpEnabled_ = false;
  std::string viewUrl_ = kDefaultViewUrl;
  std::string replacementSamplesUrl_;
  bool hideConfigure_ = false;
  bool proxyChanged_ = false;  // set by every proxy or SOCKS setter that changes its value
  // When set, copied into every new session's MakeTransport (tests and benchmarks).
  TTalkWithServer::TransportFactory sessionTransport_;
  int64_t resetCount_ = 0;

  QPointer<TTalkWithServer> session_;
  std::unique_ptr<TWakeMeSoon> connectWakeUp_;
  std::unique_ptr<QTimer> connectHold_;  // runs while new sessions wait after a bad login reply
  std::vector<TAlertWindowConnection*> windows_;

  std::unique_ptr<TLoginSequence> login_;
  std::unique_ptr<TAlertPoller> poller_;
  std::unique_ptr<TGeneralInfo> generalInfo_;
  std::unique_ptr<THistoryStreams> streams_;
  std::unique_ptr<TConnectionTimer> timer_;
};

// Frees the single instance (library unload); GetInstance gives null afterwards.
void FreeAllAlertsConnection();
// Lets GetInstance make a new instance again after FreeAllAlertsConnection (tests).
void AllowNewAllAlertsConnection();
