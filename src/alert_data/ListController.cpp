/*
 * Collects the edits of one symbol list and sends them to the server one update at a time. Edits
 * gather in pending_; SendUpdate folds them into inFlight_, which is kept until a reply has been
 * read, so a failed update goes out again together with newer edits. Edits, ticks and replies all
 * end in SendIfReady, which holds back while a request is outstanding, a retry wait runs or all
 * lists are being deleted. Both deltas belong to the login in resetCount_ and are dropped once
 * another is current.
 */
#include "alert_data/ListController.h"

#include <algorithm>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/DeleteAllLists.h"
#include "alert_data/SymbolLists.h"
#include "alert_data/XmlNode.h"
#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Ticks a failed update waits before it is sent again.
constexpr int32_t kRetryTicks = 2;

std::string TrimmedUpper(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  std::string result = text.substr(first, last - first);
  std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
  return result;
}

}  // namespace

TListController::TListController(int32_t id) : Id(id) {}

TListController::~TListController() { CancelServerRequest(requestId_); }

TListDelta& TListController::EnsurePending() {
  // Comes first so that a new edit is not added to a delta left from an earlier login.
  ForgetEarlierLogin();
  resetCount_ = CurrentLogin();
  if (!pending_) pending_ = std::make_unique<TListDelta>();
  return *pending_;
}

// requestId_ is not touched: a request still outstanding goes on blocking new updates until it
// finishes.
void TListController::ForgetEarlierLogin() {
  if (resetCount_ == CurrentLogin()) return;
  pending_.reset();
  inFlight_.reset();
  countdown_ = 0;
  resetCount_ = CurrentLogin();
}

void TListController::AddSymbol(const std::string& symbol) {
  EnsurePending().Add(symbol);
  SendIfReady();
}

void TListController::RemoveSymbol(const std::string& symbol) {
  EnsurePending().Remove(symbol);
  SendIfReady();
}

void TListController::SetSymbols(const std::vector<std::string>& symbols) {
  EnsurePending().SetAll(symbols);
  SendIfReady();
}

void TListController::DeleteList() {
  EnsurePending().DeleteList();
  SendIfReady();
}

void TListController::SendIfReady() {
  ForgetEarlierLogin();
  const TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance();
  // The deltas stay as they are, and a later tick tries again.
  if (deleteAll && deleteAll->Busy()) return;
  if (requestId_ != 0 || countdown_ != 0) return;
  if (pending_ || inFlight_) SendUpdate();
}

void TListController::SendUpdate() {
  VQ_ASSERT(requestId_ == 0);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  // Without a user name the edits are dropped, not kept for a later login.
  if (!connection || !connection->HaveUsername()) {
    inFlight_.reset();
    pending_.reset();
    return;
  }
  // On a plain retry pending_ is null and inFlight_ is sent again unchanged.
  MergeListDelta(pending_, inFlight_);
  VQ_ASSERT(inFlight_);
  // The controller outlives its request: its destructor cancels it.
  requestId_ = connection->SendRequest(MakeUpdateListRequest(Id, Name, *inFlight_),
                                       [this](bool success, const std::string& body, const TMessageToServer&) {
                                         OnRequestFinished(success, body);
                                       });
}

void TListController::ReadSymbols(const std::string& body) {
  // Parsed even when no symbols were asked for, so a body that is not XML makes the update count
  // as failed.
  const IXmlNodePtr root = ParseXml(body);
  if (!inFlight_ || !inFlight_->RequestList) return;
  // A reply without SYMBOLS leaves an empty set that still counts as valid.
  symbols_.Clear();
  if (const IXmlNodePtr list = FindXmlNode(root, {0, "SYMBOLS"})) {
    for (int i = 0; i < list->GetChildCount(); ++i) {
      const std::string symbol = TrimmedUpper(GetXmlAttribute(list->GetChild(i), {}, "NAME", ""));
      if (!symbol.empty()) symbols_.Add(symbol);
    }
  }
  symbolsValid_ = true;
}

void TListController::OnRequestFinished(bool success, const std::string& body) {
  // The update may have changed the list, so the known symbols are stale until ReadSymbols stores
  // a list that was asked for.
  symbolsValid_ = false;
  requestId_ = 0;
  bool good = false;
  if (success) {
    try {
      ReadSymbols(body);
      good = true;
    } catch (const std::exception& e) {
      ReportException(e, "SymbolLists, TListController.OnRequestFinished, \"" + body + "\"");
    }
  }
  if (good) {
    // Noted before inFlight_ is dropped, since the callback runs only afterwards and then finds no
    // confirmed edits still held.
    const bool listRequested = inFlight_ && inFlight_->RequestList;
    inFlight_.reset();
    if (listRequested && ListSymbolsCallback) ListSymbolsCallback(Id);
  } else {
    countdown_ = kRetryTicks;
  }
  // A reset fails the request it cut off: its edits go with the old login.
  SendIfReady();
}

void TListController::OnTimer() {
  ForgetEarlierLogin();
  // After a failure the wait is 2: the first tick makes it 1, the second makes it 0 and sends in
  // the same call.
  if (requestId_ == 0 && countdown_ > 0) --countdown_;
  SendIfReady();
}

void TListController::CancelUpdates() {
  pending_.reset();
  inFlight_.reset();
  CancelServerRequest(requestId_);
}
