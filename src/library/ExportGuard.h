#pragma once
// What every export body shares: it runs only while the library runs, nothing escapes
// into the host, and a null text from the host reads as empty.
#include <string>

#include "library/ModuleTable.h"

// Runs an export's work when the library runs; `fallback` when it does not or fails.
template <typename Result, typename Work>
Result Guarded(Result fallback, Work&& work) {
  try {
    if (!EnsureLibraryStarted()) return fallback;
    return work();
  } catch (...) {
    return fallback;
  }
}

template <typename Work>
void Guarded(Work&& work) {
  try {
    if (EnsureLibraryStarted()) work();
  } catch (...) {
  }
}

inline std::string HostText(const char* text) { return text ? std::string(text) : std::string(); }
