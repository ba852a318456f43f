#pragma once
// Answering modal dialogs from inside their own event loop, so tests never block.
#include <functional>
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace test_support {

// Runs `action` on the first modal dialog of type T that opens, inside its own event loop.
template <class T>
void WhenModal(std::function<void(T&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    action(*dialog);
  });
  timer->start();
}

}  // namespace test_support
