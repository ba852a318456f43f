// The resilience run over the HTTP tunnel through tinyproxy: the same ledger as over TCP
// (nothing lost, nothing repeated), with faults on the uploads (500s, lost replies, slow
// replies) and the download (dropped in the middle of a piece) besides the server's own
// faults and the proxy's restart, and a flood of empty frames down the tunnel, held to the
// hostile targets. The library's modules are linked into this program, as the tunnel
// switch is no export.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AlertsLibrary.h"
#include "ResilienceChecks.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "library/ModuleTable.h"

namespace {

TLibraryExports LinkedExports() {
  TLibraryExports exports{};
#define VQ_LINK_EXPORT(name) exports.name = &VQ_##name;
  VQ_LIBRARY_EXPORTS(VQ_LINK_EXPORT)
#undef VQ_LINK_EXPORT
  return exports;
}

}  // namespace

TEST(ResilienceRunOverTunnel, NothingLostThroughFaults) {
  static const TLibraryExports linked = LinkedExports();
  TRunSettings settings;
  settings.Seconds = ResilienceRunSeconds();
  settings.Hostile = ResilienceRunHostile();
  settings.HostileOnly = ResilienceRunHostileOnly();
  // Unless told otherwise, the one hostile kind of the tunnel's own reading: nothing else
  // in the tests floods a whole tunnel through the proxy.
  const char* hostile = std::getenv("VQ_RESILIENCE_HOSTILE");
  if (!hostile || !*hostile) {
    settings.Hostile = true;
    settings.HostileOnly = "tunnel_empty_frame_flood";
  }
  settings.LinkedExports = &linked;
  settings.SelectTunnel = [](const std::string& tunnelUrl) {
    TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
    connection->SetHttpTunnelUrl(tunnelUrl);
    connection->SetUseHttpTunnel(1);
  };
  settings.ShutDownLinked = [] {
    ShutDownLibrary();
    AllowLibraryRestart();
  };
  settings.TinyproxyProgram = test_support::FindProgram("tinyproxy");
  VQ_REQUIRE_PROGRAM(settings.TinyproxyProgram, "tinyproxy");
  RunAndCheckResilience(settings);
}
