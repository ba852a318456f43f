#pragma once
// The library's modules in the one fixed order in which they start (server connection
// first, library interface last) and, reversed, stop; and the life of the library as a
// whole: started once, when it is loaded into a process that has a QCoreApplication or
// else by the first export, and shut down once, when the host's application object goes
// away or the library is unloaded, whichever comes first.
//
// Nothing here runs from a static constructor: the load and unload entry points call
// StartLibraryAtLoad and UnloadLibrary, and every export calls EnsureLibraryStarted.
#include <functional>
#include <span>

struct TModuleEntry {
  const char* Name;
  void (*Start)();  // null: the module has no start-up work
  void (*Stop)();   // null: the module has no shut-down work
};

// Every module with start-up or shut-down work, in start-up order.
std::span<const TModuleEntry> ModuleTable();

// Runs every Start in table order, or every Stop in reverse order. `observer`, when set,
// hears the module's name just before each step runs.
using TModuleObserver = std::function<void(const char* name)>;
void StartModules(const TModuleObserver& observer = {});
void StopModules(const TModuleObserver& observer = {});

enum class TLibraryState { NotStarted, Running, ShutDown };
TLibraryState LibraryState();

// The load entry: starts the library when a QCoreApplication exists and this is its
// thread, else leaves it to the first export on the library's thread.
void StartLibraryAtLoad();
// Every export's first step: starts the library when it has not started yet, creating a
// QApplication when the process has none. True while the library runs; false after its
// shut-down (the export then does nothing) or when the start failed.
bool EnsureLibraryStarted();
// Frees the windows still open, stops the modules and frees what they left for a later
// turn. Runs once; later calls do nothing.
void ShutDownLibrary();
// The unload entry: shuts down when that has not happened, withdraws the hook on the
// host's application object and frees the QApplication that the library made itself.
void UnloadLibrary();

// The process is exiting: static objects of every module may be gone already, so the
// shut-down does nothing from now on (the process takes everything with it).
void NoteProcessExiting();

// Tests that link the modules into one program: lets the library start again after a
// shut-down.
void AllowLibraryRestart();
