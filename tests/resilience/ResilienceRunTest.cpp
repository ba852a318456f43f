// The whole library, loaded as a host loads it, against a server that keeps failing: no
// alert of a window that stays open may be lost or arrive twice, the session must recover
// from every fault within the connection timer's limits, the status window must show the
// failures and the recoveries, and memory must level off.
#include <gtest/gtest.h>

#include "ResilienceChecks.h"
#include "TestSupport.h"

TEST(ResilienceRun, NothingLostThroughFaults) {
  TRunSettings settings;
  settings.Seconds = ResilienceRunSeconds();
  settings.Hostile = ResilienceRunHostile();
  settings.HostileOnly = ResilienceRunHostileOnly();
  settings.LibraryFile = VQ_LIBRARY_FILE;
  settings.DantedProgram = test_support::FindProgram("danted");
  VQ_REQUIRE_PROGRAM(settings.DantedProgram, "danted");
  RunAndCheckResilience(settings);
}
