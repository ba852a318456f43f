/*
 * Opens the alert library at run time and binds its exports by name to the function pointers that
 * hosts call through. Load drops any earlier library, opens the new one and hands over to
 * ResolveAll; a missing export closes it again. The handle doubles as the loaded flag, and the
 * error text outlives a failed load so that the host can print it.
 */
#include "AlertsLibrary.h"

#include <dlfcn.h>

TAlertsLibrary::~TAlertsLibrary() { Unload(); }

bool TAlertsLibrary::Load(const std::string& path) {
  Unload();
  error_.clear();
  // RTLD_NOW makes an unresolved symbol fail here and not at some later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    error_ = "cannot load " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  if (ResolveAll()) return true;
  // Unload leaves error_ alone, so the name of the missing export is still there for the caller.
  Unload();
  return false;
}

// The function pointers keep their old values after dlclose and must not be called; Loaded() is
// the test to use, not a pointer.
void TAlertsLibrary::Unload() {
  if (!handle_) return;
  dlclose(handle_);
  handle_ = nullptr;
}

template <typename Function>
bool TAlertsLibrary::Resolve(Function& slot, const char* name) {
  slot = reinterpret_cast<Function>(dlsym(handle_, name));
  // Only the first missing name is kept, which relies on Load having cleared error_.
  if (!slot && error_.empty()) error_ = std::string("the library does not export ") + name;
  return slot != nullptr;
}

bool TAlertsLibrary::ResolveAll() {
  bool ok = true;
  ok &= Resolve(CreateAlertWindow, "VQ_CreateAlertWindow");
  ok &= Resolve(CreateStatusWindow, "VQ_CreateStatusWindow");
  ok &= Resolve(ReleaseWindow, "VQ_ReleaseWindow");
  ok &= Resolve(SetWindowPosition, "VQ_SetWindowPosition");
  ok &= Resolve(GetWindowName, "VQ_GetWindowName");
  ok &= Resolve(AddCustomMenuItem, "VQ_AddCustomMenuItem");
  ok &= Resolve(SetCustomMenuCallback, "VQ_SetCustomMenuCallback");
  ok &= Resolve(SetEachAlertCallback, "VQ_SetEachAlertCallback");
  ok &= Resolve(GetCallbackWindow, "VQ_GetCallbackWindow");
  ok &= Resolve(GetCallbackMenuCaption, "VQ_GetCallbackMenuCaption");
  ok &= Resolve(GetCallbackMenuId, "VQ_GetCallbackMenuId");
  ok &= Resolve(GetCallbackAlertSymbol, "VQ_GetCallbackAlertSymbol");
  ok &= Resolve(GetCallbackAlertType, "VQ_GetCallbackAlertType");
  ok &= Resolve(GetCallbackAlertDescription, "VQ_GetCallbackAlertDescription");
  ok &= Resolve(SetUsernameAndPassword, "VQ_SetUsernameAndPassword");
  ok &= Resolve(SetTcpIpServerAddress, "VQ_SetTcpIpServerAddress");
  return ok;
}

std::string BuiltLibraryPath() {
#ifdef VQ_BUILT_LIBRARY_PATH
  return VQ_BUILT_LIBRARY_PATH;
#else
  return {};
#endif
}
