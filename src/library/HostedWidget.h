#pragma once
// A widget that the library places inside a host window: the base of the alert window
// (TIntermediateForm) and of the status window (TStatusPanel).
#include <memory>
#include <QWidget>

#include "velqor_alerts.h"

class QWindow;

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
