// The load and unload entry points of libvelqor_alerts. They only hand over to the module
// table; everything else waits for them.
#include "library/ModuleTable.h"

namespace {

__attribute__((constructor)) void LibraryLoaded() {
  try {
    StartLibraryAtLoad();
  } catch (...) {
  }
}

__attribute__((destructor)) void LibraryUnloaded() {
  try {
    UnloadLibrary();
  } catch (...) {
  }
}

}  // namespace
