// Bytes as the server's stream, in reads of varying size, into a connected session
// with a few waiting requests (one persistent, one cancelled).
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/server_connection/SessionTestSupport.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/TalkWithServer.h"

// Font caches of fontconfig, FreeType and Qt Gui, filled when the debug window that
// reports bad input first lays out text, are never freed (the QApplication lives to the
// end of the process); they are not ours to find.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libQt6Gui\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto log = std::make_shared<session_test::TransportLog>();
  auto session = std::make_unique<TTalkWithServer>();
  session_test::UseFakeTransport(*session, log);
  session->Connect();
  log->live->BecomeConnected();
  const auto ignore = [](bool, const std::string&, const TMessageToServer&) {};
  session->SendMessage(MakeMessageToServer({"command", "listen"}), true, ignore);
  const int32_t cancelled = session->SendMessage(MakeMessageToServer({"command", "cancelled"}), false, ignore);
  session->CancelRequest(cancelled);
  for (int i = 0; i < 4; ++i) session->SendMessage(MakeMessageToServer({"command", "once"}), false, ignore);

  // The first byte picks the read size, so frames and zlib blocks split anywhere.
  const size_t readSize = size > 0 ? 1 + data[0] % 64 : 1;
  const char* bytes = reinterpret_cast<const char*>(data);
  for (size_t pos = size > 0 ? 1 : 0; pos < size && log->live; pos += readSize)
    log->live->Receive(std::string(bytes + pos, std::min(readSize, size - pos)));
  session.reset();
  // Reports of bad input would pile up in the debug window across runs.
  FreeSharedDebugWindow();
  return 0;
}
