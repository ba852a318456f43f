#pragma once
// The QApplication that the library makes for a host without a Qt application object.
//
// It never ends the host for want of a display. Qt aborts in the application's
// constructor when no platform plugin starts, so the platforms it is asked to try always
// end with offscreen: a host without a display runs headless, with settings, logins,
// alerts, callbacks and symbol lists as usual and its windows made but never shown.
#include <string>

class QApplication;

// The platforms Qt is asked to try, in order, ";"-separated: those of QT_QPA_PLATFORM when
// it is set, else those the session offers (xcb with DISPLAY, wayland with WAYLAND_DISPLAY
// or a Wayland session, as Qt itself would choose), then offscreen.
std::string OwnApplicationPlatforms();

// Makes the application on the calling thread; the caller owns it. When it runs on the
// offscreen platform though the host did not ask for that, says so once on Qt's warning
// output.
QApplication* CreateOwnApplication();
