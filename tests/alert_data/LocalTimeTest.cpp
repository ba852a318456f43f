// Unix seconds and local date-times under fixed POSIX zones, and the help locations.
#include <cstdlib>
#include <ctime>
#include <QDate>
#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "UrlCatcher.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"

namespace {

constexpr double kDay = 86400.0;

// The order matters: tzset makes the C library read the new TZ, and only then can InitTimeZoneBias
// work out the bias for that zone. The 1 lets setenv overwrite a value set earlier.
void UseZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
  InitTimeZoneBias();
}

class LocalTimeTest : public ::testing::Test {
protected:
  // TZ belongs to the whole process, so each test puts back UTC to keep its zone from reaching
  // later tests.
  void TearDown() override { UseZone("UTC0"); }
};

TEST_F(LocalTimeTest, ZeroStaysZero) {
  UseZone("EST5EDT,M3.2.0,M11.1.0");
  // Zero is passed through unshifted in both directions, although in this zone the epoch itself
  // would be 19:00 on the day before.
  EXPECT_EQ(UnixToLocal(0), 0.0);
  EXPECT_EQ(LocalToUnix(0), 0);
}

// Each moment converts by the rules in force at that moment, both ways.
TEST_F(LocalTimeTest, ConversionFollowsTheRulesOfTheMoment) {
  // POSIX zone offsets count westward: "EST5" is five hours behind UTC and "JST-9" nine hours
  // ahead. So 86400 s, 24 hours after the epoch, gives 19 local hours in the first and 33 in the
  // second.
  const struct {
    const char* zone;
    int32_t seconds;
    double localHours;  // hours after 1970-01-01 00:00 local
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 86400, 19.0},                  // standard time: UTC-5
      {"EST5EDT,M3.2.0,M11.1.0", 15638400, 15638400 / 3600.0 - 4},  // 1970-07-01: daylight, UTC-4
      {"JST-9", 86400, 33.0},
      {"UTC0", 1000000000, 1000000000 / 3600.0},
  };
  for (const auto& c : cases) {
    UseZone(c.zone);
    const double local = UnixToLocal(c.seconds);
    // Local times are counted in days, hence the division by 24; the tolerance of 1e-9 day is
    // under a tenth of a millisecond. The way back must give the exact second.
    EXPECT_NEAR(local, kUnixEpochDay + c.localHours / 24, 1e-9) << c.zone << " " << c.seconds;
    EXPECT_EQ(LocalToUnix(local), c.seconds) << c.zone << " " << c.seconds;
  }
}

// A zone without daylight rules has its real offset as bias (not 0).
TEST_F(LocalTimeTest, BiasIsTheRealOffsetOfStartUp) {
  const struct {
    const char* zone;
    int32_t bias;
  } cases[] = {{"JST-9", -540}, {"EST5", 300}, {"UTC0", 0}};
  for (const auto& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(TimeZoneBias, c.bias) << c.zone;
    // The bias is in minutes, UTC minus local, and 1440 minutes make a day. For JST, -540 / 1440
    // is -0.375, so subtracting it moves the result forward to 09:00.
    EXPECT_NEAR(UnixToLocalApprox(86400), kUnixEpochDay + 1 - c.bias / 1440.0, 1e-9) << c.zone;
  }
}

