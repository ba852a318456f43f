#pragma once
// The host's four callback slots, and what the callback getters read: the window that
// called back last and the last custom-menu item.
#include <cstdint>
#include <string>
#include <QPointer>

#include "library/IntermediateForm.h"
#include "velqor_alerts.h"

struct THostCallbacks {
  VQ_Callback CustomMenu = nullptr;
  VQ_Callback AlertSelected = nullptr;
  VQ_Callback EachAlert = nullptr;
  VQ_Callback WindowName = nullptr;

  // The window that called back last; null once it is released or gone.
  QPointer<TIntermediateForm> Window;
  std::string MenuCaption;
  int32_t MenuId = 0;

  void ClearSlots() { CustomMenu = AlertSelected = EachAlert = WindowName = nullptr; }
  // Clears Window when it is `control`.
  void ForgetWindow(const QWidget* control) {
    if (Window && Window.data() == control) Window = nullptr;
  }
  // The grid of the window that called back last, or null.
  TAlertGrid* WindowGrid() const { return Window ? Window->Grid() : nullptr; }
};

// The library's one set of host callbacks.
THostCallbacks& HostCallbacks();
