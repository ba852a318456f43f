/*
 * Opens the library and looks up each export by name in one macro pass, all or nothing: a single
 * missing name unloads it again and leaves the table zeroed.
 */
#include "AlertsLibrary.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

void* LoadAlertsLibrary(const char* path, TLibraryExports* exports, char* error) {
  memset(exports, 0, sizeof *exports);
  error[0] = '\0';
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    /* Kept in a variable because dlerror clears its state, so a second call would return null. */
    const char* reason = dlerror();
    snprintf(error, VQ_LOAD_ERROR_SIZE, "cannot load %s: %s", path, reason ? reason : "unknown error");
    return NULL;
  }
  const char* missing = NULL;
/* Only the first missing name is kept; it is a literal of this program, so it doesn't depend on
   the library staying loaded. */
#define VQ_RESOLVE(name)                                                  \
  exports->name = (__typeof__(exports->name))dlsym(handle, "VQ_" #name); \
  if (!exports->name && !missing) missing = "VQ_" #name;
  VQ_LIBRARY_EXPORTS(VQ_RESOLVE)
#undef VQ_RESOLVE
  if (!missing) return handle;
  snprintf(error, VQ_LOAD_ERROR_SIZE, "the library does not export %s", missing);
  UnloadAlertsLibrary(handle, exports);
  return NULL;
}

void* LoadAlertsLibraryOrReport(const char* path, TLibraryExports* exports) {
  char error[VQ_LOAD_ERROR_SIZE];
  void* handle = LoadAlertsLibrary(path, exports, error);
  if (!handle) fprintf(stderr, "%s\n", error);
  return handle;
}

void UnloadAlertsLibrary(void* handle, TLibraryExports* exports) {
  if (handle) dlclose(handle);
  memset(exports, 0, sizeof *exports);
}
