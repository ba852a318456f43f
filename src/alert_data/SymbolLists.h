#pragma once
// The user's symbol lists on the alert server, kept up to date by merged deltas.
//
// Each list, known by a positive id, has one TListController. It collects the host's edits
// in a pending TListDelta, keeps at most one "update_list" in flight, folds edits made
// meanwhile into the next request and sends a failed request again on the second tick of
// the 1000 ms list timer after the failure. The single TDeleteAllLists sends
// "delete_all_lists"; it first drops every list's edits, and while it is outstanding or
// due again no list update leaves.
//
// Edits, their retries and a due delete-all belong to the login (the connection object's
// reset count) under which they were made: after a reset they are dropped, never sent
// under the next user's login.
//
// Everything runs on the thread of the QApplication. Module start-up (StartSymbolLists)
// makes the registry, the delete-all object and the timer; shut-down (StopSymbolLists)
// frees them, and every object that waits for a reply cancels its request.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server_connection/MessageToServer.h"

class QTimer;

// A sorted set of symbols that compares without regard to letter case (ASCII) and ignores
// duplicates: adding a symbol already present, in any case, changes nothing. Iteration
// follows the sort order, which is the order in which symbols are sent.
class TSymbolSet {
public:
  void Add(const std::string& symbol);
  void Remove(const std::string& symbol);
  bool Contains(const std::string& symbol) const;
  void Clear() { items_.clear(); }
  bool Empty() const { return items_.empty(); }
  size_t Size() const { return items_.size(); }
  const std::vector<std::string>& Items() const { return items_; }

private:
  std::vector<std::string> items_;
};

// Every symbol of the set in its order, each followed by one line feed (the last too).
std::string JoinSymbols(const TSymbolSet& symbols);

enum TListDeltaMode : uint8_t {
  ldmIncremental = 0,  // add Adds, remove Deletes
  ldmReplace = 1,      // the list becomes exactly Adds
  ldmDelete = 2,       // the list is deleted
};

// Changes to one list that the server has not confirmed yet. Invariants: no symbol is in
// both sets; in ldmReplace and ldmDelete Deletes is empty; in ldmDelete Adds is too.
struct TListDelta {
  TSymbolSet Adds;
  TSymbolSet Deletes;
  TListDeltaMode Mode = ldmIncremental;
  bool RequestList = false;  // ask the server to send the list's symbols back

  // Adds the symbol; a deleted list is recreated with it (ldmDelete becomes ldmReplace).
  void Add(const std::string& symbol);
  // Removes the symbol; after a replacement or deletion the list is recreated without it.
  void Remove(const std::string& symbol);
  // The list becomes exactly `symbols` (duplicates dropped).
  void SetAll(const std::vector<std::string>& symbols);
  void DeleteList();
};

// Folds `pending` into `inFlight` and always leaves `pending` null. A replacing or
// deleting `pending` supersedes `inFlight`; an incremental one is replayed on it.
void MergeListDelta(std::unique_ptr<TListDelta>& pending, std::unique_ptr<TListDelta>& inFlight);

// The "update_list" request that carries `delta` for list `id` named `name`.
TMessageToServer MakeUpdateListRequest(int32_t id, const std::string& name, const TListDelta& delta);

class TListController {
public:
  explicit TListController(int32_t id);
  // Cancels the outstanding request.
  ~TListController();
  TListController(const TListController&) = delete;
  TListController& operator=(const TListController&) = delete;

  const int32_t Id;
  std::string Name;  // sent with every update; written by the export layer

  // Each edit goes into the pending delta and is sent when nothing else blocks it.
  // Symbols come trimmed and upper-cased from the export layer.
  void AddSymbol(const std::string& symbol);
  void RemoveSymbol(const std::string& symbol);
  void SetSymbols(const std::vector<std::string>& symbols);
  void DeleteList();

  // One tick of the list timer: counts a failed update's wait down, then sends if ready.
  void OnTimer();
  // Drops both deltas and cancels the outstanding request; Countdown, Name and Symbols
  // keep their values.
  void CancelUpdates();

  const TListDelta* Pending() const { return pending_.get(); }
  const TListDelta* InFlight() const { return inFlight_.get(); }
  int32_t RequestId() const { return requestId_; }
  int32_t Countdown() const { return countdown_; }
  // The symbols the server reported after a request that asked for them.
  const TSymbolSet& Symbols() const { return symbols_; }
  bool SymbolsValid() const { return symbolsValid_; }

private:
  friend struct TListControllerTestAccess;

  TListDelta& EnsurePending();
  // Drops edits made under an earlier login.
  void ForgetEarlierLogin();
  void SendIfReady();
  void SendUpdate();
  void OnRequestFinished(bool success, const std::string& body);
  void ReadSymbols(const std::string& body);

  std::unique_ptr<TListDelta> pending_;
  std::unique_ptr<TListDelta> inFlight_;
  int32_t requestId_ = 0;
  int32_t countdown_ = 0;
  int64_t resetCount_ = 0;  // the login the deltas belong to
  TSymbolSet symbols_;
  bool symbolsValid_ = false;
};

// The controller of list `id`, made and registered on first use. An id of 0 or below
// fails an assertion. Null before StartSymbolLists and after StopSymbolLists.
TListController* GetListController(int32_t id);
// Controllers in registry order: by the decimal text of the id, compared as text (so list
// 10 comes before list 2).
std::vector<TListController*> ListControllers();
// Drops the edits and cancels the requests of every controller.
void CancelAllListUpdates();

// Called with a list's id after its symbols were read from a reply; unset at load.
extern std::function<void(int32_t id)> ListSymbolsCallback;

class TDeleteAllLists {
public:
  // The single object; null before StartSymbolLists and after StopSymbolLists.
  static TDeleteAllLists* GetInstance();

  TDeleteAllLists() = default;
  // Cancels the outstanding request.
  ~TDeleteAllLists();
  TDeleteAllLists(const TDeleteAllLists&) = delete;
  TDeleteAllLists& operator=(const TDeleteAllLists&) = delete;

  // Drops every list's edits, then sends "delete_all_lists" (once more after the
  // outstanding one when one is outstanding). Without a user name nothing is sent and
  // nothing stays due.
  void DeleteAllLists();
  // Each tick: sends a due request when none is outstanding.
  void RetryIfNeeded();
  // Outstanding, or due again under the current login.
  bool Busy() const;
  bool Outstanding() const { return outstanding_; }
  bool Again() const { return again_; }
  int32_t RequestId() const { return requestId_; }

private:
  void Send();
  void OnRequestFinished(bool success, const std::string& body);
  // A delete-all due again for an earlier login is not sent under the current one.
  void ForgetEarlierLogin();

  bool outstanding_ = false;
  bool again_ = false;
  int32_t requestId_ = 0;
  int64_t resetCount_ = 0;  // the login the request belongs to
};

// The 1000 ms tick: a due delete-all first, then every controller in registry order.
void ListTimerTick();
// The list timer (tests stop it and call ListTimerTick themselves); null when stopped.
QTimer* ListTimer();

// Module start-up and shut-down.
void StartSymbolLists();
void StopSymbolLists();
