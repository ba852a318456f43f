#include "alert_data/LoginSequence.h"

#include <QCryptographicHash>
#include <QFile>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "platform/Exceptions.h"

namespace {

constexpr char kMachineIdKey[] = "Velqor alerts machine identity 1";
constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

std::string GetUniqueId(const std::string& machineIdFile) {
  QFile file(QString::fromLocal8Bit(machineIdFile.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return "NONE";
  // At most 4096 bytes are read, so anything beyond that does not influence the identifier.
  const QByteArray contents = file.read(4096);
  if (contents.trimmed().isEmpty()) return "NONE";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(kMachineIdKey));
  hash.addData(contents.trimmed());
  return hash.result().left(4).toHex().toUpper().toStdString();
}

TLoginSequence::TLoginSequence(TAllAlertsConnection& connection) : connection_(connection) {}

void TLoginSequence::SendLogin() {
  TTalkWithServer* session = connection_.session_;
  confirmedKey_.clear();  // a new session has confirmed nothing
  if (!connection_.HaveUsername() || disconnectedForGood_ || !session) return;
  const TMessageToServer login =
      MakeMessageToServer({"command", "login", "username", connection_.username_, "password", connection_.password_,
                           "vendor_id", connection_.vendorId_, "unique_id", GetUniqueId(), "restart_after",
                           restartAfter_, "restart_key", restartKey_, "sequence", sequence_});
  session->SendMessage(login, true, [this](bool success, const std::string& body, const TMessageToServer& request) {
    ReceiveLogin(success, body, request);
  });
}

// What one reply stored stays stored when a later step of it fails.
void TLoginSequence::ReceiveLogin(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) return;
  try {
    const IXmlNodePtr root = ParseXml(body);
    if (const TAccountStatusReading account = ReadAccountStatus(root); account.Known)
      SetAccountStatus(account.State, account.NextPayment);
    // The keys are taken before the login status, so a reply that also asks for a restart still
    // supplies the keys for the login that follows.
    TakeRestartKeys(root);
    const TLoginStatusReading status = ReadLoginStatus(root);
    TakeLoginStatus(status);
    const TServerTimeReading time = ReadServerTime(root);
    SetServerTime(time.Seconds, time.Milliseconds);
    // A reply without a restart request resets the backoff even if it ended the session for good;
    // the flag then still blocks later logins.
    if (!status.GracefulRestart) {
      backoff_.Succeeded();
    } else if (disconnectedForGood_) {
      connection_.FreeSession();
    } else {
      // Failed both counts this reply and returns the wait: with the default settings 751 to 1000
      // ms the first time, then up to twice as long.
      connection_.HoldConnects(backoff_.Failed());
      connection_.Restart();
    }
  } catch (const std::exception& e) {
    ReadFailed(e);
  }
}

// Both keys known: the login is confirmed at once, on the session that is replying. The
// confirmation carries only the key, so each key is confirmed once a session: a new key
// at once, the same key again on every new session.
void TLoginSequence::TakeRestartKeys(const IXmlNodePtr& root) {
  TRestartKeys keys{restartAfter_, restartKey_, sequence_};
  if (!ReadRestart(root, keys)) return;
  restartAfter_ = keys.RestartAfter;
  restartKey_ = keys.RestartKey;
  sequence_ = keys.Sequence;
  if (restartAfter_.empty() || restartKey_.empty() || restartKey_ == confirmedKey_ || !connection_.session_) return;
  confirmedKey_ = restartKey_;
  connection_.session_->SendMessage(MakeMessageToServer({"command", "confirm_login", "key", restartKey_}), false,
                                    nullptr);
}

void TLoginSequence::TakeLoginStatus(const TLoginStatusReading& status) {
  if (!status.DisconnectForGood) return;
  // Set before the handler runs, so a handler that asks DisconnectedForGood gets the new answer.
  // Only ForgetRestart clears it.
  disconnectedForGood_ = true;
  if (connection_.OnStatus) connection_.OnStatus(skDisconnectedForGood, DisconnectedForGoodText(status.ErrorMessage));
}

void TLoginSequence::ReadFailed(const std::exception& e) {
  // The failure is reported before the restart, while the connection is still in the state that
  // produced it.
  connection_.ReportNetworkActivity(false, "Invalid message from server:  " + ExceptionMessage(e));
  connection_.HoldConnects(backoff_.Failed());
  connection_.Restart();
}

void TLoginSequence::SetAccountStatus(TAccountState state, int32_t nextPayment) {
  // Both values must match to be skipped: a new payment date alone is reported too. The initial
  // None with 0 counts as already known, so a first reply saying just that stays silent.
  if (state == accountState_ && nextPayment == nextPayment_) return;
  accountState_ = state;
  nextPayment_ = nextPayment;
  if (connection_.OnAccountStatus) connection_.OnAccountStatus(state, nextPayment);
}

// A time without seconds says nothing about the server's clock, whatever its milliseconds.
void TLoginSequence::SetServerTime(int32_t seconds, int32_t milliseconds) {
  if (seconds <= 0) return;
  // Seconds and milliseconds are both brought to days before the local clock is subtracted.
  serverTimeOffset_ = UnixToLocal(seconds) + milliseconds / kMillisecondsPerDay - LocalNow();
}

// The backoff count, account state and clock offset are kept; only what would tie the next login
// to the previous one is cleared.
void TLoginSequence::ForgetRestart() {
  disconnectedForGood_ = false;
  restartAfter_.clear();
  restartKey_.clear();
  sequence_.clear();
}
