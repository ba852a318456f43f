/*
 * Converts between day-count date-times, QDateTime and Unix seconds, and opens locations in the
 * browser. The conversions from Unix time try the zone rules of the moment first, through a
 * one-entry offset cache, and fall back on TimeZoneBias, which InitTimeZoneBias must have set by
 * then. The current time is read through a replaceable clock, so code built on LocalNow follows a
 * clock set by a test.
 */
#include "alert_data/LocalTime.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QTime>
#include <QUrl>

#include "platform/TextConversions.h"

int32_t TimeZoneBias = 0;

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;
constexpr double kSecondsPerDay = 86400.0;

std::function<double()>& LocalClock() {
  static std::function<double()> clock;
  return clock;
}

const QDate& DayZero() {
  static const QDate day(1899, 12, 30);
  return day;
}

}  // namespace

void InitTimeZoneBias() {
  // Qt counts seconds east of UTC, the bias minutes the other way: two hours east is 7200 and
  // gives -120.
  TimeZoneBias = -QDateTime::currentDateTime().offsetFromUtc() / 60;
}

double LocalNow() {
  if (LocalClock()) return LocalClock()();
  return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

void SetLocalClock(std::function<double()> clock) { LocalClock() = std::move(clock); }

double DateTimeFromQDateTime(const QDateTime& value) {
  const QDateTime local = value.toLocalTime();
  const double days = static_cast<double>(DayZero().daysTo(local.date()));
  return days + local.time().msecsSinceStartOfDay() / static_cast<double>(kMillisecondsPerDay);
}

QDateTime QDateTimeFromDateTime(double value) {
  // Floor, not truncation, keeps the fraction positive before day zero: -0.25 becomes day -1 plus
  // 0.75, 18:00 on 1899-12-29.
  const double whole = std::floor(value);
  int64_t ms = std::llround((value - whole) * kMillisecondsPerDay);
  int64_t days = static_cast<int64_t>(whole);
  // Rounding can reach a full day, which QTime cannot hold: 0.999999999 gives 86400000 ms and
  // becomes 00:00 of the next day.
  if (ms >= kMillisecondsPerDay) {
    ms -= kMillisecondsPerDay;
    ++days;
  }
  return QDateTime(DayZero().addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::LocalTime);
}

std::string FormatDateTime(double value, const std::string& format) {
  return Bytes(QDateTimeFromDateTime(value).toString(Latin1(format)));
}

// Asking the C library for the local offset costs a look at the zone file each time, and
// alerts come in runs of nearby times. Zone offsets and their changes fall on quarter
// hours, so the offset found for one quarter hour serves all of it while TZ stays the same.
struct TOffsetCache {
  // No quarter computed from a moment can equal this, so the first lookup misses.
  int64_t Quarter = INT64_MIN;
  std::string Zone;
  int OffsetSeconds = 0;
};

bool LocalOffsetAt(int64_t seconds, int& offsetSeconds) {
  static TOffsetCache cache;
  const char* zone = std::getenv("TZ");
  // Division rounds toward zero, so negative moments are shifted to get the floor: -1 falls in
  // quarter -1, not 0.
  const int64_t quarter = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
  if (quarter == cache.Quarter && cache.Zone == (zone ? zone : "")) {
    offsetSeconds = cache.OffsetSeconds;
    return true;
  }
  const QDateTime local = QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::LocalTime);
  // A failure leaves the cache as it was.
  if (!local.isValid()) return false;
  cache = {quarter, zone ? zone : "", local.offsetFromUtc()};
  offsetSeconds = cache.OffsetSeconds;
  return true;
}

double UnixToLocalExact(int32_t seconds) {
  int offset = 0;
  if (!LocalOffsetAt(seconds, offset)) return 0;
  // The sum is made in 64 bits because seconds near the 32-bit limit plus an offset would
  // overflow.
  return kUnixEpochDay + (static_cast<int64_t>(seconds) + offset) / kSecondsPerDay;
}

double UnixToLocalApprox(int32_t seconds) {
  return kUnixEpochDay + seconds / kSecondsPerDay - TimeZoneBias / 1440.0;
}

double UnixToLocal(int32_t seconds) {
  if (seconds == 0) return 0;
  const double exact = UnixToLocalExact(seconds);
  return exact != 0 ? exact : UnixToLocalApprox(seconds);
}

int64_t LocalToUnix(double value) {
  if (value == 0) return 0;
  const QDateTime local = QDateTimeFromDateTime(value);
  // The inverse of UnixToLocalApprox, for values Qt cannot place in the zone.
  if (!local.isValid()) return std::llround((value + TimeZoneBias / 1440.0 - kUnixEpochDay) * kSecondsPerDay);
  return static_cast<int64_t>(std::llround(local.toMSecsSinceEpoch() / 1000.0));
}

void OpenUrl(const std::string& url) {
  const QString text = Latin1(url);
  if (url.find("://") != std::string::npos) {
    QDesktopServices::openUrl(QUrl(text));
    return;
  }
  // A file name carries its anchor behind the first "#": that part is the fragment.
  const qsizetype hash = text.indexOf(QLatin1Char('#'));
  // Without "#" the index is -1, and left(-1) yields the whole text. The fragment is set
  // separately because fromLocalFile would take "#" as part of the name.
  QUrl file = QUrl::fromLocalFile(QDir::currentPath() + text.left(hash));
  if (hash >= 0) file.setFragment(text.mid(hash + 1));
  QDesktopServices::openUrl(file);
}
