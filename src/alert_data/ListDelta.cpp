/*
 * Records edits to a symbol list, folds newer edits into older unconfirmed ones and writes the
 * result as a request. The mode decides what a removal must record and which fields are sent.
 */
#include "alert_data/ListDelta.h"

void TListDelta::Add(const std::string& symbol) {
  Deletes.Remove(symbol);
  Adds.Add(symbol);
  if (Mode == ldmDelete) Mode = ldmReplace;
}

void TListDelta::Remove(const std::string& symbol) {
  Adds.Remove(symbol);
  // The server may already hold the symbol, so an incremental removal is recorded even if the
  // symbol was only in Adds. In the other modes Adds is the whole list, and leaving it out is
  // enough.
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
    // The wish for the symbols outlives the superseded edits.
    pending->RequestList = pending->RequestList || inFlight->RequestList;
    inFlight = std::move(pending);
    return;
  }
  inFlight->RequestList = inFlight->RequestList || pending->RequestList;
  // Replaying {add C, delete A} on a replacement by {A, B} gives a replacement by {B, C} with
  // Deletes still empty.
  for (const std::string& symbol : pending->Adds.Items()) inFlight->Add(symbol);
  for (const std::string& symbol : pending->Deletes.Items()) inFlight->Remove(symbol);
  pending.reset();
}

TMessageToServer MakeUpdateListRequest(int32_t id, const std::string& name, const TListDelta& delta) {
  TMessageToServer request{{"id", std::to_string(id)}, {"name", name}};
  // A deletion sends no symbols and does not ask for any back, whatever RequestList says.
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
