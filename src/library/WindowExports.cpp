#include "library/WindowExports.h"

#include <memory>
#include <string>

#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "library/ExportGuard.h"
#include "library/HostCallbacks.h"
#include "library/IntermediateForm.h"
#include "library/SharedResultText.h"
#include "library/StatusPanel.h"
#include "library/WidgetApplication.h"
#include "library/WindowRegistry.h"
#include "server_connection/MiscDebugWindows.h"
#include "velqor_alerts.h"

namespace {

// A window is never larger than this each way (an 8K screen is 7680 wide), nor placed
// further than kMaxWindowOffset from its parent's origin: a larger size only costs the host
// memory for a backing store that no screen shows.
constexpr int32_t kMaxWindowSize = 8192;
constexpr int32_t kMaxWindowOffset = 32767;

TSharedResultText gSharedResult;

// `value` brought into [low, high]; the first change of a run is reported.
int32_t ClampExtent(int32_t value, int32_t low, int32_t high, const char* what) {
  if (value >= low && value <= high) return value;
  const int32_t clamped = value < low ? low : high;
  static bool reported = false;
  if (!reported) {
    reported = true;
    DebugOutput(std::string("VQ_SetWindowPosition: ") + what + " " + std::to_string(value) + " set to " +
                std::to_string(clamped) + " (allowed: " + std::to_string(low) + " to " + std::to_string(high) +
                "); later changes are not reported");
  }
  return clamped;
}

// Registers a new window's wrapper; a handle that is somehow taken frees the new window.
VQ_HWND RegisterNew(THostedWidget* control) {
  auto wrapper = std::make_unique<TWindowWrapper>(control);
  const VQ_HWND handle = wrapper->Handle;
  return WindowRegistry()->Add(std::move(wrapper)) ? handle : 0;
}

VQ_HWND CreateAlertWindow(VQ_HWND parent) {
  if (!WindowRegistry() || !CanCreateHostWindows()) return 0;
  auto form = std::make_unique<TIntermediateForm>();
  if (!form->EmbedIn(parent)) return 0;
  form->show();
  auto* panel = new TAlertPanel();
  form->SetPanel(panel);
  new TAlertGrid(panel);  // the panel takes it
  return RegisterNew(form.release());
}

VQ_HWND CreateStatusWindow(VQ_HWND parent) {
  if (!WindowRegistry() || !CanCreateHostWindows()) return 0;
  auto panel = std::make_unique<TStatusPanel>();
  if (!panel->EmbedIn(parent)) return 0;
  panel->show();
  return RegisterNew(panel.release());
}

// Runs `work` with the grid of the alert window `window`; nothing for any other handle.
template <typename Work>
void WithAlertGrid(const char* exportName, VQ_HWND window, Work&& work) {
  Guarded(exportName, [&] {
    if (TAlertGrid* grid = FindAlertGrid(window)) work(*grid);
  });
}

// The shared result text with `work`'s text; an empty text when the result cannot be had.
// A call from a wrong thread gets an empty text of its own and leaves the shared one alone.
template <typename Work>
const char* SharedResult(const char* exportName, Work&& work) {
  try {
    if (!CalledOnLibraryThread(exportName)) return "";
    if (EnsureLibraryStarted()) return gSharedResult.Set(work());
  } catch (...) {
  }
  try {
    return gSharedResult.Set(std::string());
  } catch (...) {
    return "";
  }
}

// The shared result text with what `read` gives for the grid of `window`; empty for a
// handle that is not an alert window.
template <typename Read>
const char* AlertGridText(const char* exportName, VQ_HWND window, Read&& read) {
  return SharedResult(exportName, [&] {
    TAlertGrid* grid = FindAlertGrid(window);
    return grid ? read(*grid) : std::string();
  });
}

// What `read` gives for the current alert of the window that called back last;
// `fallback` when there is none.
template <typename Result, typename Read>
Result FromCallbackAlert(const char* exportName, Result fallback, Read&& read) {
  return Guarded<Result>(exportName, fallback, [&] {
    TAlertGrid* grid = HostCallbacks().WindowGrid();
    return grid ? read(grid->CurrentAlert()) : fallback;
  });
}

}  // namespace

void StartWindowControl() {
  StartWindowRegistry();
  HostCallbacks().ClearSlots();
  HostCallbacks().Window = nullptr;
}

void StopWindowControl() {
  THostCallbacks& callbacks = HostCallbacks();
  callbacks.Window = nullptr;
  StopWindowRegistry();
  callbacks.ClearSlots();
  gSharedResult.Clear();
  callbacks.MenuCaption.clear();
}

