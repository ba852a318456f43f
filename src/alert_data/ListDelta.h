#pragma once
// The edits of one symbol list that the server has not confirmed yet, and the
// "update_list" request that carries them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alert_data/SymbolSet.h"
#include "server_connection/MessageToServer.h"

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
