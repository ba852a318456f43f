#pragma once
// libvelqor_alerts loaded the way any host loads it: dlopen, then every export the hosts
// here use resolved by name against the types of include/velqor_alerts.h.
//
// Load on the GUI thread after the QApplication exists, so the library starts at load and
// finds the host's widgets. Unload only after every window was released.
#include <string>

#include "velqor_alerts.h"

class TAlertsLibrary {
public:
  TAlertsLibrary() = default;
  ~TAlertsLibrary();
  TAlertsLibrary(const TAlertsLibrary&) = delete;
  TAlertsLibrary& operator=(const TAlertsLibrary&) = delete;

  // Loads the library at `path` and resolves every export below. False with Error() set
  // when the file cannot be loaded or an export is missing; nothing stays loaded then.
  bool Load(const std::string& path);
  // dlclose; the library shuts down. Safe to call when nothing is loaded.
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  // Resolved exports; all set once Load returned true.
  decltype(&VQ_CreateAlertWindow) CreateAlertWindow = nullptr;
  decltype(&VQ_CreateStatusWindow) CreateStatusWindow = nullptr;
  decltype(&VQ_ReleaseWindow) ReleaseWindow = nullptr;
  decltype(&VQ_SetWindowPosition) SetWindowPosition = nullptr;
  decltype(&VQ_GetWindowName) GetWindowName = nullptr;
  decltype(&VQ_AddCustomMenuItem) AddCustomMenuItem = nullptr;
  decltype(&VQ_SetCustomMenuCallback) SetCustomMenuCallback = nullptr;
  decltype(&VQ_SetEachAlertCallback) SetEachAlertCallback = nullptr;
  decltype(&VQ_GetCallbackWindow) GetCallbackWindow = nullptr;
  decltype(&VQ_GetCallbackMenuCaption) GetCallbackMenuCaption = nullptr;
  decltype(&VQ_GetCallbackMenuId) GetCallbackMenuId = nullptr;
  decltype(&VQ_GetCallbackAlertSymbol) GetCallbackAlertSymbol = nullptr;
  decltype(&VQ_GetCallbackAlertType) GetCallbackAlertType = nullptr;
  decltype(&VQ_GetCallbackAlertDescription) GetCallbackAlertDescription = nullptr;
  decltype(&VQ_SetUsernameAndPassword) SetUsernameAndPassword = nullptr;
  decltype(&VQ_SetTcpIpServerAddress) SetTcpIpServerAddress = nullptr;

private:
  bool ResolveAll();
  template <typename Function>
  bool Resolve(Function& slot, const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// The library next to the host's build, or empty when the build knew none.
std::string BuiltLibraryPath();
