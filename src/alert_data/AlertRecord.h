#pragma once
// One alert as the server reports it. Missing floating-point values are NaN, missing
// integers 0.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct TAlertRecord {
  std::string Symbol;
  std::string AlertType;      // the type code; also names its icon and formatting
  int32_t TimeStamp = 0;      // Unix seconds (UTC)
  double Time = 0;            // local date-time: days since 1899-12-30; 0 when TimeStamp is 0
  std::string Description;
  double Quality = NAN;
  double RelVol = NAN;
  int32_t Num = 0;
  double DayRange = NAN;
  int32_t Historical = 0;
};

using TAlertRecords = std::vector<TAlertRecord>;
