/* libvelqor_alerts loaded the way any host loads it: dlopen, then every export of
 * include/velqor_alerts.h resolved by name against the types the header declares.
 * Plain C, so that a host without C++ uses the same loader; C++ hosts use TAlertsLibrary.
 *
 * Load on the GUI thread after the host's QApplication exists, so the library starts at
 * load and finds the host's widgets. Unload only after every window was released. */
#ifndef VQ_HOST_SUPPORT_ALERTS_LIBRARY_H
#define VQ_HOST_SUPPORT_ALERTS_LIBRARY_H

#include <stddef.h>

#include "velqor_alerts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every export, named without its VQ_ prefix. */
#define VQ_LIBRARY_EXPORTS(X)                                                                    \
  X(CreateAlertWindow) X(CreateStatusWindow) X(ReleaseWindow) X(SetWindowPosition)               \
  X(GetDataConfig) X(GetWindowConfig) X(GetWindowName) X(SetDataConfig) X(SetWindowConfig)       \
  X(SimulateMenuClick) X(AddCustomMenuItem) X(SetCustomMenuCallback) X(SetAlertSelectedCallback) \
  X(SetEachAlertCallback) X(SetWindowNameCallback) X(GetCallbackWindow)                          \
  X(GetCallbackMenuCaption) X(GetCallbackMenuId) X(GetCallbackAlertSymbol)                       \
  X(GetCallbackAlertType) X(GetCallbackAlertTimeStamp) X(GetCallbackAlertDescription)            \
  X(GetCallbackAlertQuality) X(GetCallbackAlertRelVol) X(SetUsernameAndPassword) X(SetVendorID)  \
  X(SetTcpIpServerAddress) X(SetSocksProxyInformation) X(SetHttpProxyInformation) X(SetHelpURL) \
  X(SetReplacementSamplesURL) X(Reset) X(Connect) X(Disconnect) X(SetDebugInformation)           \
  X(SetListName) X(AddSymbolToList) X(DeleteSymbolFromList) X(DeleteList) X(DeleteAllLists)      \
  X(ClearTempList) X(AddToTempList) X(SendTempList) X(SetListOfListsCallback)                    \
  X(RequestListOfLists) X(ReadListOfLists)

/* The resolved exports: VQ_CreateAlertWindow is CreateAlertWindow, and so on. */
typedef struct TLibraryExports {
#define VQ_EXPORT_POINTER(name) __typeof__(&VQ_##name) name;
  VQ_LIBRARY_EXPORTS(VQ_EXPORT_POINTER)
#undef VQ_EXPORT_POINTER
} TLibraryExports;

/* Room enough for any message of LoadAlertsLibrary. */
#define VQ_LOAD_ERROR_SIZE 4096

/* Loads the library at `path` and fills `exports`. The dlopen handle; or null, with
 * `exports` zeroed, nothing kept loaded and a message in `error` (VQ_LOAD_ERROR_SIZE
 * bytes), when the file cannot be loaded or an export is missing. */
void* LoadAlertsLibrary(const char* path, TLibraryExports* exports, char* error);
/* LoadAlertsLibrary for a host program: a failure's message goes to stderr. */
void* LoadAlertsLibraryOrReport(const char* path, TLibraryExports* exports);
/* dlclose (the library shuts down when this was its last handle) and zeroes `exports`.
 * A null handle does nothing but the zeroing. */
void UnloadAlertsLibrary(void* handle, TLibraryExports* exports);

#ifdef __cplusplus
}  // extern "C"

#include <string>

// One loaded library; its exports are this object's members (library.CreateAlertWindow).
class TAlertsLibrary : public TLibraryExports {
public:
  TAlertsLibrary() : TLibraryExports{} {}
  ~TAlertsLibrary() { Unload(); }
  TAlertsLibrary(const TAlertsLibrary&) = delete;
  TAlertsLibrary& operator=(const TAlertsLibrary&) = delete;

  // False with Error() set when the file cannot be loaded or an export is missing;
  // nothing stays loaded then.
  bool Load(const std::string& path) {
    Unload();
    char error[VQ_LOAD_ERROR_SIZE];
    handle_ = LoadAlertsLibrary(path.c_str(), this, error);
    error_ = handle_ ? std::string() : std::string(error);
    return handle_ != nullptr;
  }
  // Safe to call when nothing is loaded.
  void Unload() {
    UnloadAlertsLibrary(handle_, this);
    handle_ = nullptr;
  }
  bool Loaded() const { return handle_ != nullptr; }
  const TLibraryExports& Exports() const { return *this; }
  const std::string& Error() const { return error_; }

private:
  void* handle_ = nullptr;
  std::string error_;
};
#endif

#endif /* VQ_HOST_SUPPORT_ALERTS_LIBRARY_H */
