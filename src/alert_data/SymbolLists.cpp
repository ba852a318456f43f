#include "alert_data/SymbolLists.h"

#include <algorithm>
#include <map>

#include <QTimer>

#include "alert_data/AllAlertsConnection.h"
#include "alert_data/XmlNode.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

std::function<void(int32_t id)> ListSymbolsCallback;

namespace {

constexpr int kListTimerMs = 1000;
// Ticks a failed update waits before it is sent again.
constexpr int32_t kRetryTicks = 2;

// Keyed by the decimal text of the id; digits compare the same with or without case.
using TListRegistry = std::map<std::string, std::unique_ptr<TListController>>;

// Made by StartSymbolLists and freed by StopSymbolLists in the module table's order; as
// plain pointers they run no destructor at process exit, after the QApplication is gone.
TListRegistry* gRegistry = nullptr;
TDeleteAllLists* gDeleteAll = nullptr;
QTimer* gTimer = nullptr;

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
  });
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return !LessIgnoringCase(a, b) && !LessIgnoringCase(b, a);
}

std::string TrimmedUpper(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  std::string result = text.substr(first, last - first);
  std::transform(result.begin(), result.end(), result.begin(), UpperAscii);
  return result;
}

void CancelServerRequest(int32_t& requestId) {
  if (requestId == 0) return;
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->CancelRequest(requestId);
  requestId = 0;
}

std::string Quoted(const std::string& body) { return "\"" + body + "\""; }

// Counts the logins: a user switch is a reset of the connection object.
int64_t CurrentLogin() {
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  return connection ? connection->ResetCount() : 0;
}

}  // namespace

// ---- TSymbolSet -----------------------------------------------------------------------------

void TSymbolSet::Add(const std::string& symbol) {
  const auto it = std::lower_bound(items_.begin(), items_.end(), symbol, LessIgnoringCase);
  if (it != items_.end() && EqualIgnoringCase(*it, symbol)) return;
  items_.insert(it, symbol);
}

void TSymbolSet::Remove(const std::string& symbol) {
  const auto it = std::lower_bound(items_.begin(), items_.end(), symbol, LessIgnoringCase);
  if (it != items_.end() && EqualIgnoringCase(*it, symbol)) items_.erase(it);
}

bool TSymbolSet::Contains(const std::string& symbol) const {
  return std::binary_search(items_.begin(), items_.end(), symbol, LessIgnoringCase);
}

std::string JoinSymbols(const TSymbolSet& symbols) {
  std::string result;
  size_t expected = 0;
  for (const std::string& symbol : symbols.Items()) {
    result += symbol;
    result += '\n';
    expected += symbol.size() + 1;
  }
  VQ_ASSERT(result.size() == expected);
  return result;
}

// ---- TListDelta -----------------------------------------------------------------------------

void TListDelta::Add(const std::string& symbol) {
  Deletes.Remove(symbol);
  Adds.Add(symbol);
  if (Mode == ldmDelete) Mode = ldmReplace;
}

void TListDelta::Remove(const std::string& symbol) {
  Adds.Remove(symbol);
  if (Mode == ldmIncremental)
    Deletes.Add(symbol);
  else
    Mode = ldmReplace;
}

void TListDelta::SetAll(const std::vector<std::string>& symbols) {
  Mode = ldmReplace;
  Deletes.Clear();
  Adds.Clear();
  for (const std::string& symbol : symbols) Adds.Add(symbol);
}

void TListDelta::DeleteList() {
  Mode = ldmDelete;
  Adds.Clear();
  Deletes.Clear();
}

void MergeListDelta(std::unique_ptr<TListDelta>& pending, std::unique_ptr<TListDelta>& inFlight) {
  if (!pending) return;
  if (!inFlight) {
    inFlight = std::move(pending);
    return;
  }
  if (pending->Mode != ldmIncremental) {
    pending->RequestList = pending->RequestList || inFlight->RequestList;
    inFlight = std::move(pending);
    return;
  }
  inFlight->RequestList = inFlight->RequestList || pending->RequestList;
  for (const std::string& symbol : pending->Adds.Items()) inFlight->Add(symbol);
  for (const std::string& symbol : pending->Deletes.Items()) inFlight->Remove(symbol);
  pending.reset();
}

