/*
 * Passes the host's settings on to the connection object. Each export goes through WithConnection,
 * whose Guarded call starts the library if needed and swallows exceptions; without a running
 * library or a connection the call has no effect. A null text reads as empty through HostText,
 * except for the vendor id, which has its own default.
 */
#include "library/MainWrapper.h"

#include "alert_data/GetAlertData.h"
#include "library/ExportGuard.h"
#include "library/ModuleTable.h"
#include "velqor_alerts.h"

namespace {

constexpr char kDefaultVendorId[] = "DLL";

// Runs `work` with the connection object when the library runs; nothing escapes.
template <typename Work>
void WithConnection(Work&& work) {
  // Guarded runs the work before it returns, so the lambdas may capture the host's pointers by
  // reference.
  Guarded([&] {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) work(*connection);
  });
}

}  // namespace

// Null selects the default id, while an empty text is passed on as empty. The function does not
// start the library itself.
void ApplyVendorId(const char* vendorId) {
  if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
    connection->SetVendorId(vendorId ? std::string(vendorId) : std::string(kDefaultVendorId));
}

extern "C" {

void VQ_SetUsernameAndPassword(const char* username, const char* password) {
  WithConnection([&](TAllAlertsConnection& c) {
    c.SetUsername(HostText(username));
    c.SetPassword(HostText(password));
  });
}

void VQ_SetVendorID(const char* vendorId) {
  WithConnection([&](TAllAlertsConnection&) { ApplyVendorId(vendorId); });
}

void VQ_SetTcpIpServerAddress(const char* address) {
  WithConnection([&](TAllAlertsConnection& c) { c.SetServerAddress(HostText(address)); });
}

void VQ_SetSocksProxyInformation(const char* host, int32_t level, int32_t port,
                                 const char* username, const char* password) {
  WithConnection([&](TAllAlertsConnection& c) {
    c.SetSocksServer(HostText(host));
    c.SetSocksLevel(level);
    c.SetSocksPort(port);
    c.SetSocksUsercode(HostText(username));
    c.SetSocksPassword(HostText(password));
  });
}

void VQ_SetHttpProxyInformation(const char* username, const char* password, const char* host,
                                int32_t port) {
  WithConnection([&](TAllAlertsConnection& c) {
    c.SetProxyUsername(HostText(username));
    c.SetProxyPassword(HostText(password));
    c.SetProxyHost(HostText(host));
    c.SetProxyPort(port);
  });
}

void VQ_SetHelpURL(const char* url) {
  WithConnection([&](TAllAlertsConnection& c) {
    const std::string text = HostText(url);
    // A null or empty address turns help off and leaves the old HelpUrl in place.
    if (text.empty()) {
      c.HelpEnabled = 0;
      return;
    }
    c.HelpUrl = text;
    c.HelpEnabled = 1;
  });
}

void VQ_SetReplacementSamplesURL(const char* url) {
  WithConnection([&](TAllAlertsConnection& c) { c.ReplacementSamplesUrl = HostText(url); });
}

void VQ_Reset(void) {
  WithConnection([](TAllAlertsConnection& c) { c.Reset(); });
}

void VQ_Connect(void) {
  // The work is empty, but the call still starts a library that has not started yet.
  WithConnection([](TAllAlertsConnection&) {});
}

void VQ_Disconnect(void) {
  WithConnection([](TAllAlertsConnection&) {});
}

// The arguments are not read.
void VQ_SetDebugInformation(const char*, ...) {
  WithConnection([](TAllAlertsConnection&) {});
}

}  // extern "C"
