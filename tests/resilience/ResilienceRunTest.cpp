// The whole library, loaded as a host loads it, against a server that keeps failing: no
// alert of a window that stays open may be lost or arrive twice, the session must recover
// from every fault within the connection timer's limits, the status window must show the
// failures and the recoveries, and memory must level off.
#include <gtest/gtest.h>

#include "ResilienceChecks.h"
#include "TestSupport.h"

namespace {

TRunSettings OverSocks() {
  TRunSettings settings;
  settings.Seconds = ResilienceRunSeconds();
  settings.LibraryFile = VQ_LIBRARY_FILE;
  settings.DantedProgram = test_support::FindProgram("danted");
  return settings;
}

}  // namespace

TEST(ResilienceRun, NothingLostThroughFaults) {
  TRunSettings settings = OverSocks();
  VQ_REQUIRE_PROGRAM(settings.DantedProgram, "danted");
  RunAndCheckResilience(settings);
}

// The same with a zlib bomb, oversized frames, huge texts, a flood of unknown windows and a
// huge icon among the faults, and a huge general-information document for every fetch: the
// host's loop keeps turning and its memory stays within bounds. VQ_RESILIENCE_HOSTILE set
// to one kind's name runs that kind alone.
TEST(ResilienceRun, HostileInputsKeepTheHostResponsiveAndSmall) {
  TRunSettings settings = OverSocks();
  settings.Hostile = true;
  settings.HostileOnly = ResilienceRunHostileOnly();
  VQ_REQUIRE_PROGRAM(settings.DantedProgram, "danted");
  RunAndCheckResilience(settings);
}
