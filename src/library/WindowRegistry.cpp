/*
 * Owns the open windows' wrappers by native handle and decides when a released one may be
 * destroyed. A wrapper that cannot be freed on the spot moves from windows_, where lookups find
 * it, to pendingFree_; FreePending then runs on a wake-up and retries by timer while something
 * blocks it. The lookups go through gRegistry, so they find nothing before StartWindowRegistry or
 * after StopWindowRegistry.
 */
#include "library/WindowRegistry.h"

#include <algorithm>

#include <QApplication>

#include "library/IntermediateForm.h"

namespace {

// A plain pointer, made at start-up and freed at shut-down: a static object's destructor
// would free windows at process exit, after the application object has gone.
TWindowRegistry* gRegistry = nullptr;

constexpr int kFreeRetryMs = 100;

// A modal dialog's or a popup menu's loop runs, maybe one of a grid that is to be freed.
bool ModalLoopRunning() {
  // With no application object, or a plain QCoreApplication, the cast gives null and the widget
  // calls are skipped.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

TIntermediateForm* FindAlertForm(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  return wrapper ? wrapper->Form() : nullptr;
}

}  // namespace

TWindowRegistry::TWindowRegistry() {
  freeWakeUp_.OnWakeUp = [this] { FreePending(); };
  freeRetry_.setSingleShot(true);
  freeRetry_.setInterval(kFreeRetryMs);
  QObject::connect(&freeRetry_, &QTimer::timeout, &freeRetry_, [this] { FreePending(); });
}

TWindowRegistry::~TWindowRegistry() {
  std::map<VQ_HWND, std::unique_ptr<TWindowWrapper>> open;
  // Emptied first: if freeing one window destroys another's control, ControlGone finds no map
  // entry and only queues that wrapper, which `open` still owns and frees.
  open.swap(windows_);
  for (auto& entry : open) entry.second.reset();
  std::vector<QPointer<TWindowWrapper>> pending;
  pending.swap(pendingFree_);
  for (const QPointer<TWindowWrapper>& wrapper : pending) delete wrapper.data();
}

bool TWindowRegistry::Add(std::unique_ptr<TWindowWrapper> wrapper) {
  const VQ_HWND handle = wrapper->Handle;
  // try_emplace leaves its argument unmoved when the key exists, so a rejected wrapper is freed on
  // return.
  return windows_.try_emplace(handle, std::move(wrapper)).second;
}

TWindowWrapper* TWindowRegistry::Find(VQ_HWND handle) const {
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::unique_ptr<TWindowWrapper> TWindowRegistry::Take(VQ_HWND handle) {
  auto it = windows_.find(handle);
  if (it == windows_.end()) return nullptr;
  std::unique_ptr<TWindowWrapper> wrapper = std::move(it->second);
  windows_.erase(it);
  return wrapper;
}

void TWindowRegistry::Release(VQ_HWND handle) {
  std::unique_ptr<TWindowWrapper> wrapper = Take(handle);
  if (!wrapper) return;
  wrapper->Detach();
  if (wrapper->Busy() || ModalLoopRunning()) FreeLater(wrapper.release());
}

void TWindowRegistry::ControlGone(TWindowWrapper* wrapper) {
  auto it = windows_.find(wrapper->Handle);
  // A wrapper released earlier has left the map and its handle may since name another window, so
  // the pointer must match too.
  if (it != windows_.end() && it->second.get() == wrapper) {
    it->second.release();  // FreeLater takes it over
    windows_.erase(it);
  }
  FreeLater(wrapper);
}

int TWindowRegistry::PendingCount() const {
  return static_cast<int>(std::count_if(pendingFree_.begin(), pendingFree_.end(),
                                        [](const QPointer<TWindowWrapper>& p) { return !p.isNull(); }));
}

// Frees `wrapper` on a later turn, once nothing of its window is on the stack.
void TWindowRegistry::FreeLater(TWindowWrapper* wrapper) {
  // A released wrapper still waiting can arrive again through ControlGone; a second entry would
  // make PendingCount count it twice.
  const bool known = std::any_of(pendingFree_.begin(), pendingFree_.end(),
                                 [wrapper](const QPointer<TWindowWrapper>& p) { return p == wrapper; });
  if (!known) pendingFree_.push_back(wrapper);
  freeWakeUp_.RequestWakeUp();
}

void TWindowRegistry::FreePending() {
  if (ModalLoopRunning()) {
    freeRetry_.start();
    return;
  }
  std::vector<QPointer<TWindowWrapper>> pending;
  // Deleting a window can queue another through ControlGone, so the loop walks a local list while
  // pendingFree_ takes additions. Of three entries with one busy, two are deleted, one goes back
  // and the timer starts.
  pending.swap(pendingFree_);
  for (const QPointer<TWindowWrapper>& wrapper : pending) {
    if (!wrapper) continue;
    if (wrapper->Busy())
      pendingFree_.push_back(wrapper);
    else
      delete wrapper.data();
  }
  if (!pendingFree_.empty()) freeRetry_.start();
}

void StartWindowRegistry() { gRegistry = new TWindowRegistry(); }

void StopWindowRegistry() {
  // gRegistry stays set during the delete, so a wrapper whose control vanishes meanwhile still
  // reaches ControlGone.
  delete gRegistry;
  gRegistry = nullptr;
}

TWindowRegistry* WindowRegistry() { return gRegistry; }

TWindowWrapper* FindWindowWrapper(VQ_HWND handle) { return gRegistry ? gRegistry->Find(handle) : nullptr; }

QWidget* FindWindowControl(VQ_HWND handle) {
  TWindowWrapper* wrapper = FindWindowWrapper(handle);
  return wrapper ? wrapper->Control() : nullptr;
}

TAlertPanel* FindAlertPanel(VQ_HWND handle) {
  TIntermediateForm* form = FindAlertForm(handle);
  return form ? form->Panel() : nullptr;
}

TAlertGrid* FindAlertGrid(VQ_HWND handle) {
  TIntermediateForm* form = FindAlertForm(handle);
  return form ? form->Grid() : nullptr;
}

int RegisteredWindowCount() { return gRegistry ? gRegistry->Count() : 0; }

int PendingReleaseCount() { return gRegistry ? gRegistry->PendingCount() : 0; }
