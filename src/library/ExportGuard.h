#pragma once
// What every export body shares: it runs only on the library's thread and while the
// library runs, nothing escapes into the host, and a null text from the host reads as
// empty. Each export passes its own name (__func__), which a call from a wrong thread
// reports.
#include <string>

#include "library/LibraryThread.h"
#include "library/ModuleTable.h"

// Whether the export `exportName` may do its work now: called on the library's thread
// (else reported once) and the library runs, started by this call when it had not yet.
inline bool ExportMayRun(const char* exportName) {
  return CalledOnLibraryThread(exportName) && EnsureLibraryStarted();
}

// Runs an export's work when it may run; `fallback` when not or when the work fails.
template <typename Result, typename Work>
Result Guarded(const char* exportName, Result fallback, Work&& work) {
  try {
    if (!ExportMayRun(exportName)) return fallback;
    return work();
  } catch (...) {
    return fallback;
  }
}

template <typename Work>
void Guarded(const char* exportName, Work&& work) {
  try {
    if (ExportMayRun(exportName)) work();
  } catch (...) {
  }
}

inline std::string HostText(const char* text) { return text ? std::string(text) : std::string(); }
