#pragma once
// The host side of a resilience run: a parent widget holding alert windows of different
// layouts and alert configurations and one status window, all made through the library's
// C interface; the each-alert callback that books every alert; and host faults that run
// inside that callback (release a window and make a new one, change a window's alert
// configuration or its layout).
//
// One host at a time: the library's callbacks carry no context.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <QWidget>

#include "AlertLedger.h"
#include "AlertsLibrary.h"

enum class EHostFault { ReleaseAndRecreate, ChangeDataConfig, ChangeWindowConfig };
inline constexpr int kHostFaultCount = 3;
// "release_and_recreate", ...: the names the figures print.
const char* HostFaultName(EHostFault fault);

enum class EStatusLight { None, Green, Yellow, Red };

class TResilienceHost {
public:
  TResilienceHost(const TLibraryExports& api, TAlertLedger& ledger);
  // Releases the windows still open and empties the callback slot.
  ~TResilienceHost();
  TResilienceHost(const TResilienceHost&) = delete;
  TResilienceHost& operator=(const TResilienceHost&) = delete;

  // Sets the callback, makes the parent widget, `alertWindows` alert windows (each with
  // its own layout and configuration) and a status window. False when a window cannot be
  // made.
  bool Open(int alertWindows);
  void Close();

  // `fault` runs inside the next each-alert callback; one at a time.
  void ArmHostFault(EHostFault fault) { armed_ = fault; hasArmed_ = true; }
  bool HostFaultArmed() const { return hasArmed_; }
  // Called inside the callback once the armed fault has run.
  std::function<void(EHostFault fault)> OnHostFault;
  // Called inside every each-alert callback, once the alert is booked.
  std::function<void()> OnAlert;

  int OpenWindowCount() const { return static_cast<int>(windows_.size()); }
  // Callbacks whose window was none of ours (released, or never made here).
  int CallbacksOfUnknownWindows() const { return unknownWindowCallbacks_; }

  // What the status window shows: the light in view, and its hint text.
  EStatusLight StatusLight() const;
  std::string StatusHint() const;

private:
  struct THostWindow {
    std::string Name;
    int Layout = 0;
    int Variant = 0;
  };
  static void EachAlertThunk();
  void EachAlert();
  void RunFault(VQ_HWND handle);
  bool MakeAlertWindow(int style);
  QWidget* StatusWidget() const;

  static TResilienceHost* current_;
  const TLibraryExports& api_;
  TAlertLedger& ledger_;
  std::unique_ptr<QWidget> parent_;
  VQ_HWND status_ = 0;
  std::map<VQ_HWND, THostWindow> windows_;
  int madeWindows_ = 0;
  EHostFault armed_ = EHostFault::ChangeDataConfig;
  bool hasArmed_ = false;
  int unknownWindowCallbacks_ = 0;
};
