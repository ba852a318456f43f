#pragma once
// The library as a host sees it: loaded with dlopen, every function the run uses resolved
// by name from the C interface.
#include <string>

#include "velqor_alerts.h"

struct TLibraryApi {
  decltype(&VQ_CreateAlertWindow) CreateAlertWindow = nullptr;
  decltype(&VQ_CreateStatusWindow) CreateStatusWindow = nullptr;
  decltype(&VQ_ReleaseWindow) ReleaseWindow = nullptr;
  decltype(&VQ_SetWindowPosition) SetWindowPosition = nullptr;
  decltype(&VQ_GetDataConfig) GetDataConfig = nullptr;
  decltype(&VQ_SetDataConfig) SetDataConfig = nullptr;
  decltype(&VQ_SetWindowConfig) SetWindowConfig = nullptr;
  decltype(&VQ_SetEachAlertCallback) SetEachAlertCallback = nullptr;
  decltype(&VQ_GetCallbackWindow) GetCallbackWindow = nullptr;
  decltype(&VQ_GetCallbackAlertSymbol) GetCallbackAlertSymbol = nullptr;
  decltype(&VQ_GetCallbackAlertDescription) GetCallbackAlertDescription = nullptr;
  decltype(&VQ_SetUsernameAndPassword) SetUsernameAndPassword = nullptr;
  decltype(&VQ_SetTcpIpServerAddress) SetTcpIpServerAddress = nullptr;
  decltype(&VQ_SetSocksProxyInformation) SetSocksProxyInformation = nullptr;
};

// Owns one dlopen handle of the library.
class TLoadedLibrary {
public:
  TLoadedLibrary() = default;
  // dlclose: the library shuts down when this is the last handle.
  ~TLoadedLibrary();
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;

  // Loads `path` and resolves every function of TLibraryApi. False, with Error() set and
  // nothing kept loaded, when the file does not load or a function is missing.
  bool Load(const std::string& path);
  void Unload();
  const TLibraryApi& Api() const { return api_; }
  const std::string& Error() const { return error_; }

private:
  void* handle_ = nullptr;
  TLibraryApi api_;
  std::string error_;
};
