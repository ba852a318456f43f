#pragma once
// What every resilience run must show, whatever its transport: nothing lost or repeated,
// every fault recovered from in time, the status window through failures and back to
// green, memory levelled off.
#include "ResilienceRun.h"

// VQ_RESILIENCE_SECONDS, or 60.
int ResilienceRunSeconds();
// True when VQ_RESILIENCE_HOSTILE is "1" or a hostile kind's name: a run with the hostile inputs among its faults.
bool ResilienceRunHostile();
// The value of VQ_RESILIENCE_HOSTILE when it names one hostile kind to run alone; else empty.
std::string ResilienceRunHostileOnly();
// Runs the resilience run with `settings` and checks its figures with GoogleTest.
void RunAndCheckResilience(const TRunSettings& settings);
