#include "library/WindowWrapper.h"

#include "alert_windows/AlertGrids.h"
#include "library/HostCallbacks.h"
#include "library/IntermediateForm.h"
#include "library/WindowRegistry.h"

TWindowWrapper::TWindowWrapper(THostedWidget* control) : Handle(control->Handle()), control_(control) {
  destroyedConnection_ = connect(control, &QObject::destroyed, this, [this] { ControlDestroyed(); });
  if (TIntermediateForm* form = Form())
    if (TAlertGrid* grid = form->Grid()) HookGrid(grid);
}

TWindowWrapper::~TWindowWrapper() {
  disconnect(destroyedConnection_);
  delete control_.data();
}

TIntermediateForm* TWindowWrapper::Form() const { return dynamic_cast<TIntermediateForm*>(control_.data()); }

void TWindowWrapper::Detach() {
  HostCallbacks().ForgetWindow(control_);
  detached_ = true;
  if (control_) control_->hide();
}

// The grid calls some events in place, so the events stay set and check the wrapper.
void TWindowWrapper::HookGrid(TAlertGrid* grid) {
  QPointer<TWindowWrapper> self(this);
  grid->OnCustomMenu = [self](const std::string& display, int32_t id) {
    if (self) self->GridCustomMenu(display, id);
  };
  grid->OnAlertSelected = [self](const TAlertRecord&) {
    if (self) self->RaiseCallback(HostCallbacks().AlertSelected);
  };
  grid->OnEachAlert = [self](const TAlertRecord&) {
    if (self) self->RaiseCallback(HostCallbacks().EachAlert);
  };
  grid->OnWindowNameChanged = [self] {
    if (self) self->RaiseCallback(HostCallbacks().WindowName);
  };
}

void TWindowWrapper::GridCustomMenu(const std::string& display, int32_t id) {
  THostCallbacks& callbacks = HostCallbacks();
  if (!callbacks.CustomMenu || detached_) return;
  callbacks.MenuCaption = display;
  callbacks.MenuId = id;
  RaiseCallback(callbacks.CustomMenu);
}

// The host may release this window, or delete the widget that holds it, inside `slot`.
void TWindowWrapper::RaiseCallback(VQ_Callback slot) {
  TIntermediateForm* form = Form();
  if (!slot || detached_ || !form) return;
  HostCallbacks().Window = form;
  QPointer<TWindowWrapper> self(this);
  ++busy_;
  try {
    slot();
  } catch (...) {
    if (self) --self->busy_;
    throw;
  }
  if (self) --self->busy_;
}

// A Qt host deleted the widget that held this window (and with it the window).
void TWindowWrapper::ControlDestroyed() {
  detached_ = true;
  if (TWindowRegistry* registry = WindowRegistry()) registry->ControlGone(this);
}
