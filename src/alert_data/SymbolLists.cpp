/*
 * Keeps one registry of list controllers and one repeating timer, both created by StartSymbolLists
 * and freed by StopSymbolLists. Other code gets a controller by id, which registers it on first
 * request. Each timer tick lets the delete-all object retry and then calls every registered
 * controller. The helpers for cancelling requests and reading the login go through the shared
 * connection object and cope with its absence.
 */
#include "alert_data/SymbolLists.h"

#include <map>

#include <QTimer>

#include "alert_data/AllAlertsConnection.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

std::function<void(int32_t id)> ListSymbolsCallback;

namespace {

constexpr int kListTimerMs = 1000;

// Keyed by the decimal text of the id; digits compare the same with or without case.
using TListRegistry = std::map<std::string, std::unique_ptr<TListController>>;

// Made by StartSymbolLists and freed by StopSymbolLists in the module table's order; as
// plain pointers they run no destructor at process exit, after the QApplication is gone.
TListRegistry* gRegistry = nullptr;
QTimer* gTimer = nullptr;

}  // namespace

// The id becomes 0 even when there is no connection to cancel it on, so a second call does
// nothing.
void CancelServerRequest(int32_t& requestId) {
  if (requestId == 0) return;
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->CancelRequest(requestId);
  requestId = 0;
}

int64_t CurrentLogin() {
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  return connection ? connection->ResetCount() : 0;
}

TListController* GetListController(int32_t id) {
  VQ_ASSERT_MSG(id > 0, "List ID must be a positive number.");
  if (!gRegistry) return nullptr;
  // Indexing inserts an empty slot for an unknown id; the next line fills it, so later calls
  // return the same controller.
  std::unique_ptr<TListController>& slot = (*gRegistry)[std::to_string(id)];
  if (!slot) slot = std::make_unique<TListController>(id);
  return slot.get();
}

// Returns a snapshot, so a controller registered while a caller loops cannot disturb that loop; it
// is first visited on the next pass.
std::vector<TListController*> ListControllers() {
  std::vector<TListController*> controllers;
  if (gRegistry)
    for (const auto& entry : *gRegistry) controllers.push_back(entry.second.get());
  return controllers;
}

void CancelAllListUpdates() {
  for (TListController* controller : ListControllers()) controller->CancelUpdates();
}

void ListTimerTick() {
  if (TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance()) deleteAll->RetryIfNeeded();
  for (TListController* controller : ListControllers()) controller->OnTimer();
}

QTimer* ListTimer() { return gTimer; }

void StartSymbolLists() {
  if (gRegistry) return;
  TDeleteAllLists::MakeInstance();
  gRegistry = new TListRegistry();
  gTimer = new QTimer();
  gTimer->setInterval(kListTimerMs);
  QObject::connect(gTimer, &QTimer::timeout, [] {
    // An exception must not escape into Qt's event loop. One thrown by a controller ends this tick
    // for those after it, and the timer keeps running.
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
  // The global is cleared before the map is destroyed, so a controller's destructor that asks for
  // the registry finds null, not a map half torn down.
  TListRegistry* registry = gRegistry;
  gRegistry = nullptr;
  delete registry;
  TDeleteAllLists::FreeInstance();
  ListSymbolsCallback = nullptr;
}
