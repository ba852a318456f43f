// Bytes as the server's reply to "edit_config_new", handed to the shown "Configure Alerts"
// dialog: the choices, the rows built from them and the strategy tree, however nested.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "alert_windows/ConfigureAlertsForm.h"

// Font caches of fontconfig, FreeType and Qt Gui, filled when the dialog or the debug window
// first lays out text, are never freed (the QApplication lives to the end of the process).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: icon requests and the debug window outlive the last input.
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  TConfigureAlertsForm* form = GetConfigureAlertsForm();
  form->show();
  form->ReceiveAlertConfigData(true, body, TMessageToServer{});
  form->GetConfigString();
  form->hide();
  FreeConfigureAlertsForm();
  return 0;
}
