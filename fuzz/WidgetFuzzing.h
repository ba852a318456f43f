#pragma once
// What the fuzz targets with widgets share: an application on the offscreen platform that
// lives to the end of the process, and, for targets that show an alert grid, a connection
// object that sends nothing on its own.
#include <QApplication>
#include <cstdlib>

#include "ConnectionTestAccess.h"
#include "alert_windows/MiscDefaults.h"

// Font caches of fontconfig, FreeType and Qt Gui, filled when text is first laid out, are
// never freed (the QApplication lives to the end of the process).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\n";
}

// Never destroyed: icon requests, reports and the debug window outlive the last input.
inline void StartFuzzApplication(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
}

// The display defaults and the connection object, its timer stopped and its server at a
// port that refuses: windows can be made, and nothing runs but what the input causes.
inline TAllAlertsConnection* StartQuietConnection() {
  StartMiscDefaults();
  AllowNewAllAlertsConnection();
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  TConnectionTestAccess::Timer(*connection).stop();
  connection->SetServerAddress("127.0.0.1:9");
  return connection;
}
