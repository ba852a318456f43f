/*
 * Tests by qobject_cast whether the application object is a QApplication; a missing object fails
 * too, and a static flag limits the warning to the first failure.
 */
#include "library/WidgetApplication.h"

#include <QApplication>
#include <QtGlobal>

bool CanCreateHostWindows() {
  const QCoreApplication* application = QCoreApplication::instance();
  if (qobject_cast<const QApplication*>(application)) return true;
  static bool reported = false;
  if (!reported) {
    reported = true;
    qWarning("velqor_alerts: no alert or status windows: the application object is a %s, not a "
             "QApplication; the other functions keep working",
             application ? application->metaObject()->className() : "null");
  }
  return false;
}
