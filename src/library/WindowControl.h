#pragma once
// The windows that the library makes inside host windows, the registry that maps their
// native window ids back to them, the host callbacks of their grids, and the getters the
// host reads inside a callback. The exports are declared in include/velqor_alerts.h.
//
// A window lives from its create export until VQ_ReleaseWindow, or until a Qt host
// deletes the widget that holds it. Release forgets the window at once; the window is
// freed at once, or on a later turn when something of it is still on the stack (one of
// its callbacks, or a modal loop). A released window raises no further callback.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "velqor_alerts.h"

class QWindow;
class TAlertGrid;
class TAlertPanel;
class TStatusFrame;

// A widget inside a host window.
class THostedWidget : public QWidget {
public:
  THostedWidget();
  // Lets go of a foreign parent window before the native window goes.
  ~THostedWidget() override;

  // Places the widget inside `parent`: a widget of this process (QWidget::find) becomes its
  // parent; any other id is taken as a foreign native window (QWindow::fromWinId) into
  // which the widget's native window is put; 0 gives a frameless top-level window.
  // False, with nothing changed, when the platform cannot embed into `parent`.
  bool EmbedIn(VQ_HWND parent);
  // The native window id (made on the first call).
  VQ_HWND Handle();

private:
  std::unique_ptr<QWindow> foreignParent_;
};

// The alert window the host sees: borderless, reachable by Tab, filled by one panel.
class TIntermediateForm : public THostedWidget {
public:
  TIntermediateForm();
  // Takes `panel` (the form owns it) and lets it fill the form. Once only: a form that has
  // a panel fails an assertion.
  void SetPanel(TAlertPanel* panel);
  TAlertPanel* Panel() const { return panel_; }
  // The panel's grid, or null.
  TAlertGrid* Grid() const;

private:
  TAlertPanel* panel_ = nullptr;
};

// The status window: a panel in RGB(0x10, 0x20, 0xFF) filled by one status frame.
class TStatusPanel : public THostedWidget {
public:
  TStatusPanel();
  TStatusFrame* Frame() const { return frame_; }

private:
  TStatusFrame* frame_ = nullptr;
};

// The registry entry of one window: owns its control (a TIntermediateForm or a
// TStatusPanel) and forwards the grid's events to the host's callback slots.
class TWindowWrapper : public QObject {
public:
  explicit TWindowWrapper(THostedWidget* control);
  // Frees the control with everything it holds.
  ~TWindowWrapper() override;

  QWidget* Control() const { return control_; }
  TIntermediateForm* Form() const;
  const VQ_HWND Handle;

  // Adds the wrapper under its handle; false, with nothing added, when the handle is
  // already registered.
  bool Register();
  // From now on the grid's events reach no host callback; the control is hidden.
  void Detach();
  bool Detached() const { return detached_; }
  // True while one of this window's host callbacks runs.
  bool Busy() const { return busy_ > 0; }

  void GridCustomMenu(const std::string& display, int32_t id);
  void GridAlertSelected();
  void GridEachAlert();
  void GridWindowNameChanged();

private:
  void HookGrid(TAlertGrid* grid);
  void RaiseCallback(VQ_Callback slot);
  void ControlDestroyed();

  QPointer<QWidget> control_;
  QMetaObject::Connection destroyedConnection_;
  int busy_ = 0;
  bool detached_ = false;
};

// ---- lookups ----------------------------------------------------------------------------
TWindowWrapper* FindWindowWrapper(VQ_HWND handle);
QWidget* FindWindowControl(VQ_HWND handle);
// The panel of an alert window; null for a status window or an unknown handle.
TAlertPanel* FindAlertPanel(VQ_HWND handle);
TAlertGrid* FindAlertGrid(VQ_HWND handle);
// Removes the registry entry of `handle` when there is one.
void ForgetWindow(VQ_HWND handle);
// The grid of the window that called back last, or null.
TAlertGrid* GetCallbackGrid();
int RegisteredWindowCount();
// Released windows not yet freed.
int PendingReleaseCount();

// One library-owned text for the configuration and name getters. Every call replaces the
// text that every pointer handed out shows; a pointer once handed out stays readable for
// as long as the library is loaded (a longer text than an old buffer holds is cut there).
class TSharedResultText {
public:
  const char* Set(const std::string& text);
  void Clear() { Set(std::string()); }

private:
  struct TBuffer {
    std::unique_ptr<char[]> Bytes;
    size_t Capacity;
  };
  std::vector<TBuffer> buffers_;  // the last one is current and the largest
};

// Module start-up: the empty registry, empty callback slots. Shut-down: frees every window
// still open, empties the shared result text and the last custom-menu caption.
void StartWindowControl();
void StopWindowControl();
