// The login and alert readers on trees parsed from arbitrary bytes: any input either
// parses and reads, or raises one of the library's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "alert_data/AlertReaders.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IXmlNodePtr root;
  try {
    root = ParseXml(text);
  } catch (const EVqError&) {
    return 0;
  }
  ReadAccountStatus(root);
  TRestartKeys keys{"a", "b", "c"};
  ReadRestart(root, keys);
  ReadServerTime(root);
  ReadLoginStatus(root);
  try {
    ReadWindowAlerts(FindXmlNode(root, {0, "DATA"}));
  } catch (const EConvertError&) {
  }
  try {
    ReadAlertRecords(FindXmlNode(root, {0}));
  } catch (const EConvertError&) {
  }
  return 0;
}
