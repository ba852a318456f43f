// The login of every new session and the reading of its replies.
#include <QCryptographicHash>
#include <QFile>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "platform/Exceptions.h"

namespace {

constexpr char kMachineIdKey[] = "Velqor alerts machine identity 1";
constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

// Trimming keeps a trailing newline from changing the identifier, and a file of white space alone
// counts as empty. Only 32 bits of the digest are kept, so two machines can share an identifier.
std::string GetUniqueId(const std::string& machineIdFile) {
  QFile file(QString::fromLocal8Bit(machineIdFile.c_str()));
  if (!file.open(QIODevice::ReadOnly)) return "NONE";
  const QByteArray contents = file.read(4096);
  if (contents.trimmed().isEmpty()) return "NONE";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(kMachineIdKey));
  hash.addData(contents.trimmed());
  return hash.result().left(4).toHex().toUpper().toStdString();
}

void TAllAlertsConnection::SendLogin() {
  // Once DisconnectedForGood is set, no further login goes out from here.
  if (!HaveUsername() || DisconnectedForGood || !session_) return;
  const TMessageToServer login = MakeMessageToServer(
      {"command", "login", "username", username_, "password", password_, "vendor_id", vendorId_, "unique_id",
       GetUniqueId(), "restart_after", RestartAfter, "restart_key", RestartKey, "sequence", Sequence});
  session_->SendMessage(login, true, [this](bool success, const std::string& body, const TMessageToServer& request) {
    ReceiveLogin(success, body, request);
  });
}

// Works through one reply in a fixed order: account state, restart keys, login status, server
// time, and last the fate of the session. An exception on the way skips the remaining steps but
// undoes none of the earlier ones.
void TAllAlertsConnection::ReceiveLogin(bool success, const std::string& body, const TMessageToServer&) {
  if (!success) return;
  try {
    const IXmlNodePtr root = ParseXml(body);
    if (const TAccountStatusReading account = ReadAccountStatus(root); account.Known)
      SetAccountStatus(account.State, account.NextPayment);
    // Seeded with the current values, so a key the reader leaves alone keeps its value.
    TRestartKeys keys{RestartAfter, RestartKey, Sequence};
    if (ReadRestart(root, keys)) {
      RestartAfter = keys.RestartAfter;
      RestartKey = keys.RestartKey;
      Sequence = keys.Sequence;
      // Sent before the status is acted on, since FreeSession or Restart below may end this
      // session.
      if (!RestartAfter.empty() && !RestartKey.empty() && session_)
        session_->SendMessage(MakeMessageToServer({"command", "confirm_login", "key", RestartKey}), false, nullptr);
    }
    const TLoginStatusReading status = ReadLoginStatus(root);
    if (status.DisconnectForGood) {
      DisconnectedForGood = true;
      if (OnStatus) OnStatus(skDisconnectedForGood, DisconnectedForGoodText(status.ErrorMessage));
    }
    const TServerTimeReading time = ReadServerTime(root);
    SetServerTime(time.Seconds, time.Milliseconds);
    // Decided last because the branches below may drop the session. A restart request after a
    // final disconnect only frees it; otherwise the connection starts over after a delay.
    if (!status.GracefulRestart) {
      LoginBackoff.Succeeded();
    } else if (DisconnectedForGood) {
      FreeSession();
    } else {
      // The hold comes before Restart so that the delay already stands when the connection starts
      // over.
      HoldConnects(LoginBackoff.Failed());
      Restart();
    }
  } catch (const std::exception& e) {
    ReportNetworkActivity(false, "Invalid message from server:  " + ExceptionMessage(e));
    // An unreadable reply counts as a failure in the same backoff as a restart request, so a mixed
    // run of both keeps lengthening the delay.
    HoldConnects(LoginBackoff.Failed());
    Restart();
  }
}

void TAllAlertsConnection::SetAccountStatus(TAccountState state, int32_t nextPayment) {
  // A repeated state is dropped here, so OnAccountStatus hears of changes only. The members are
  // stored before the call, so a handler reading them sees the new values.
  if (state == AccountState && nextPayment == NextPayment) return;
  AccountState = state;
  NextPayment = nextPayment;
  if (OnAccountStatus) OnAccountStatus(state, nextPayment);
}

// A time without seconds says nothing about the server's clock, whatever its milliseconds.
void TAllAlertsConnection::SetServerTime(int32_t seconds, int32_t milliseconds) {
  if (seconds <= 0) return;
  // Adding this offset to LocalNow gives the server's time; a server ten seconds ahead gives 10 /
  // 86400, about 0.000116 days.
  ServerTimeOffset = UnixToLocal(seconds) + milliseconds / kMillisecondsPerDay - LocalNow();
}
