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
#include <string>
#include <vector>

#include "alert_data/DeleteAllLists.h"
#include "alert_data/ListController.h"

class QTimer;

// The controller of list `id`, made and registered on first use. An id of 0 or below
// fails an assertion. Null before StartSymbolLists and after StopSymbolLists.
TListController* GetListController(int32_t id);
// Controllers in registry order: by the decimal text of the id, compared as text (so list
// 10 comes before list 2).
std::vector<TListController*> ListControllers();
// Drops the edits and cancels the requests of every controller.
void CancelAllListUpdates();

// Cancels the request unless it is 0, and sets it to 0.
void CancelServerRequest(int32_t& requestId);
// Counts the logins: a user switch is a reset of the connection object. Edits and a due
// delete-all belong to the login they were made under.
int64_t CurrentLogin();

// Called with a list's id after its symbols were read from a reply; unset at load.
extern std::function<void(int32_t id)> ListSymbolsCallback;

// The 1000 ms tick: a due delete-all first, then every controller in registry order.
void ListTimerTick();
// The list timer (tests stop it and call ListTimerTick themselves); null when stopped.
QTimer* ListTimer();

// Module start-up and shut-down.
void StartSymbolLists();
void StopSymbolLists();
