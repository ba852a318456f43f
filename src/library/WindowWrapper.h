#pragma once
// The registry entry of one window: owns its control (a TIntermediateForm or a
// TStatusPanel) and forwards the grid's events to the host's callback slots.
#include <cstdint>
#include <string>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "velqor_alerts.h"

class TAlertGrid;
class THostedWidget;
class TIntermediateForm;

class TWindowWrapper : public QObject {
public:
  explicit TWindowWrapper(THostedWidget* control);
  // Frees the control with everything it holds.
  ~TWindowWrapper() override;

  QWidget* Control() const { return control_; }
  // The control of an alert window; null for a status window.
  TIntermediateForm* Form() const;
  const VQ_HWND Handle;

  // From now on the grid's events reach no host callback, and the getters no longer see
  // this window as the one that called back last; the control is hidden.
  void Detach();
  bool Detached() const { return detached_; }
  // True while one of this window's host callbacks runs.
  bool Busy() const { return busy_ > 0; }

private:
  void HookGrid(TAlertGrid* grid);
  void GridCustomMenu(const std::string& display, int32_t id);
  void RaiseCallback(VQ_Callback slot);
  void ControlDestroyed();

  QPointer<QWidget> control_;  // a Qt host may delete it first
  QMetaObject::Connection destroyedConnection_;
  int busy_ = 0;
  bool detached_ = false;
};
