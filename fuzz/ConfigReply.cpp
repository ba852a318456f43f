// Bytes as the server's reply to "edit_config_new", handed to the shown "Configure Alerts"
// dialog: the choices, the rows built from them and the strategy tree, however nested.
#include <cstdint>
#include <string>

#include "WidgetFuzzing.h"
#include "alert_windows/ConfigureAlertsForm.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzApplication(argc, argv);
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
