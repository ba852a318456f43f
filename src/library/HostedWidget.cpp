#include "library/HostedWidget.h"

#include <cstdio>
#include <string>
#include <QWindow>
#include <QtGlobal>

#include "platform/ForeignWindows.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// A host that hands over ids of windows that are gone tends to do so again: one report a
// run. It goes to Qt's warning output as well, where the host developer sees it: the
// create function only gives 0. The usual cause is an X11 window the host made and did
// not flush yet, which the X server does not know.
void ReportMissingParent(VQ_HWND parent) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  char id[24];
  std::snprintf(id, sizeof id, "0x%llX", static_cast<unsigned long long>(parent));
  const std::string text = std::string("No window made: the parent window ") + id +
                           " does not exist (a window the host made exists once the host has flushed it, "
                           "with XSync or XFlush; later ones are not reported)";
  DebugOutput(text);
  qWarning("velqor_alerts: %s", text.c_str());
}

}  // namespace

THostedWidget::THostedWidget() = default;

THostedWidget::~THostedWidget() {
  if (!foreignParent_) return;
  hide();
  // A QWindow deletes its child windows, so the widget's own window must leave before the foreign
  // one is freed.
  if (QWindow* window = windowHandle()) window->setParent(nullptr);
  foreignParent_.reset();
}

bool THostedWidget::EmbedIn(VQ_HWND parent) {
  if (parent == 0) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    return true;
  }
  if (QWidget* host = QWidget::find(static_cast<WId>(parent))) {
    setParent(host);
    return true;
  }
  if (!ForeignWindowExists(parent)) {
    ReportMissingParent(parent);
    return false;
  }
  std::unique_ptr<QWindow> foreign(QWindow::fromWinId(static_cast<WId>(parent)));
  if (!foreign) return false;
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Called to create the native window, as windowHandle() can be null before that. The flags are
  // set first because changing them later can recreate the window.
  winId();
  windowHandle()->setParent(foreign.get());
  foreignParent_ = std::move(foreign);
  return true;
}

VQ_HWND THostedWidget::Handle() { return static_cast<VQ_HWND>(winId()); }