TMessageToServer MakeUpdateListRequest(int32_t id, const std::string& name, const TListDelta& delta) {
  TMessageToServer request{{"id", std::to_string(id)}, {"name", name}};
  if (delta.Mode == ldmDelete) {
    request.push_back({"delete_list", "1"});
  } else {
    if (delta.Mode == ldmReplace) request.push_back({"delete_all", "1"});
    if (!delta.Adds.Empty()) request.push_back({"add", JoinSymbols(delta.Adds)});
    if (!delta.Deletes.Empty()) request.push_back({"delete", JoinSymbols(delta.Deletes)});
    if (delta.RequestList) request.push_back({"request_list", "1"});
  }
  request.push_back({"command", "update_list"});
  return request;
}

// ---- TListController ------------------------------------------------------------------------

TListController::TListController(int32_t id) : Id(id) {}

TListController::~TListController() { CancelServerRequest(requestId_); }

TListDelta& TListController::EnsurePending() {
  ForgetEarlierLogin();
  resetCount_ = CurrentLogin();
  if (!pending_) pending_ = std::make_unique<TListDelta>();
  return *pending_;
}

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
  if (deleteAll && deleteAll->Busy()) return;
  if (requestId_ != 0 || countdown_ != 0) return;
  if (pending_ || inFlight_) SendUpdate();
}

void TListController::SendUpdate() {
  VQ_ASSERT(requestId_ == 0);
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection || !connection->HaveUsername()) {
    inFlight_.reset();
    pending_.reset();
    return;
  }
  MergeListDelta(pending_, inFlight_);
  VQ_ASSERT(inFlight_);
  // The controller outlives its request: its destructor cancels it.
  requestId_ = connection->SendRequest(MakeUpdateListRequest(Id, Name, *inFlight_),
                                       [this](bool success, const std::string& body, const TMessageToServer&) {
                                         OnRequestFinished(success, body);
                                       });
}

void TListController::ReadSymbols(const std::string& body) {
  const IXmlNodePtr root = ParseXml(body);
  if (!inFlight_ || !inFlight_->RequestList) return;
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
  symbolsValid_ = false;
  requestId_ = 0;
  bool good = false;
  if (success) {
    try {
      ReadSymbols(body);
      good = true;
    } catch (const std::exception& e) {
      ReportException(e, "SymbolLists, TListController.OnRequestFinished, " + Quoted(body));
    }
  }
  if (good) {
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
  if (requestId_ == 0 && countdown_ > 0) --countdown_;
  SendIfReady();
}

void TListController::CancelUpdates() {
  pending_.reset();
  inFlight_.reset();
  CancelServerRequest(requestId_);
}

// ---- registry ---------------------------------------------------------------------------------

TListController* GetListController(int32_t id) {
  VQ_ASSERT_MSG(id > 0, "List ID must be a positive number.");
  if (!gRegistry) return nullptr;
  std::unique_ptr<TListController>& slot = (*gRegistry)[std::to_string(id)];
  if (!slot) slot = std::make_unique<TListController>(id);
  return slot.get();
}

std::vector<TListController*> ListControllers() {
  std::vector<TListController*> controllers;
  if (gRegistry)
    for (const auto& entry : *gRegistry) controllers.push_back(entry.second.get());
  return controllers;
}

void CancelAllListUpdates() {
  for (TListController* controller : ListControllers()) controller->CancelUpdates();
}

// ---- TDeleteAllLists --------------------------------------------------------------------------

TDeleteAllLists* TDeleteAllLists::GetInstance() { return gDeleteAll; }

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
      ReportException(e, "SymbolLists, TDeleteAllLists.OnRequestFinished, " + Quoted(body));
    }
  }
  if (!good)
    again_ = true;
  else if (again_)
    Send();
  ForgetEarlierLogin();
}

// ---- timer and module -------------------------------------------------------------------------

void ListTimerTick() {
  if (gDeleteAll) gDeleteAll->RetryIfNeeded();
  for (TListController* controller : ListControllers()) controller->OnTimer();
}

QTimer* ListTimer() { return gTimer; }

void StartSymbolLists() {
  if (gRegistry) return;
  gDeleteAll = new TDeleteAllLists();
  gRegistry = new TListRegistry();
  gTimer = new QTimer();
  gTimer->setInterval(kListTimerMs);
  QObject::connect(gTimer, &QTimer::timeout, [] {
    try {
      ListTimerTick();
    } catch (const std::exception& e) {
      ReportException(e, "SymbolLists, ListTimerTick");
    }
  });
  gTimer->start();
}

void StopSymbolLists() {
  delete gTimer;
  gTimer = nullptr;
  TListRegistry* registry = gRegistry;
  gRegistry = nullptr;
  delete registry;
  TDeleteAllLists* deleteAll = gDeleteAll;
  gDeleteAll = nullptr;
  delete deleteAll;
  ListSymbolsCallback = nullptr;
}
