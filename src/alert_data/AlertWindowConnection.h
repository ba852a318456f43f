#pragma once
// The server side of one alert window: its identity towards the server, its alert
// configuration string and server-given name, the registration of that configuration,
// the history mode that decides which batches reach the grid, and its backtally run.
// The grid creates and frees it; the connection object sends its registration from the
// poll step and hands it its batches.
#include <cstdint>
#include <functional>
#include <string>

#include "alert_data/AlertRecord.h"
#include "server_connection/MessageToServer.h"

inline constexpr char kDefaultAlertConfig[] = "O=1fffffffffffffffffffffff0_3d_0&WN=High+Speed+Test";

// Where a window's backtally run stands.
enum class TBacktallyState : uint8_t {
  Idle,
  Running,
  Finished,
  Resend,  // the backtally stream failed: the request goes out again on the next listen
};

struct TBacktallyInfo {
  TBacktallyState State = TBacktallyState::Idle;
  std::string Progress;  // "Backtally Started", then each progress text
  std::string Result;    // a diagnostic text, non-empty for exactly one notification
};

// An empty live batch is a tick that lets the grid repaint its age column.
using TAlertsCallback = std::function<void(const TAlertRecords& alerts, bool historical)>;
using TBacktallyCallback = std::function<void(const TBacktallyInfo& info)>;

// History modes.
enum THistoryMode : uint8_t {
  hmLive = 0,
  hmHistoryRequested = 1,
  hmHistoryMore = 2,      // finished, more available
  hmHistoryFinished = 3,
};

// "%.8X" of a window identity.
std::string FormatWindowId(uint32_t identity);

class TAlertWindowConnection {
public:
  // Takes an identity no other live window connection has and joins the connection
  // object's list (which schedules its registration).
  TAlertWindowConnection();
  // Cancels a running backtally run and the outstanding registration, and leaves the list
  // (which withdraws the window id from the server when a user name is set).
  ~TAlertWindowConnection();
  TAlertWindowConnection(const TAlertWindowConnection&) = delete;
  TAlertWindowConnection& operator=(const TAlertWindowConnection&) = delete;

  // Events, set by the grid; unset ones are skipped.
  std::function<void()> OnConfigChanged;
  TAlertsCallback OnAlerts;
  std::function<void()> OnGeneralInfo;
  TBacktallyCallback OnBacktally;

  // Read by the grid; written through the operations below (and by the history reader).
  std::string Config = kDefaultAlertConfig;
  uint8_t HistoryMode = hmLive;
  int32_t HistoryMaxCount = 0;
  std::string HistoryStartId;
  double HistoryStartTime = 0;  // local date-time; 0 means now
  double HistoryEndTime = 0;
  std::string WindowName;
  bool Registered = false;
  uint8_t SkipHistory = 0;  // 0 recent history wanted, 1 alerts cleared, 2 alerts shown
  int32_t ConfigRequestId = 0;
  const std::string WindowId;
  TMessageToServer BacktallyRequest;
  TBacktallyInfo BacktallyInfo;

  // ---- called by the grid ---------------------------------------------------------------
  void SetConfig(const std::string& value);
  // The three setters do nothing while history is requested.
  void SetHistoryMaxCount(int32_t count);
  void SetHistoryStartTime(double value);  // also empties HistoryStartId
  void SetHistoryEndTime(double value);
  void RequestHistory();
  void RequestMoreHistory();
  void GoLive();
  void AlertsCleared();
  void StartBacktally(const TMessageToServer& request, TBacktallyCallback callback);
  void CancelBacktally();

  // ---- called by the connection object --------------------------------------------------
  void Reregister();
  void SendConfig();
  void DeliverAlerts(const TAlertRecords& alerts, bool historical);
  // Whether events of the history listen are for this window's current history request:
  // only while history is requested, after the answer of any earlier registration can no
  // longer arrive (see historyAnswerOpen_).
  bool TakesHistoryEvents() const;
  // The end of the current history request: mode 2 when more is available, else 3, and
  // an empty historical batch for the grid.
  void FinishHistory();
  // The history listen ended with its session: no answer of an earlier registration can
  // arrive any more.
  void HistoryListenLost();
  void Unregister();
  // Asks the server to forget a window id (only when a user name is set; no reply).
  static void RemoveConfig(const std::string& windowId);

  // The identity the next window connection tries first (tests).
  static void SetNextIdentity(uint32_t identity);

private:
  explicit TAlertWindowConnection(uint32_t identity);
  void SetConfigRequest(int32_t id);
  void ReceiveConfigReply(bool success, const std::string& body);
  TMessageToServer LiveRegistration() const;
  TMessageToServer HistoryRegistration() const;

  uint32_t identity_;
  // The server streams a history registration's answer on the shared listen and stops an
  // older answer when the window registers again; it handles requests in order, so once
  // the reply to a registration has arrived nothing of an earlier one can follow.
  bool historyAnswerOpen_ = false;      // the current history registration's answer may stream
  bool olderHistoryMayArrive_ = false;  // an earlier registration's answer may still stream
};