extern "C" {

VQ_HWND VQ_CreateAlertWindow(VQ_HWND parent) {
  return Guarded<VQ_HWND>(__func__, 0, [&] { return CreateAlertWindow(parent); });
}

VQ_HWND VQ_CreateStatusWindow(VQ_HWND parent) {
  return Guarded<VQ_HWND>(__func__, 0, [&] { return CreateStatusWindow(parent); });
}

void VQ_ReleaseWindow(VQ_HWND window) {
  Guarded(__func__, [&] {
    if (TWindowRegistry* registry = WindowRegistry()) registry->Release(window);
  });
}

void VQ_SetWindowPosition(VQ_HWND window, int32_t left, int32_t top, int32_t width, int32_t height) {
  Guarded(__func__, [&] {
    QWidget* control = FindWindowControl(window);
    if (!control) return;
    control->setGeometry(ClampExtent(left, -kMaxWindowOffset, kMaxWindowOffset, "left"),
                         ClampExtent(top, -kMaxWindowOffset, kMaxWindowOffset, "top"),
                         ClampExtent(width, 0, kMaxWindowSize, "width"),
                         ClampExtent(height, 0, kMaxWindowSize, "height"));
  });
}

const char* VQ_GetDataConfig(VQ_HWND window) {
  return AlertGridText(__func__, window, [](TAlertGrid& grid) { return grid.DataConfig(); });
}

void VQ_SetDataConfig(VQ_HWND window, const char* config) {
  WithAlertGrid(__func__, window, [&](TAlertGrid& grid) { grid.SetDataConfig(HostText(config)); });
}

const char* VQ_GetWindowConfig(VQ_HWND window) {
  return AlertGridText(__func__, window, [](TAlertGrid& grid) { return grid.WindowConfig(); });
}

void VQ_SetWindowConfig(VQ_HWND window, const char* config) {
  WithAlertGrid(__func__, window, [&](TAlertGrid& grid) { grid.SetWindowConfig(HostText(config)); });
}

const char* VQ_GetWindowName(VQ_HWND window) {
  return AlertGridText(__func__, window, [](TAlertGrid& grid) { return grid.WindowName(); });
}

void VQ_SimulateMenuClick(VQ_HWND window, const char* path) {
  WithAlertGrid(__func__, window, [&](TAlertGrid& grid) { grid.SimulateMenuClick(HostText(path)); });
}

void VQ_AddCustomMenuItem(VQ_HWND window, const char* caption, int32_t id) {
  WithAlertGrid(__func__, window, [&](TAlertGrid& grid) { grid.AddCustomMenuItem(HostText(caption), id, true); });
}

void VQ_SetCustomMenuCallback(VQ_Callback callback) {
  Guarded(__func__, [&] { HostCallbacks().CustomMenu = callback; });
}

void VQ_SetAlertSelectedCallback(VQ_Callback callback) {
  Guarded(__func__, [&] { HostCallbacks().AlertSelected = callback; });
}

void VQ_SetEachAlertCallback(VQ_Callback callback) {
  Guarded(__func__, [&] { HostCallbacks().EachAlert = callback; });
}

void VQ_SetWindowNameCallback(VQ_Callback callback) {
  Guarded(__func__, [&] { HostCallbacks().WindowName = callback; });
}

VQ_HWND VQ_GetCallbackWindow(void) {
  return Guarded<VQ_HWND>(__func__, 0, [] {
    TIntermediateForm* form = HostCallbacks().Window;
    return form ? form->Handle() : VQ_HWND{0};
  });
}

const char* VQ_GetCallbackMenuCaption(void) {
  return Guarded<const char*>(__func__, "", [] { return HostCallbacks().MenuCaption.c_str(); });
}

int32_t VQ_GetCallbackMenuId(void) {
  return Guarded<int32_t>(__func__, 0, [] { return HostCallbacks().MenuId; });
}

const char* VQ_GetCallbackAlertSymbol(void) {
  return FromCallbackAlert<const char*>(__func__, nullptr, [](const TAlertRecord& alert) { return alert.Symbol.c_str(); });
}

const char* VQ_GetCallbackAlertType(void) {
  return FromCallbackAlert<const char*>(__func__, nullptr, [](const TAlertRecord& alert) { return alert.AlertType.c_str(); });
}

int32_t VQ_GetCallbackAlertTimeStamp(void) {
  return FromCallbackAlert<int32_t>(__func__, 0, [](const TAlertRecord& alert) { return alert.TimeStamp; });
}

const char* VQ_GetCallbackAlertDescription(void) {
  return FromCallbackAlert<const char*>(__func__, nullptr,
                                        [](const TAlertRecord& alert) { return alert.Description.c_str(); });
}

double VQ_GetCallbackAlertQuality(void) {
  return FromCallbackAlert<double>(__func__, 0.0, [](const TAlertRecord& alert) { return alert.Quality; });
}

double VQ_GetCallbackAlertRelVol(void) {
  return FromCallbackAlert<double>(__func__, 0.0, [](const TAlertRecord& alert) { return alert.RelVol; });
}

}  // extern "C"
