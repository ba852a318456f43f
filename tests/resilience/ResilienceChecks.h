#pragma once
// What every resilience run must show, whatever its transport: nothing lost or repeated,
// every fault recovered from in time, the status window through failures and back to
// green, memory levelled off.
#include "ResilienceRun.h"

// VQ_RESILIENCE_SECONDS, or 60.
int ResilienceRunSeconds();
// Runs the resilience run with `settings` and checks its figures with GoogleTest.
void RunAndCheckResilience(const TRunSettings& settings);
