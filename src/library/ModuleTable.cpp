#include "library/ModuleTable.h"

#include <cstdlib>

#include <QApplication>
#include <QCoreApplication>

#include "alert_data/AlertIcons.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/GenericNetRequest.h"
#include "alert_data/HttpQueue.h"
#include "alert_data/ListMaster.h"
#include "alert_data/LocalTime.h"
#include "alert_data/SymbolLists.h"
#include "alert_windows/FormattingSets.h"
#include "alert_windows/MiscDefaults.h"
#include "alert_windows/StatusFrames.h"
#include "library/LibraryThread.h"
#include "library/OwnApplication.h"
#include "library/SettingsExports.h"
#include "library/UpdateLists.h"
#include "library/WindowExports.h"
#include "platform/P64.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Qt's sockets need no socket library to be loaded first.
void StartSocketServerConnections() {}
void StopSimpleHttpRequest() { FreeHttpQueue(); }
void StartGenericNetRequest() { TGenericNetRequest::SetTimerRunning(true); }
void StopGenericNetRequest() { TGenericNetRequest::FreeRequestList(); }
void StartGetAlertData() {
  InitTimeZoneBias();
  AllowNewAllAlertsConnection();
}
void StopAlertGrids() { StopFormattingSets(); }

// Start-up order; shut-down runs it backwards. The debug window goes last of all, since
// every module's shut-down may still report to it.
constexpr TModuleEntry kModules[] = {
    {"MiscDebugWindows", nullptr, FreeSharedDebugWindow},
    {"SocketServerConnections", StartSocketServerConnections, nullptr},
    {"TalkWithServer", nullptr, TTalkWithServer::FreeReleasedSessions},
    {"P64", BuildP64Alphabet, nullptr},
    {"SimpleHttpRequest", nullptr, StopSimpleHttpRequest},
    {"GenericNetRequest", StartGenericNetRequest, StopGenericNetRequest},
    {"AlertIcons", StartAlertIcons, StopAlertIcons},
    {"GetAlertData", StartGetAlertData, FreeAllAlertsConnection},
    {"SymbolLists", StartSymbolLists, StopSymbolLists},
    {"MiscDefaults", StartMiscDefaults, StopMiscDefaults},
    {"AlertGrids", nullptr, StopAlertGrids},
    {"ListOfListsUnit", nullptr, StopListOfListsUnit},
    {"StatusFrames", StartStatusFrames, StopStatusFrames},
    {"UpdateLists", nullptr, StopUpdateLists},
    {"WindowControl", StartWindowControl, StopWindowControl},
};

TLibraryState gState = TLibraryState::NotStarted;
// A plain pointer, freed by UnloadLibrary: a static object's destructor would destroy the
// application at process exit, after the modules' static objects have gone.
QApplication* gOwnApplication = nullptr;
bool gPostRoutineAdded = false;
bool gProcessExiting = false;

void HostApplicationGone() {
  gPostRoutineAdded = false;
  ShutDownLibrary();
}

// Registered once the library starts, so that at process exit it runs before the
// library's unload entry (and before the static objects made since are destroyed), while
// at dlclose it runs only after the unload entry.
void ProcessExiting() { NoteProcessExiting(); }

void StartLibrary() {
  static bool exitHandlerAdded = false;
  if (!exitHandlerAdded) exitHandlerAdded = std::atexit(ProcessExiting) == 0;
  gState = TLibraryState::Running;
  StartModules();
  qAddPostRoutine(HostApplicationGone);
  gPostRoutineAdded = true;
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->SetHelpEnabled(true);
  // The vendor id was empty, so this restarts the connection object: the first turn of
  // the event loop opens a session, without a login while no user name is set.
  ApplyVendorId(nullptr);
}

void FreeDeferredDeletes() {
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

std::span<const TModuleEntry> ModuleTable() { return kModules; }

void StartModules(const TModuleObserver& observer) {
  for (const TModuleEntry& entry : kModules) {
    if (!entry.Start) continue;
    if (observer) observer(entry.Name);
    entry.Start();
  }
}

void StopModules(const TModuleObserver& observer) {
  for (auto it = std::rbegin(kModules); it != std::rend(kModules); ++it) {
    if (!it->Stop) continue;
    if (observer) observer(it->Name);
    try {
      it->Stop();
    } catch (...) {
      // A module that fails to stop must not keep the others from stopping.
    }
  }
}

TLibraryState LibraryState() { return gState; }

void StartLibraryAtLoad() {
  // Loaded on another thread than the application's: the first export on that one starts it.
  if (gState == TLibraryState::NotStarted && QCoreApplication::instance() && OnLibraryThread()) StartLibrary();
}

bool EnsureLibraryStarted() {
  if (gState == TLibraryState::NotStarted) {
    if (!QCoreApplication::instance()) gOwnApplication = CreateOwnApplication();
    StartLibrary();
  }
  return gState == TLibraryState::Running;
}

void ShutDownLibrary() {
  const bool running = gState == TLibraryState::Running;
  gState = TLibraryState::ShutDown;
  if (!running || gProcessExiting) return;
  StopModules();
  FreeDeferredDeletes();
}

void UnloadLibrary() {
  if (gProcessExiting) return;
  if (gPostRoutineAdded) {
    qRemovePostRoutine(HostApplicationGone);
    gPostRoutineAdded = false;
  }
  ShutDownLibrary();
  delete gOwnApplication;
  gOwnApplication = nullptr;
}

void NoteProcessExiting() { gProcessExiting = true; }

void AllowLibraryRestart() {
  if (gPostRoutineAdded) {
    qRemovePostRoutine(HostApplicationGone);
    gPostRoutineAdded = false;
  }
  gState = TLibraryState::NotStarted;
}