// A wall-clock time in the hour skipped when the clocks go forward does not exist; it
// still converts to a moment between those of the times around the skipped hour.
TEST_F(LocalTimeTest, ATimeInTheSkippedHourFallsBetweenTheTimesAroundIt) {
  const struct {
    const char* zone;
    QDate day;  // 02:00 becomes 03:00
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", QDate(2024, 3, 10)},
      {"CET-1CEST,M3.5.0,M10.5.0/3", QDate(2024, 3, 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    UseZone(c.zone);
    const double day = QDate(1899, 12, 30).daysTo(c.day);
    const int64_t before = LocalToUnix(day + 1.0 / 24);   // 01:00, standard time
    const int64_t skipped = LocalToUnix(day + 2.5 / 24);  // 02:30, never shown by a clock
    const int64_t after = LocalToUnix(day + 4.0 / 24);    // 04:00, daylight saving time
    EXPECT_EQ(after - before, 2 * 3600);
    EXPECT_GT(skipped, before);
    EXPECT_LT(skipped, after);
  }
}

TEST_F(LocalTimeTest, DateTimesRoundTripThroughQDateTime) {
  UseZone("JST-9");
  const double value = 45000.75;  // 18:00
  const QDateTime local = QDateTimeFromDateTime(value);
  EXPECT_EQ(local.time().hour(), 18);
  EXPECT_NEAR(DateTimeFromQDateTime(local), value, 1e-9);
}

TEST_F(LocalTimeTest, ClockSeamReplacesTheSystemClock) {
  SetLocalClock([] { return 40000.5; });
  EXPECT_EQ(LocalNow(), 40000.5);
  // Null brings the system clock back. The check below can tell the two apart because the fixed
  // clock stood at 40000.5.
  SetLocalClock(nullptr);
  EXPECT_GT(LocalNow(), 45000.0);
}

class HelpLocationTest : public ::testing::Test {
protected:
  void SetUp() override {
    AllowNewAllAlertsConnection();
    connection = TAllAlertsConnection::GetInstance();
  }
  void TearDown() override {
    FreeAllAlertsConnection();
  }
  // Records the locations opened for these two schemes; both are needed, as the tests below open
  // web locations as well as local files.
  test_support::UrlCatcher catcher{"http", "file"};
  TAllAlertsConnection* connection = nullptr;
};

TEST_F(HelpLocationTest, TopicsGoBehindTheHelpLocationEncoded) {
  connection->SetHelpEnabled(true);
  connection->ShowHelp("NHP");
  // A filter topic gets the prefix "wsf_" before it is put behind the help location.
  connection->ShowFilterHelp("MinVol");
  connection->ShowHelp("a b&c#d");
  ASSERT_EQ(catcher.Opened.size(), 3u);
  EXPECT_EQ(catcher.Opened[0].toString().toStdString(), "http://www.example.com/ProductHelp.html#NHP");
  EXPECT_EQ(catcher.Opened[1].toString().toStdString(), "http://www.example.com/ProductHelp.html#wsf_MinVol");
  // Compared in encoded form, because here the space, "&" and "#" of the topic must appear as %20,
  // %26 and %23; a bare "#" would be confused with the one that starts the fragment.
  EXPECT_EQ(catcher.Opened[2].toEncoded().toStdString(), "http://www.example.com/ProductHelp.html#a%20b%26c%23d");
}

TEST_F(HelpLocationTest, HelpSwitchedOffOpensNothing) {
  connection->SetHelpEnabled(false);
  connection->ShowHelp("NHP");
  connection->ShowFilterHelp("MinVol");
  EXPECT_TRUE(catcher.Opened.empty());
}

// A file name opens relative to the current directory; an anchor behind "#" is the
// location's fragment, not part of the file's name.
TEST_F(HelpLocationTest, ALocationWithoutSchemeOpensFromTheCurrentDirectory) {
  // The topic is appended directly to the help location. Behind a final "#" it becomes the
  // fragment, while "/help/topic_" and "NHP" join into the file name "/help/topic_NHP" with no
  // fragment.
  const struct {
    const char* helpUrl;
    const char* topic;
    const char* file;
    const char* fragment;  // null: none
  } cases[] = {
      {"/help/index.html#", "NHP", "/help/index.html", "NHP"},
      {"/help/index.html#", "a b", "/help/index.html", "a b"},
      {"/help/topic_", "NHP", "/help/topic_NHP", nullptr},
  };
  connection->SetHelpEnabled(true);
  for (const auto& c : cases) {
    catcher.Opened.clear();
    connection->SetHelpUrl(c.helpUrl);
    connection->ShowHelp(c.topic);
    ASSERT_EQ(catcher.Opened.size(), 1u) << c.helpUrl << c.topic;
    const QUrl& opened = catcher.Opened[0];
    EXPECT_TRUE(opened.isLocalFile());
    // Even with its leading slash the location is taken from the current directory and not from
    // the root of the file system.
    EXPECT_EQ(opened.toLocalFile(), QDir::currentPath() + c.file) << c.helpUrl << c.topic;
    EXPECT_EQ(opened.hasFragment(), c.fragment != nullptr) << c.helpUrl << c.topic;
    if (c.fragment) {
      // Fully decoded, so that the topic "a b" compares equal however its space was encoded in the
      // location.
      EXPECT_EQ(opened.fragment(QUrl::FullyDecoded).toStdString(), c.fragment);
    }
  }
}

}  // namespace
