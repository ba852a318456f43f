/*
 * Creates alert and status windows inside host windows, finds them again by native handle and
 * carries grid events out to the host's callbacks. A create export builds a widget, embeds it and
 * registers a wrapper that owns it; later calls look the wrapper up by handle. An event stores its
 * form in gCallbackForm before the host's slot runs, and the callback getters read from there.
 * Release takes the wrapper out of the registry, then deletes it or queues it for
 * FreePendingWindows. StartWindowControl must run before a window can be created.
 */
#include "library/WindowControl.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/StatusFrames.h"
#include "library/MainWrapper.h"
#include "library/ExportGuard.h"
#include "library/ModuleTable.h"
#include "platform/Exceptions.h"
#include "server_connection/WakeMeSoon.h"

namespace {

using TRegistry = std::map<VQ_HWND, TWindowWrapper*>;

// Module state: made by StartWindowControl, freed by StopWindowControl.
TRegistry* gRegistry = nullptr;
// Entries turn null when their wrapper is deleted by another route, so the queue holds no dangling
// pointers.
std::vector<QPointer<TWindowWrapper>>* gPendingFree = nullptr;
TWakeMeSoon* gFreeWakeUp = nullptr;
QTimer* gFreeRetry = nullptr;

// One slot per event for the whole library, not per window: a callback learns which window raised
// it from VQ_GetCallbackWindow. Null means no callback.
VQ_Callback gCustomMenuSlot = nullptr;
VQ_Callback gAlertSelectedSlot = nullptr;
VQ_Callback gEachAlertSlot = nullptr;
VQ_Callback gWindowNameSlot = nullptr;

// Stays set after the callback returns, so the getters still answer then; it becomes null when the
// form is released or destroyed.
QPointer<TIntermediateForm> gCallbackForm;
std::string gCallbackMenuCaption;
int32_t gCallbackMenuId = 0;
TSharedResultText gSharedResult;

constexpr int kFreeRetryMs = 100;
const QColor kStatusPanelColor(0x10, 0x20, 0xFF);

// A modal dialog's or a popup menu's loop runs, maybe one of a grid that is to be freed.
bool ModalLoopRunning() {
  // The two calls below belong to QApplication, so a host with a plainer application object gets
  // false before they are reached.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

// Runs from the wake-up and from the retry timer. The timer is single-shot, so it is started again
// for as long as something has to wait.
void FreePendingWindows() {
  if (!gPendingFree) return;
  if (ModalLoopRunning()) {
    gFreeRetry->start();
    return;
  }
  std::vector<QPointer<TWindowWrapper>> pending;
  // Emptied into a local vector first, because the loop pushes busy wrappers back into
  // gPendingFree while it iterates.
  pending.swap(*gPendingFree);
  for (const QPointer<TWindowWrapper>& wrapper : pending) {
    if (!wrapper) continue;
    if (wrapper->Busy())
      gPendingFree->push_back(wrapper);
    else
      delete wrapper.data();
  }
  if (!gPendingFree->empty()) gFreeRetry->start();
}

// Frees `wrapper` on a later turn, once nothing of its window is on the stack.
void FreeLater(TWindowWrapper* wrapper) {
  if (!gPendingFree) return;
  // A window released inside its own callback and then deleted by its Qt parent comes here twice;
  // it is queued once.
  const bool known = std::any_of(gPendingFree->begin(), gPendingFree->end(),
                                 [wrapper](const QPointer<TWindowWrapper>& p) { return p == wrapper; });
  if (!known) gPendingFree->push_back(wrapper);
  gFreeWakeUp->RequestWakeUp();
}

// The handle is forgotten first, so a second release of it, even from inside a callback, finds
// nothing and returns.
void ReleaseWindow(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  if (!wrapper) return;
  ForgetWindow(handle);
  if (gCallbackForm && gCallbackForm.data() == wrapper->Control()) gCallbackForm = nullptr;
  // Comes before the choice below, since the grid of a queued wrapper can still raise events until
  // it is freed.
  wrapper->Detach();
  if (wrapper->Busy() || ModalLoopRunning())
    FreeLater(wrapper);
  else
    delete wrapper;
}

// Registers a new window's wrapper; a handle that is somehow taken frees the new window.
VQ_HWND RegisterNew(THostedWidget* control) {
  // The wrapper owns the control from here on, so deleting the wrapper also frees the window.
  auto* wrapper = new TWindowWrapper(control);
  if (wrapper->Register()) return wrapper->Handle;
  delete wrapper;
  return 0;
}

VQ_HWND CreateAlertWindow(VQ_HWND parent) {
  if (!gRegistry) return 0;
  // Held by unique_ptr until release() hands it over, so a failed embed frees the form.
  auto form = std::make_unique<TIntermediateForm>();
  if (!form->EmbedIn(parent)) return 0;
  // Has to follow EmbedIn, because Qt hides a widget whose parent or window flags change.
  form->show();
  auto* panel = new TAlertPanel();
  form->SetPanel(panel);
  // The grid must exist before RegisterNew: the wrapper's constructor looks for it once to hook
  // its events.
  new TAlertGrid(panel);  // the panel takes it
  return RegisterNew(form.release());
}

// The wrapper's Form() is null for this kind of window, so no grid events are hooked and
// FindAlertGrid gives null for its handle.
VQ_HWND CreateStatusWindow(VQ_HWND parent) {
  if (!gRegistry) return 0;
  auto panel = std::make_unique<TStatusPanel>();
  if (!panel->EmbedIn(parent)) return 0;
  panel->show();
  return RegisterNew(panel.release());
}

// Null when no window has called back or that window has gone. The text getters hand out pointers
// into this record, not into a copy.
const TAlertRecord* CallbackAlert() {
  TAlertGrid* grid = GetCallbackGrid();
  return grid ? &grid->CurrentAlert() : nullptr;
}

// The shared result text with `text`; an empty text when the result cannot be had.
template <typename Work>
const char* SharedResult(Work&& work) {
  // A failed start or an exception from `work` leads to the empty text, and if storing that throws
  // as well, to a literal. The result is therefore never null.
  try {
    if (EnsureLibraryStarted()) return gSharedResult.Set(work());
  } catch (...) {
  }
  try {
    return gSharedResult.Set(std::string());
  } catch (...) {
    return "";
  }
}

}  // namespace

// ---- THostedWidget ------------------------------------------------------------------------

THostedWidget::THostedWidget() = default;

THostedWidget::~THostedWidget() {
  if (!foreignParent_) return;
  hide();
  // A QWindow deletes its child windows, so this one is taken out before foreignParent_ is reset,
  // which would otherwise delete it too.
  if (QWindow* window = windowHandle()) window->setParent(nullptr);
  foreignParent_.reset();
}

bool THostedWidget::EmbedIn(VQ_HWND parent) {
  if (parent == 0) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    return true;
  }
  // Tried first, so that a Qt host gets an ordinary child widget; fromWinId is left for ids that
  // no widget of this process has.
  if (QWidget* host = QWidget::find(static_cast<WId>(parent))) {
    setParent(host);
    return true;
  }
  std::unique_ptr<QWindow> foreign(QWindow::fromWinId(static_cast<WId>(parent)));
  if (!foreign) return false;
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Called for its side effect: it makes the native window, without which windowHandle() would be
  // null on the next line.
  winId();
  windowHandle()->setParent(foreign.get());
  foreignParent_ = std::move(foreign);
  return true;
}

