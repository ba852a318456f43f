/*
 * Turns a run of failed logins into a growing, jittered delay.
 */
#include "alert_data/LoginBackoff.h"

#include <algorithm>
#include <cmath>
#include <QRandomGenerator>

namespace {

constexpr double kJitterShare = 0.25;

}  // namespace

int TLoginBackoff::Failed() {
  ++failures_;
  int delay = FirstDelayMs;
  // With 1000 and 60000 the third failure gives 4000, the seventh 60000.
  for (int i = 1; i < failures_ && delay < MaxDelayMs; ++i) delay = std::min(MaxDelayMs, delay * 2);
  delay = std::min(delay, MaxDelayMs);
  const double random = Random ? Random() : QRandomGenerator::global()->generateDouble();
  // 4000 with a random 0.5 loses 500 and gives 3500.
  return delay - static_cast<int>(std::floor(delay * kJitterShare * std::clamp(random, 0.0, 1.0)));
}
