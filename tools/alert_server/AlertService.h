#pragma once
// The alert data service of the simulated server: the handlers of "login",
// "confirm_login", "set_config_info", "remove_config_info", "get_alerts", "ping" and
// "download", installed on a TSimServer in one call:
//
//   TSimServer server;
//   server.Listen();
//   TAlertServiceOptions options;
//   options.AlertsPerSecond = 5;
//   auto service = InstallAlertService(server, options);
//
// Every accepted login gets a restart key. The alerts of a client are kept by id in its
// stream; a later login with the stream's current key and a "restart_after" id resumes
// the stream on the new connection, and the alerts after that id are delivered again, so
// a reconnect loses nothing. Each login hands out a new key.
//
// "get_alerts" is held until the connection's stream has alerts it has not delivered,
// and answered after HoldMs without alerts when none come. The reply has one WINDOW
// element per window registered on the connection and one per other window id the
// alerts name, each holding that window's alerts.
//
// Nothing the service keeps or logs holds a password.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "AlertGenerator.h"
#include "AlertReplies.h"
#include "DataFolder.h"
#include "IconPalette.h"
#include "SimServer.h"

struct TAlertServiceOptions {
  // The account accepted: unset User accepts any non-empty user name, unset Password any
  // password.
  std::optional<std::string> User;
  std::optional<std::string> Password;
  // Where "download" finds its files; empty: every download is answered with an empty body.
  std::string DataFolder = DefaultDataFolder();
  // Alerts generated per second for every live window registered by a logged-in client;
  // 0 generates none (tests call GenerateAlerts).
  double AlertsPerSecond = 0;
  // How long a "get_alerts" without due alerts is held before its empty answer.
  int HoldMs = 1000;
  // Alerts in one "get_alerts" reply at most; the rest go with the next one.
  int MaxAlertsPerReply = 1000;
  // Seed of the alert contents and restart keys.
  uint32_t Seed = 1;
  // Unix milliseconds; unset: the system clock.
  std::function<int64_t()> Clock;
};

class TAlertService : public QObject {
  Q_OBJECT
public:
  // Installs the handlers on `server`; the destructor removes them again.
  TAlertService(TSimServer& server, TAlertServiceOptions options);
  ~TAlertService() override;

  // ---- scripting ---------------------------------------------------------------------

  // Generates `count` alerts for `windowId` now, into the stream of `connection`, or when
  // it is null into that of the newest open connection with this window registered
  // (letter case ignored), else of the newest open connection that logged in. Returns
  // the number generated: 0 when there is no such connection. A held "get_alerts" is
  // answered at once.
  int GenerateAlerts(const std::string& windowId, int count, TSimConnection* connection = nullptr);
  // Writes the window ids of "get_alerts" replies in lower case.
  void SetLowerCaseWindowIds(bool lowerCase) { lowerCaseIds_ = lowerCase; }
  void SetAlertsPerSecond(double perSecond);
  // Answers the login of `connection` again with a new restart key and GRACEFUL_RESTART,
  // leaving LAST_ID out so the client resumes after the last alert it has received.
  // False when the connection has no accepted login.
  bool SendGracefulRestart(TSimConnection& connection);
  // The body of an accepted login's reply as the connection's login got it, with the
  // stream's current restart key and no LAST_ID (the client keeps the id it has), for
  // repeating it on the login's id; nothing when the connection has no accepted login.
  std::optional<std::string> LoginReplyAgain(const TSimConnection& connection) const;

  // For the next `ms` milliseconds every login is answered with a body that is not XML
  // (the login is not accepted: streams and keys stay as they were), or accepted and in
  // the same reply told to restart gracefully. A later call replaces an earlier one.
  enum class ELoginTrouble { Unreadable, AsksForRestart };
  void TroubleLoginsFor(ELoginTrouble trouble, int ms);

  // ---- hooks for fault runs ------------------------------------------------------------

