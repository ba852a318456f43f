// The resilience run over the HTTP tunnel through tinyproxy: the same ledger as over TCP
// (nothing lost, nothing repeated), with faults on the uploads (500s, lost replies, slow
// replies) and the download (dropped in the middle of a piece) besides the server's own
// faults and the proxy's restart. The library's modules are linked into this program, as
// the tunnel switch is no export.
#include <gtest/gtest.h>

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
