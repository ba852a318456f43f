/*
 * Passes the host's settings to the one connection object. Each export goes through
 * WithConnection, which uses Guarded to check the thread, start the library if needed and swallow
 * exceptions. Exports that take texts go through WithSettingTexts, which checks every text before
 * the first setter runs, so an overlong password also leaves the user name as it was.
 * ApplyVendorId stands outside this path because library start-up calls it directly.
 */
#include "library/SettingsExports.h"

#include <cstring>
#include <initializer_list>

#include "alert_data/AllAlertsConnection.h"
#include "library/ExportGuard.h"
#include "library/ModuleTable.h"
#include "server_connection/MiscDebugWindows.h"
#include "velqor_alerts.h"

namespace {

constexpr char kDefaultVendorId[] = "DLL";

// Runs `work` with the connection object when the export may run; nothing escapes.
template <typename Work>
void WithConnection(const char* exportName, Work&& work) {
  // `exportName` comes from the export's own __func__; taken inside a lambda, __func__ would name
  // the lambda's call operator instead.
  Guarded(exportName, [&] {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) work(*connection);
  });
}

// False, with a report, when one of the texts is longer than kMaxSettingText.
bool SettingTextsFit(const char* exportName, std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    // Reading stops one byte past the limit, which is enough to tell a text of exactly
    // kMaxSettingText bytes (accepted) from one a byte longer (refused). A null text counts as
    // fitting.
    if (!text || strnlen(text, kMaxSettingText + 1) <= kMaxSettingText) continue;
    DebugOutput(std::string(exportName) + ": a text of " + std::to_string(std::strlen(text)) +
                " bytes is longer than the maximum of " + std::to_string(kMaxSettingText) +
                "; the settings keep their old values");
    return false;
  }
  return true;
}

// WithConnection for the exports that take texts: a call with an overlong text does nothing.
template <typename Work>
void WithSettingTexts(const char* exportName, std::initializer_list<const char*> texts, Work&& work) {
  // The length check sits inside the guard, so a call on the wrong thread neither reads the texts
  // nor reports their length. Capturing `texts` by reference works because the work runs before
  // the export's call expression ends.
  WithConnection(exportName, [&](TAllAlertsConnection& c) {
    if (SettingTextsFit(exportName, texts)) work(c);
  });
}

}  // namespace

// Null selects the default id, while an empty text is passed on as empty. VQ_SetVendorID therefore
// hands over the raw pointer: HostText would merge the two cases.
void ApplyVendorId(const char* vendorId) {
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
    connection->SetVendorId(vendorId ? std::string(vendorId) : std::string(kDefaultVendorId));
}

extern "C" {

void VQ_SetUsernameAndPassword(const char* username, const char* password) {
  WithSettingTexts(__func__, {username, password}, [&](TAllAlertsConnection& c) {
    c.SetUsername(HostText(username));
    c.SetPassword(HostText(password));
  });
}

void VQ_SetVendorID(const char* vendorId) {
  WithSettingTexts(__func__, {vendorId}, [&](TAllAlertsConnection&) { ApplyVendorId(vendorId); });
}

void VQ_SetTcpIpServerAddress(const char* address) {
  WithSettingTexts(__func__, {address},
                   [&](TAllAlertsConnection& c) { c.SetServerAddress(HostText(address)); });
}

void VQ_SetSocksProxyInformation(const char* host, int32_t level, int32_t port,
                                 const char* username, const char* password) {
  WithSettingTexts(__func__, {host, username, password}, [&](TAllAlertsConnection& c) {
    c.SetSocksServer(HostText(host));
    c.SetSocksLevel(level);
    c.SetSocksPort(port);
    c.SetSocksUsercode(HostText(username));
    c.SetSocksPassword(HostText(password));
  });
}

void VQ_SetHttpProxyInformation(const char* username, const char* password, const char* host,
                                int32_t port) {
  WithSettingTexts(__func__, {username, password, host}, [&](TAllAlertsConnection& c) {
    c.SetProxyUsername(HostText(username));
    c.SetProxyPassword(HostText(password));
    c.SetProxyHost(HostText(host));
    c.SetProxyPort(port);
  });
}

void VQ_SetHelpURL(const char* url) {
  WithSettingTexts(__func__, {url}, [&](TAllAlertsConnection& c) {
    const std::string text = HostText(url);
    // Null or empty turns help off without touching the stored URL.
    if (text.empty()) {
      c.SetHelpEnabled(false);
      return;
    }
    c.SetHelpUrl(text);
    c.SetHelpEnabled(true);
  });
}

void VQ_SetReplacementSamplesURL(const char* url) {
  WithSettingTexts(__func__, {url},
                   [&](TAllAlertsConnection& c) { c.SetReplacementSamplesUrl(HostText(url)); });
}

void VQ_Reset(void) {
  WithConnection(__func__, [](TAllAlertsConnection& c) { c.Reset(); });
}

void VQ_Connect(void) {
  // The work is empty, but the guard still starts a library that has not started yet.
  WithConnection(__func__, [](TAllAlertsConnection&) {});
}

void VQ_Disconnect(void) {
  WithConnection(__func__, [](TAllAlertsConnection&) {});
}

void VQ_SetDebugInformation(const char*, ...) {
  WithConnection(__func__, [](TAllAlertsConnection&) {});
}

}  // extern "C"
