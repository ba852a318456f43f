#pragma once
// The single connection object: every connection setting of the host, the one current
// session with the alert server (made on demand, replaced when a setting changes or the
// session dies), the list of open windows' connections, login, alert polling, the 500 ms
// keep-alive timer, the general-information document and the status reports.
//
// Everything runs on the thread of the QApplication. Reply handlers run inside the
// session's dispatch and may restart or reset the connection; the session is then
// released (closed at once, freed on a later turn).
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "alert_data/AlertReaders.h"
#include "alert_data/LoginBackoff.h"
#include "alert_data/XmlNode.h"
#include "server_connection/TalkWithServer.h"

class QTimer;
class TAlertWindowConnection;
class TGenericNetRequest;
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

  // ---- settings (a changed value restarts; user name and password reset) ----------------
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

  // ---- fields other modules read or write directly --------------------------------------
  std::string HelpUrl = kDefaultHelpUrl;
  int32_t HelpEnabled = 0;
  std::string ViewUrl = kDefaultViewUrl;
  std::string ReplacementSamplesUrl;
  bool HideConfigure = false;
  bool ProxyChanged = false;  // set by every proxy or SOCKS setter that changes its value
  TStatusCallback OnStatus;   // set by the status-frame list
  std::function<void(TAccountState state, int32_t nextPayment)> OnAccountStatus;
  // Flushes the weekly and daily chart images when their expiry comes (set by the icon
  // cache; skipped when unset).
  std::function<void()> OnExpireCharts;
  // Spaces the logins after failed or restart-asking login replies (Login.cpp).
  TLoginBackoff LoginBackoff;
  // When set, copied into every new session's MakeTransport (tests and benchmarks).
  TTalkWithServer::TransportFactory SessionTransport;

  // ---- state, readable ------------------------------------------------------------------
  IXmlNodePtr GeneralInfo;  // top element of the general-information document
  IXmlNodePtr ViewMru;      // VIEW_MRU of the last alert reply that carried one
  int64_t ResetCount = 0;
  bool DisconnectedForGood = false;
  TAccountState AccountState = TAccountState::None;
  int32_t NextPayment = 0;
  double ServerTimeOffset = 0;  // days: server clock minus local clock
  std::string RestartAfter;
  std::string RestartKey;
  std::string Sequence;
  bool AlertsPending = false;
  int32_t TicksWithoutAlerts = 0;
  double NextGeneralInfoTime = 0;
  double ChartExpiry = 0;  // 0: never
  int32_t HistoryListenId = 0;
  int32_t BacktallyListenId = 0;
  bool BacktallyResend = false;
  TGenericNetRequest* GeneralInfoRequest = nullptr;

  // ---- session --------------------------------------------------------------------------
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
  // or the session was closed (the callback has then been called with failure).
  int32_t SendRequest(const TMessageToServer& msg, TServerResponseCallback callback);
  // Forgets a request of the current session; without a session nothing happens.
  void CancelRequest(int32_t id);
  // Local clock plus the server clock offset.
  double ServerNow() const;

  // ---- windows (called by TAlertWindowConnection) ----------------------------------------
  void AddWindow(TAlertWindowConnection* window);
  void RemoveWindow(TAlertWindowConnection* window);
  void InvalidateAllWindows();
  // The open windows in list order (the order of registration requests).
  const std::vector<TAlertWindowConnection*>& Windows() const { return windows_; }
  int32_t WindowCount() const { return static_cast<int32_t>(windows_.size()); }
  bool HasWindow(const TAlertWindowConnection* window) const;
  // Asks for a poll step on the next turn (collapses with other requests).
  void RequestPoll();

  // ---- status ---------------------------------------------------------------------------
  void ReportNetworkActivity(bool success, const std::string& text);

  // ---- login ----------------------------------------------------------------------------
  void SendLogin();
  void ReceiveLogin(bool success, const std::string& body, const TMessageToServer& request);
  void SetAccountStatus(TAccountState state, int32_t nextPayment);
  // Seconds > 0: the offset becomes server time minus the local clock; else unchanged.
  void SetServerTime(int32_t seconds, int32_t milliseconds);

  // ---- polling --------------------------------------------------------------------------
  void Poll();
  void SendWindowConfigs();
  void RequestAlerts();
  void ReceiveAlertData(bool success, const std::string& body, const TMessageToServer& request);

  // ---- history and backtally listens ----------------------------------------------------
  void ListenHistory();
  void ListenBacktally();
  void ReceiveHistoryData(bool success, const std::string& body, const TMessageToServer& request);
  void ReceiveBacktallyData(bool success, const std::string& body, const TMessageToServer& request);
  void RestartBacktallyRuns();

  // ---- timer and general information ----------------------------------------------------
  // The 500 ms tick; tests stop Timer() and call it directly.
  void TimerTick();
  QTimer* Timer() const { return timer_; }
  void CheckSession();
  void Ping();
  void SendEmptyUpdates();
  void ExpireCharts();
  void RequestGeneralInfo();
  void NotifyGeneralInfo();
  void ReceiveGeneralInfo();

  // ---- help -----------------------------------------------------------------------------
  bool GetHelpEnabled() const { return HelpEnabled != 0; }
  // HelpUrl + the URL-encoded topic, when help is enabled.
  void ShowHelp(const std::string& topic);
  // HelpUrl + "wsf_" + the URL-encoded filter name, when help is enabled.
  void ShowFilterHelp(const std::string& filterName);

