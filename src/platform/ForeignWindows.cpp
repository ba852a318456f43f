#include "platform/ForeignWindows.h"

#include <cstdlib>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#if defined(VQ_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace {

// One round trip to the X server; the error of a missing window comes back to this call
// instead of reaching Qt's event handling.
bool XcbWindowExists(xcb_connection_t* connection, uintptr_t id) {
  if (id > UINT32_MAX) return false;  // X resource ids are 29-bit
  const xcb_window_t window = static_cast<xcb_window_t>(id);
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
  const bool exists = reply != nullptr;
  std::free(reply);
  std::free(error);
  return exists;
}

}  // namespace

bool ForeignWindowExists(uintptr_t id) {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!application || QGuiApplication::platformName() != QLatin1String("xcb")) return true;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return true;
  return XcbWindowExists(x11->connection(), id);
}

#else

bool ForeignWindowExists(uintptr_t) { return true; }

#endif
