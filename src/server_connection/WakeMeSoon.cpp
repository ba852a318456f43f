#include "server_connection/WakeMeSoon.h"

#include <QCoreApplication>
#include <QEvent>

#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {
// Only ever posted to a TWakeMeSoon itself, so the number need not be registered.
constexpr QEvent::Type kWakeUpEvent = static_cast<QEvent::Type>(QEvent::User + 1);
constexpr char kLocation[] = "WakeMeSoon, TWakeMeSoon.WndPrc";
}  // namespace

TWakeMeSoon::TWakeMeSoon() = default;

// QObject's destructor removes the events still posted to this object.
TWakeMeSoon::~TWakeMeSoon() = default;

void TWakeMeSoon::RequestWakeUp() {
  if (pending_) return;
  pending_ = true;
  QCoreApplication::postEvent(this, new QEvent(kWakeUpEvent));
}

void TWakeMeSoon::customEvent(QEvent* event) {
  if (event->type() != kWakeUpEvent) {
    QObject::customEvent(event);
    return;
  }
  pending_ = false;
  if (!OnWakeUp) return;
  // A copy, so that the owner may replace the handler or free this object from inside it.
  const std::function<void()> handler = OnWakeUp;
  try {
    handler();
  } catch (const std::exception& e) {
    ReportException(e, kLocation);
  } catch (...) {
    ReportException(EVqError("unknown exception"), kLocation);
  }
}
