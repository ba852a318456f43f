#include "library/HostedWidget.h"

#include <QWindow>

THostedWidget::THostedWidget() = default;

THostedWidget::~THostedWidget() {
  if (!foreignParent_) return;
  hide();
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
  std::unique_ptr<QWindow> foreign(QWindow::fromWinId(static_cast<WId>(parent)));
  if (!foreign) return false;
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  winId();
  windowHandle()->setParent(foreign.get());
  foreignParent_ = std::move(foreign);
  return true;
}

VQ_HWND THostedWidget::Handle() { return static_cast<VQ_HWND>(winId()); }
