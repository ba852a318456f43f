#pragma once
// The login of every new session and the reading of its replies, with what they leave
// for the next login: the restart keys, the disconnected-for-good state, the account
// state and the server clock. Part of the connection object, which owns it.
#include <cstdint>
#include <string>

#include "alert_data/AlertReaders.h"
#include "alert_data/LoginBackoff.h"
#include "server_connection/MessageToServer.h"

class TAllAlertsConnection;

class TLoginSequence {
public:
  explicit TLoginSequence(TAllAlertsConnection& connection);
  TLoginSequence(const TLoginSequence&) = delete;
  TLoginSequence& operator=(const TLoginSequence&) = delete;

  // The persistent login request on the connection's session, when a user name is set and
  // the server has not ended the session for good; else nothing.
  void SendLogin();
  // Stores and reports a changed account state.
  void SetAccountStatus(TAccountState state, int32_t nextPayment);
  // Seconds > 0: the offset becomes server time minus the local clock; else unchanged.
  void SetServerTime(int32_t seconds, int32_t milliseconds);
  // For a new login: forgets the restart keys and the disconnected-for-good state.
  void ForgetRestart();
  // The last alert id of an alert reply, sent at the next login.
  void SetRestartAfter(const std::string& lastId) { restartAfter_ = lastId; }

  const std::string& RestartAfter() const { return restartAfter_; }
  bool DisconnectedForGood() const { return disconnectedForGood_; }
  double ServerTimeOffset() const { return serverTimeOffset_; }  // days

private:
  friend struct TConnectionTestAccess;
  void ReceiveLogin(bool success, const std::string& body, const TMessageToServer& request);
  void TakeRestartKeys(const IXmlNodePtr& root);
  void TakeLoginStatus(const TLoginStatusReading& status);
  void ReadFailed(const std::exception& e);

  TAllAlertsConnection& connection_;
  // Spaces the logins after failed or restart-asking login replies.
  TLoginBackoff backoff_;
  std::string restartAfter_;
  std::string restartKey_;
  std::string sequence_;
  // The restart key confirmed on the current session: a login reply repeated with the same
  // key (a server may repeat it any number of times) is not confirmed again.
  std::string confirmedKey_;
  bool disconnectedForGood_ = false;
  TAccountState accountState_ = TAccountState::None;
  int32_t nextPayment_ = 0;
  double serverTimeOffset_ = 0;  // days: server clock minus local clock
};

// The machine identifier sent at login: the first 4 bytes of SHA-256 over a fixed
// application key and the contents of `machineIdFile`, as 8 upper-case hexadecimal
// digits; "NONE" when the file cannot be read or is empty.
std::string GetUniqueId(const std::string& machineIdFile = "/etc/machine-id");
