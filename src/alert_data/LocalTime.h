#pragma once
// Local date-times and the server's Unix seconds. A date-time is a day count: whole days
// since 1899-12-30 00:00 local time plus the fraction of the day; 0 means no time. The
// Unix epoch 1970-01-01 00:00 is day 25569.
#include <cstdint>
#include <functional>
#include <string>

class QDateTime;

inline constexpr double kUnixEpochDay = 25569.0;

// Minutes, UTC = local time + bias, taken by InitTimeZoneBias (module start-up) from the
// zone's real offset at that moment, daylight saving included when it is in effect.
extern int32_t TimeZoneBias;
void InitTimeZoneBias();

// The local clock as a date-time. Tests replace it with SetLocalClock; an empty function
// restores the system clock.
double LocalNow();
void SetLocalClock(std::function<double()> clock);

// Conversions between a QDateTime (taken in local time) and a date-time.
double DateTimeFromQDateTime(const QDateTime& value);
QDateTime QDateTimeFromDateTime(double value);
// A date-time as text in a QDateTime format (bytes both ways).
std::string FormatDateTime(double value, const std::string& format);

// Unix seconds to local date-time by the zone rules of the moment converted; 0 when the
// conversion fails.
double UnixToLocalExact(int32_t seconds);
// Unix seconds to local date-time with the bias of start-up for every moment.
double UnixToLocalApprox(int32_t seconds);
// 0 gives 0; otherwise the exact conversion, the approximate one when that fails.
double UnixToLocal(int32_t seconds);
// Local date-time to Unix seconds by the zone rules of the moment converted, rounded to
// the nearest second; 0 gives 0.
int64_t LocalToUnix(double value);

// Opens a location in the user's browser. A text without "://" is put behind the current
// directory first (nothing added between the two). Failures are not reported.
void OpenUrl(const std::string& url);