  // Sees every alert as it is made, before it joins its stream, and may change it (a run
  // tags descriptions so that it recognises each alert at the client). Empty: none.
  void SetAlertMadeHook(std::function<void(TSimAlert& alert)> hook) { alertMadeHook_ = std::move(hook); }
  // Sees every "get_alerts" answer before it is sent: the connection, the request id, the
  // reply body and the alerts it carries (the stream counts them as delivered either way).
  // A hook that returns true has taken the answer over (sent it changed, held or dropped
  // it); false lets the service send it as it is.
  using TPollReplyHook = std::function<bool(TSimConnection& connection, int32_t id, const std::string& body,
                                            const std::vector<TSimAlert>& alerts)>;
  void SetPollReplyHook(TPollReplyHook hook) { pollReplyHook_ = std::move(hook); }
  // Sees every "download" request before the service answers it; a hook that returns true
  // has answered it (or closed the connection) itself.
  using TDownloadHook = std::function<bool(TSimConnection& connection, const TSimRequest& request)>;
  void SetDownloadHook(TDownloadHook hook) { downloadHook_ = std::move(hook); }

  // ---- observation -------------------------------------------------------------------

  // The id of the connection's login request (its persistent reply id), 0 when none.
  int32_t LoginId(const TSimConnection& connection) const;
  // The ids of the windows registered on `connection`, in order of registration.
  std::vector<std::string> RegisteredWindows(const TSimConnection& connection) const;
  // Whether the login on `connection` resumed a stream with a valid restart key.
  bool Resumed(const TSimConnection& connection) const;
  // One line per login, registration, download and the like, oldest first (the last
  // kMaxLogLines).
  const std::vector<std::string>& Log() const { return log_; }
  static constexpr size_t kMaxLogLines = 1000;

private:
  struct TWindowRegistration;
  struct TClientState;

  void Install();
  TClientState& StateOf(TSimConnection& connection);
  const TClientState* FindState(const TSimConnection& connection) const;
  void Forget(TSimConnection* connection);

  void OnLogin(TSimConnection& connection, const TSimRequest& request);
  void OnConfirmLogin(TSimConnection& connection, const TSimRequest& request);
  void OnSetConfig(TSimConnection& connection, const TSimRequest& request);
  void OnRemoveConfig(TSimConnection& connection, const TSimRequest& request);
  void OnGetAlerts(TSimConnection& connection, const TSimRequest& request);
  void OnDownload(TSimConnection& connection, const TSimRequest& request);

  sim_replies::TLoginReply KeyedLoginReply(const TAlertStream& stream) const;
  std::optional<std::string> RefusalOf(const std::string& user, const std::string& password) const;
  std::shared_ptr<TAlertStream> ResumableStream(const TSimRequest& request, int64_t& afterId) const;
  std::shared_ptr<TAlertStream> NewStream(const std::string& user);
  void RenewKey(const std::shared_ptr<TAlertStream>& stream);
  void AttachStream(TClientState& state, std::shared_ptr<TAlertStream> stream, int64_t afterId);
  TAlertStream& EnsureStream(TClientState& state);

  void AddAlerts(TClientState& state, const std::string& windowId, int count);
  void AnswerPoll(TClientState& state);
  void AnswerDuePolls(const TAlertStream& stream);
  void OnGenerationTick();
  int64_t NowMs() const;
  void Note(std::string line);

  QPointer<TSimServer> server_;
  TAlertServiceOptions options_;
  TDataFolder dataFolder_;
  // Alert icons take the colours the folder's formatting sets give their types.
  TIconPalette iconPalette_;
  TAlertGenerator generator_;
  bool lowerCaseIds_ = false;
  ELoginTrouble loginTrouble_ = ELoginTrouble::Unreadable;
  QDeadlineTimer loginTroubleEnd_{0};  // expired: no trouble
  int64_t nextAlertId_ = 1;
  std::map<TSimConnection*, std::unique_ptr<TClientState>> clients_;
  std::map<std::string, std::shared_ptr<TAlertStream>> streamsByKey_;
  QTimer generationTimer_;
  QElapsedTimer sinceLastGeneration_;
  std::vector<std::string> log_;
  std::function<void(TSimAlert&)> alertMadeHook_;
  TPollReplyHook pollReplyHook_;
  TDownloadHook downloadHook_;
};

// Installs the alert data service on `server` (see TAlertService).
std::unique_ptr<TAlertService> InstallAlertService(TSimServer& server,
                                                   TAlertServiceOptions options = {});