VQ_HWND THostedWidget::Handle() { return static_cast<VQ_HWND>(winId()); }

// ---- TIntermediateForm and TStatusPanel ---------------------------------------------------

TIntermediateForm::TIntermediateForm() {
  setFocusPolicy(Qt::TabFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void TIntermediateForm::SetPanel(TAlertPanel* panel) {
  VQ_ASSERT_MSG(!panel_, "The form has a panel already.");
  panel_ = panel;
  panel->setParent(this);
  layout()->addWidget(panel);
  panel->show();
}

// Also null when the panel's Grid() is not a TAlertGrid, because the cast then fails.
TAlertGrid* TIntermediateForm::Grid() const {
  return panel_ ? qobject_cast<TAlertGrid*>(panel_->Grid()) : nullptr;
}

TStatusPanel::TStatusPanel() {
  // Without this a child widget would not paint the Window colour set below.
  setAutoFillBackground(true);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, kStatusPanelColor);
  setPalette(colors);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new TStatusFrame(this);
  layout->addWidget(frame_);
  frame_->show();
}

// ---- TWindowWrapper -----------------------------------------------------------------------

TWindowWrapper::TWindowWrapper(THostedWidget* control) : Handle(control->Handle()), control_(control) {
  destroyedConnection_ = connect(control, &QObject::destroyed, this, [this] { ControlDestroyed(); });
  if (TIntermediateForm* form = Form())
    if (TAlertGrid* grid = form->Grid()) HookGrid(grid);
}

TWindowWrapper::~TWindowWrapper() {
  // Cut before the delete; otherwise the control's destroyed signal would queue a wrapper that is
  // already being destroyed. When the host has deleted the control, control_ is null and the
  // delete does nothing.
  disconnect(destroyedConnection_);
  delete control_.data();
}

// Null for a status window and also for a control that no longer exists.
TIntermediateForm* TWindowWrapper::Form() const { return dynamic_cast<TIntermediateForm*>(control_.data()); }

bool TWindowWrapper::Register() {
  if (!gRegistry) return false;
  return gRegistry->emplace(Handle, this).second;
}

void TWindowWrapper::Detach() {
  detached_ = true;
  if (control_) control_->hide();
}

// The grid calls some events in place, so the events stay set and check the wrapper.
void TWindowWrapper::HookGrid(TAlertGrid* grid) {
  QPointer<TWindowWrapper> self(this);
  grid->OnCustomMenu = [self](const std::string& display, int32_t id) {
    if (self) self->GridCustomMenu(display, id);
  };
  // The record passed in is ignored: the getters read the grid's CurrentAlert() instead.
  grid->OnAlertSelected = [self](const TAlertRecord&) {
    if (self) self->GridAlertSelected();
  };
  grid->OnEachAlert = [self](const TAlertRecord&) {
    if (self) self->GridEachAlert();
  };
  grid->OnWindowNameChanged = [self] {
    if (self) self->GridWindowNameChanged();
  };
}

void TWindowWrapper::GridCustomMenu(const std::string& display, int32_t id) {
  // Tested here as well as in RaiseCallback, so that a click that reaches no callback leaves the
  // last caption and id unchanged.
  if (!gCustomMenuSlot || detached_) return;
  gCallbackMenuCaption = display;
  gCallbackMenuId = id;
  RaiseCallback(gCustomMenuSlot);
}

void TWindowWrapper::GridAlertSelected() { RaiseCallback(gAlertSelectedSlot); }
void TWindowWrapper::GridEachAlert() { RaiseCallback(gEachAlertSlot); }
void TWindowWrapper::GridWindowNameChanged() { RaiseCallback(gWindowNameSlot); }

// The host may release this window, or delete the widget that holds it, inside `slot`.
void TWindowWrapper::RaiseCallback(VQ_Callback slot) {
  TIntermediateForm* form = Form();
  if (!slot || detached_ || !form) return;
  gCallbackForm = form;
  // Tells after the slot whether this wrapper still exists; if not, busy_ must not be touched.
  QPointer<TWindowWrapper> self(this);
  // A count, not a flag, because callbacks can nest: an event raised inside a slot takes it from 1
  // to 2, and the window stays busy until the outer slot returns. ReleaseWindow queues a busy
  // wrapper instead of deleting it under the running slot.
  ++busy_;
  try {
    slot();
  } catch (...) {
    // Without this a throwing slot would leave the window busy for ever, and once released it
    // would go back in the queue on each retry.
    if (self) --self->busy_;
    throw;
  }
  if (self) --self->busy_;
}

// A Qt host deleted the widget that held this window (and with it the window).
void TWindowWrapper::ControlDestroyed() {
  detached_ = true;
  if (gRegistry) {
    auto it = gRegistry->find(Handle);
    // Compared with `this` because native ids can be reused: after a release, the entry under this
    // handle may belong to a newer window.
    if (it != gRegistry->end() && it->second == this) gRegistry->erase(it);
  }
  // Not deleted here, since this runs inside the control's destroyed signal and perhaps inside one
  // of the window's own callbacks.
  FreeLater(this);
}

// ---- lookups ------------------------------------------------------------------------------

TWindowWrapper* FindWindowWrapper(VQ_HWND handle) {
  if (!gRegistry) return nullptr;
  auto it = gRegistry->find(handle);
  return it == gRegistry->end() ? nullptr : it->second;
}

// Answers for both kinds of window, while the panel and grid lookups below accept only alert
// windows.
QWidget* FindWindowControl(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  return wrapper ? wrapper->Control() : nullptr;
}

TAlertPanel* FindAlertPanel(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  TIntermediateForm* form = wrapper ? wrapper->Form() : nullptr;
  return form ? form->Panel() : nullptr;
}

TAlertGrid* FindAlertGrid(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  TIntermediateForm* form = wrapper ? wrapper->Form() : nullptr;
  return form ? form->Grid() : nullptr;
}

void ForgetWindow(VQ_HWND handle) {
  // Removes only the map entry; freeing the wrapper is left to the caller.
  if (gRegistry) gRegistry->erase(handle);
}

TAlertGrid* GetCallbackGrid() { return gCallbackForm ? gCallbackForm->Grid() : nullptr; }

int RegisteredWindowCount() { return gRegistry ? static_cast<int>(gRegistry->size()) : 0; }

int PendingReleaseCount() {
  if (!gPendingFree) return 0;
  // Entries that have turned null are skipped, so the count can be lower than the queue's length.
  return static_cast<int>(std::count_if(gPendingFree->begin(), gPendingFree->end(),
                                        [](const QPointer<TWindowWrapper>& p) { return !p.isNull(); }));
}

// ---- TSharedResultText --------------------------------------------------------------------

const char* TSharedResultText::Set(const std::string& text) {
  const size_t needed = text.size() + 1;
  if (buffers_.empty() || buffers_.back().Capacity < needed) {
    // The first buffer has 256 bytes. A text of 300 bytes then needs 301 with its closing zero and
    // gets max(301, 256, 512) = 512.
    const size_t capacity = std::max({needed, size_t{256}, buffers_.empty() ? 0 : 2 * buffers_.back().Capacity});
    buffers_.push_back({std::make_unique<char[]>(capacity), capacity});
  }
  // Older buffers are rewritten too, because the host may still hold pointers to them; the
  // 256-byte one shows the first 255 bytes of that text.
  for (TBuffer& buffer : buffers_) {
    const size_t length = std::min(text.size(), buffer.Capacity - 1);
    std::memcpy(buffer.Bytes.get(), text.data(), length);
    buffer.Bytes[length] = '\0';
  }
  return buffers_.back().Bytes.get();
}

// ---- module start and end -----------------------------------------------------------------

void StartWindowControl() {
  gRegistry = new TRegistry();
  gPendingFree = new std::vector<QPointer<TWindowWrapper>>();
  gFreeWakeUp = new TWakeMeSoon();
  // The wake-up makes the first attempt on a later turn; the timer repeats it while a modal loop
  // or a callback is in the way.
  gFreeWakeUp->OnWakeUp = FreePendingWindows;
  gFreeRetry = new QTimer();
  gFreeRetry->setSingleShot(true);
  gFreeRetry->setInterval(kFreeRetryMs);
  QObject::connect(gFreeRetry, &QTimer::timeout, [] { FreePendingWindows(); });
  gCustomMenuSlot = gAlertSelectedSlot = gEachAlertSlot = gWindowNameSlot = nullptr;
  gCallbackForm = nullptr;
}

// Windows the host never released go first, so that no timer of theirs outlives the code.
void StopWindowControl() {
  gCallbackForm = nullptr;
  if (gRegistry) {
    TRegistry open;
    // Swapped out so that wrapper destructors cannot change the map being walked.
    open.swap(*gRegistry);
    for (auto& entry : open) delete entry.second;
  }
  if (gPendingFree) {
    std::vector<QPointer<TWindowWrapper>> pending;
    pending.swap(*gPendingFree);
    for (const QPointer<TWindowWrapper>& wrapper : pending) delete wrapper.data();
  }
  delete gRegistry;
  gRegistry = nullptr;
  // Goes before the wake-up and the timer: FreeLater and FreePendingWindows test only this pointer
  // before they use those two.
  delete gPendingFree;
  gPendingFree = nullptr;
  delete gFreeWakeUp;
  gFreeWakeUp = nullptr;
  delete gFreeRetry;
  gFreeRetry = nullptr;
  gCustomMenuSlot = gAlertSelectedSlot = gEachAlertSlot = gWindowNameSlot = nullptr;
  // Blanks the buffers but keeps them, so pointers the host still holds show an empty text.
  gSharedResult.Clear();
  gCallbackMenuCaption.clear();
}

// ---- exports ------------------------------------------------------------------------------

extern "C" {

VQ_HWND VQ_CreateAlertWindow(VQ_HWND parent) {
  return Guarded<VQ_HWND>(0, [&] { return CreateAlertWindow(parent); });
}

VQ_HWND VQ_CreateStatusWindow(VQ_HWND parent) {
  return Guarded<VQ_HWND>(0, [&] { return CreateStatusWindow(parent); });
}

void VQ_ReleaseWindow(VQ_HWND window) {
  Guarded([&] { ReleaseWindow(window); });
}

void VQ_SetWindowPosition(VQ_HWND window, int32_t left, int32_t top, int32_t width, int32_t height) {
  Guarded([&] {
    // Relative to the parent for an embedded window, to the screen for a top-level one. An unknown
    // handle is ignored.
    if (QWidget* control = FindWindowControl(window)) control->setGeometry(left, top, width, height);
  });
}

// An unknown handle and a status window both give the empty text, as with the other two getters of
// this kind.
const char* VQ_GetDataConfig(VQ_HWND window) {
  return SharedResult([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    return grid ? grid->DataConfig() : std::string();
  });
}

void VQ_SetDataConfig(VQ_HWND window, const char* config) {
  Guarded([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    if (grid) grid->SetDataConfig(HostText(config));
  });
}

const char* VQ_GetWindowConfig(VQ_HWND window) {
  return SharedResult([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    return grid ? grid->WindowConfig() : std::string();
  });
}

void VQ_SetWindowConfig(VQ_HWND window, const char* config) {
  Guarded([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    if (grid) grid->SetWindowConfig(HostText(config));
  });
}

const char* VQ_GetWindowName(VQ_HWND window) {
  return SharedResult([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    return grid ? grid->WindowName() : std::string();
  });
}

void VQ_SimulateMenuClick(VQ_HWND window, const char* path) {
  Guarded([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    if (grid) grid->SimulateMenuClick(HostText(path));
  });
}

void VQ_AddCustomMenuItem(VQ_HWND window, const char* caption, int32_t id) {
  Guarded([&] {
    TAlertGrid* grid = FindAlertGrid(window);
    if (grid) grid->AddCustomMenuItem(HostText(caption), id, true);
  });
}

void VQ_SetCustomMenuCallback(VQ_Callback callback) {
  Guarded([&] { gCustomMenuSlot = callback; });
}

void VQ_SetAlertSelectedCallback(VQ_Callback callback) {
  Guarded([&] { gAlertSelectedSlot = callback; });
}

void VQ_SetEachAlertCallback(VQ_Callback callback) {
  Guarded([&] { gEachAlertSlot = callback; });
}

void VQ_SetWindowNameCallback(VQ_Callback callback) {
  Guarded([&] { gWindowNameSlot = callback; });
}

VQ_HWND VQ_GetCallbackWindow(void) {
  return Guarded<VQ_HWND>(0, [] { return gCallbackForm ? gCallbackForm->Handle() : VQ_HWND{0}; });
}

const char* VQ_GetCallbackMenuCaption(void) {
  // Points into the stored string itself, so the next custom menu click can change or move the
  // text; the host should copy it before then.
  return Guarded<const char*>("", [] { return gCallbackMenuCaption.c_str(); });
}

int32_t VQ_GetCallbackMenuId(void) {
  return Guarded<int32_t>(0, [] { return gCallbackMenuId; });
}

// Null, not an empty text, when there is no alert to read; the type and description getters do the
// same.
const char* VQ_GetCallbackAlertSymbol(void) {
  return Guarded<const char*>(nullptr, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->Symbol.c_str() : nullptr;
  });
}

const char* VQ_GetCallbackAlertType(void) {
  return Guarded<const char*>(nullptr, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->AlertType.c_str() : nullptr;
  });
}

int32_t VQ_GetCallbackAlertTimeStamp(void) {
  return Guarded<int32_t>(0, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->TimeStamp : 0;
  });
}

const char* VQ_GetCallbackAlertDescription(void) {
  return Guarded<const char*>(nullptr, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->Description.c_str() : nullptr;
  });
}

// 0.0 can also mean that there is no alert. A caller who must tell the two apart can check whether
// the symbol getter returns null.
double VQ_GetCallbackAlertQuality(void) {
  return Guarded<double>(0.0, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->Quality : 0.0;
  });
}

double VQ_GetCallbackAlertRelVol(void) {
  return Guarded<double>(0.0, [] {
    const TAlertRecord* alert = CallbackAlert();
    return alert ? alert->RelVol : 0.0;
  });
}

}  // extern "C"
