/*
 * Opens the library at run time and fills a table of function pointers from its exported names.
 * Load drops what was loaded before, opens the new file and looks up each name; if one is absent
 * it unloads again, so the table is either complete or empty.
 */
#include "LibraryApi.h"

#include <dlfcn.h>

namespace {

// The slot's own type gives the cast its target. A name that is not found is added to the list,
// separated by commas.
template <typename TFunction>
bool Resolve(void* handle, const char* name, TFunction& slot, std::string& missing) {
  slot = reinterpret_cast<TFunction>(dlsym(handle, name));
  if (!slot) missing += std::string(missing.empty() ? "" : ", ") + name;
  return slot != nullptr;
}

}  // namespace

TLoadedLibrary::~TLoadedLibrary() { Unload(); }

bool TLoadedLibrary::Load(const std::string& path) {
  Unload();
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Reading dlerror also clears it, so its result is held and not asked for twice.
    const char* text = dlerror();
    error_ = text ? text : "dlopen failed";
    return false;
  }
  std::string missing;
  // The results are ignored so that one error can name every missing function.
  Resolve(handle_, "VQ_CreateAlertWindow", api_.CreateAlertWindow, missing);
  Resolve(handle_, "VQ_CreateStatusWindow", api_.CreateStatusWindow, missing);
  Resolve(handle_, "VQ_ReleaseWindow", api_.ReleaseWindow, missing);
  Resolve(handle_, "VQ_SetWindowPosition", api_.SetWindowPosition, missing);
  Resolve(handle_, "VQ_GetDataConfig", api_.GetDataConfig, missing);
  Resolve(handle_, "VQ_SetDataConfig", api_.SetDataConfig, missing);
  Resolve(handle_, "VQ_SetWindowConfig", api_.SetWindowConfig, missing);
  Resolve(handle_, "VQ_SetEachAlertCallback", api_.SetEachAlertCallback, missing);
  Resolve(handle_, "VQ_GetCallbackWindow", api_.GetCallbackWindow, missing);
  Resolve(handle_, "VQ_GetCallbackAlertSymbol", api_.GetCallbackAlertSymbol, missing);
  Resolve(handle_, "VQ_GetCallbackAlertDescription", api_.GetCallbackAlertDescription, missing);
  Resolve(handle_, "VQ_SetUsernameAndPassword", api_.SetUsernameAndPassword, missing);
  Resolve(handle_, "VQ_SetTcpIpServerAddress", api_.SetTcpIpServerAddress, missing);
  Resolve(handle_, "VQ_SetSocksProxyInformation", api_.SetSocksProxyInformation, missing);
  if (missing.empty()) return true;
  error_ = "missing exports: " + missing;
  Unload();
  return false;
}

void TLoadedLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  // The pointers lead into the closed library, so they are cleared with the handle; a second
  // Unload then does nothing. The error text is left alone, which lets Load set it before
  // unloading.
  api_ = {};
}