private:
  static TConnectionSettings DefaultSettings();
  void Connect();
  // Holds back the connect of new sessions for `ms` (their requests wait meanwhile).
  void HoldConnects(int ms);
  void CreateSession();
  void FreeSession();
  void DropSession();
  void SessionAnyResponse(bool success);
  void SessionDisconnected();
  template <typename T>
  void ChangeSetting(T& field, const T& value, bool proxySetting);
  void ChangeCredential(std::string& field, const std::string& value);
  std::vector<TAlertWindowConnection*> WindowSnapshot() const { return windows_; }
  void DeliverWindowAlerts(const std::vector<TWindowAlerts>& entries);
  void RemoveUnknownWindows(const std::vector<std::string>& windowIds);
  void ApplyChartTime(const IXmlNodePtr& info);
  TAlertWindowConnection* FindWindowExactly(const std::string& windowId) const;
  void ReadHistoryEvent(const IXmlNodePtr& child);
  void ReadBacktallyEvent(const IXmlNodePtr& child);

  std::string vendorId_;
  TConnectionSettings settings_ = DefaultSettings();
  std::string username_;
  std::string password_;
  int32_t httpTimeout_ = 10000;

  QPointer<TTalkWithServer> session_;
  TWakeMeSoon* connectWakeUp_ = nullptr;
  TWakeMeSoon* pollWakeUp_ = nullptr;
  QTimer* timer_ = nullptr;
  QTimer* connectHold_ = nullptr;  // runs while new sessions wait after a bad login reply
  std::vector<TAlertWindowConnection*> windows_;
  // Unknown windows of alert replies whose removal this session has asked for.
  std::set<std::string> removedUnknownWindows_;
  bool unknownWindowsBoundReported_ = false;
};

// Frees the single instance (library unload); GetInstance gives null afterwards.
void FreeAllAlertsConnection();
// Lets GetInstance make a new instance again after FreeAllAlertsConnection (tests).
void AllowNewAllAlertsConnection();

// The machine identifier sent at login: the first 4 bytes of SHA-256 over a fixed
// application key and the contents of `machineIdFile`, as 8 upper-case hexadecimal
// digits; "NONE" when the file cannot be read or is empty.
std::string GetUniqueId(const std::string& machineIdFile = "/etc/machine-id");
