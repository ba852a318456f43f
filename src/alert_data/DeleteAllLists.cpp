/*
 * Sends the delete-all request one at a time and remembers in again_ that another is due. A call
 * made while one is outstanding, or a failed reply, sets that flag; the reply handler or the next
 * RetryIfNeeded then sends. The reset count stored with a request tells whether a due repeat still
 * belongs to the current login.
 */
#include "alert_data/DeleteAllLists.h"

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/SymbolLists.h"
#include "alert_data/XmlNode.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Made and freed by the symbol lists' start-up and shut-down; as a plain pointer it runs
// no destructor at process exit, after the QApplication is gone.
TDeleteAllLists* gDeleteAll = nullptr;

}  // namespace

TDeleteAllLists* TDeleteAllLists::GetInstance() { return gDeleteAll; }

void TDeleteAllLists::MakeInstance() { gDeleteAll = new TDeleteAllLists(); }

void TDeleteAllLists::FreeInstance() {
  TDeleteAllLists* deleteAll = gDeleteAll;
  // Cleared before the delete, so code reached from the destructor's cancellation gets null from
  // GetInstance.
  gDeleteAll = nullptr;
  delete deleteAll;
}

TDeleteAllLists::~TDeleteAllLists() { CancelServerRequest(requestId_); }

void TDeleteAllLists::DeleteAllLists() {
  CancelAllListUpdates();
  Send();
}

void TDeleteAllLists::Send() {
  if (outstanding_) {
    again_ = true;
    return;
  }
  again_ = false;
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection || !connection->HaveUsername()) return;
  // Set before SendRequest, which on a closed session calls the callback before it returns; set
  // afterwards, the flag would stay true with no reply to come.
  outstanding_ = true;
  resetCount_ = connection->ResetCount();
  requestId_ = connection->SendRequest(MakeMessageToServer({"command", "delete_all_lists"}),
                                       [this](bool success, const std::string& body, const TMessageToServer&) {
                                         OnRequestFinished(success, body);
                                       });
}

void TDeleteAllLists::RetryIfNeeded() {
  ForgetEarlierLogin();
  if (again_ && !outstanding_) Send();
}

bool TDeleteAllLists::Busy() const { return outstanding_ || (again_ && resetCount_ == CurrentLogin()); }

void TDeleteAllLists::ForgetEarlierLogin() {
  if (!outstanding_ && resetCount_ != CurrentLogin()) again_ = false;
}

void TDeleteAllLists::OnRequestFinished(bool success, const std::string& body) {
  outstanding_ = false;
  requestId_ = 0;
  bool good = false;
  if (success) {
    try {
      ParseXml(body);
      good = true;
    } catch (const std::exception& e) {
      ReportException(e, "SymbolLists, TDeleteAllLists.OnRequestFinished, \"" + body + "\"");
    }
  }
  // A failure waits for RetryIfNeeded. After a good reply, again_ means that DeleteAllLists was
  // called meanwhile, so the repeat goes out at once.
  if (!good)
    again_ = true;
  else if (again_)
    Send();
  ForgetEarlierLogin();
}
