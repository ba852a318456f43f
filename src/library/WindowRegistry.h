#pragma once
// The registry that maps the native window ids of the library's windows back to their
// wrappers, and frees released windows, at once or on a later turn.
//
// A window lives from its create export until VQ_ReleaseWindow, or until a Qt host
// deletes the widget that holds it. Release forgets the window at once; the window is
// freed at once, or on a later turn when something of it is still on the stack (one of
// its callbacks, or a modal loop). A released window raises no further callback.
#include <map>
#include <memory>
#include <vector>
#include <QPointer>
#include <QTimer>

#include "library/WindowWrapper.h"
#include "server_connection/WakeMeSoon.h"
#include "velqor_alerts.h"

class TAlertGrid;
class TAlertPanel;

class TWindowRegistry {
public:
  TWindowRegistry();
  // Frees every window still registered (the host never released it), then every window
  // waiting to be freed, so that no timer of theirs outlives the library's code.
  ~TWindowRegistry();

  // Adds `wrapper` under its handle; false, with `wrapper` freed, when the handle is taken.
  bool Add(std::unique_ptr<TWindowWrapper> wrapper);
  TWindowWrapper* Find(VQ_HWND handle) const;
  // Forgets the window, detaches it and frees it, on a later turn while it is busy or a
  // modal loop runs. An unknown handle does nothing.
  void Release(VQ_HWND handle);
  // The widget of `wrapper` is gone: forgets the wrapper and frees it on a later turn.
  void ControlGone(TWindowWrapper* wrapper);
  int Count() const { return static_cast<int>(windows_.size()); }
  // Released windows not yet freed.
  int PendingCount() const;

private:
  std::unique_ptr<TWindowWrapper> Take(VQ_HWND handle);
  void FreeLater(TWindowWrapper* wrapper);
  void FreePending();

  std::map<VQ_HWND, std::unique_ptr<TWindowWrapper>> windows_;
  std::vector<QPointer<TWindowWrapper>> pendingFree_;  // owned: freed by FreePending
  TWakeMeSoon freeWakeUp_;
  QTimer freeRetry_;
};

// Module start-up makes the registry, shut-down frees it with every window it holds.
void StartWindowRegistry();
void StopWindowRegistry();
// The registry while the library runs, else null.
TWindowRegistry* WindowRegistry();

// ---- lookups, null for an unknown handle or outside the library's run --------------------
TWindowWrapper* FindWindowWrapper(VQ_HWND handle);
QWidget* FindWindowControl(VQ_HWND handle);
// The panel and the grid of an alert window; null for a status window.
TAlertPanel* FindAlertPanel(VQ_HWND handle);
TAlertGrid* FindAlertGrid(VQ_HWND handle);
int RegisteredWindowCount();
int PendingReleaseCount();
