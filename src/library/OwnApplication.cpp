#include "library/OwnApplication.h"

#include <dlfcn.h>

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

namespace {

constexpr char kHeadlessPlatform[] = "offscreen";

// Qt cannot be unloaded while it runs: when the library brought Qt into the process, the
// Qt libraries stay loaded after the library itself is unloaded.
void PinQt() {
  for (const char* name : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6Network.so.6"})
    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::string SessionPlatforms() {
  std::string platforms;
  if (qEnvironmentVariableIsSet("DISPLAY")) platforms += "xcb;";
  if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
    platforms += "wayland;";
  return platforms;
}

bool HostAskedForHeadless() {
  return qgetenv("QT_QPA_PLATFORM").split(';').value(0).split(':').value(0).trimmed().toLower() == kHeadlessPlatform;
}

}  // namespace

std::string OwnApplicationPlatforms() {
  const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
  const std::string first = chosen.isEmpty() ? SessionPlatforms() : chosen.toStdString() + ";";
  return first + kHeadlessPlatform;
}

QApplication* CreateOwnApplication() {
  // The application keeps argc and argv for its whole life.
  static std::string platforms;
  static char name[] = "velqor_alerts";
  static char platformOption[] = "-platform";
  static char* argv[] = {name, platformOption, nullptr, nullptr};
  static int argc = 3;
  platforms = OwnApplicationPlatforms();
  argv[2] = platforms.data();
  PinQt();
  auto* application = new QApplication(argc, argv);
  if (QGuiApplication::platformName() == QLatin1String(kHeadlessPlatform) && !HostAskedForHeadless())
    qWarning("velqor_alerts: no display could be opened (platforms tried: %s); running headless: everything "
             "works but windows, which are made and never shown",
             platforms.c_str());
  return application;
}
