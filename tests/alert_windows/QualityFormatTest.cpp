// The pattern formatter that turns server patterns and the painters' own patterns into
// text without a printf-style formatter.
#include <cmath>
#include <string>
#include <vector>
#include <QLocale>
#include <gtest/gtest.h>

#include "CLocaleTest.h"
#include "alert_windows/QualityFormat.h"
#include "platform/Exceptions.h"

namespace {

// The tests expect "." and ","; the formatter follows the default QLocale.
class QualityFormatTest : public CLocaleTest {};

struct FormatCase {
  const char* Pattern;
  double Value;
  const char* Expected;
};

// Every accepted form: text, "%%", each directive type with and without width and
// precision, rounding of the decimal text as it reads, and the number and money forms.
TEST_F(QualityFormatTest, AcceptedPatterns) {
  const std::vector<FormatCase> cases = {
      {"%f", 1.5, "1.50"},
      {"%.2f", 12.345, "12.35"},
      {"%.1f", 0.05, "0.1"},
      {"%.0f", 2.5, "3"},
      {"%.0f", 0.4, "0"},
      {"%.2f", -0.001, "0.00"},
      {"%.2f", -3.14159, "-3.14"},
      {"%.3f", 9.9996, "10.000"},
      {"%.0f%%", 42.4, "42%"},
      {"Q=%.1f!", 7.25, "Q=7.3!"},
      {"100%% sure", 3, "100% sure"},
      {"no directive", 1, "no directive"},
      {"", 1, ""},
      {"%8.2f", 3.14159, "    3.14"},
      {"%-8.2f|", 3.14159, "3.14    |"},
      {"%2.2f", 123.456, "123.46"},
      {"%F", 1, "1.00"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", 999.5, "1,000"},
      {"%m", 1234.5, "$1,234.50"},
      {"%m", -2, "($2.00)"},
      {"%e", 1234.5, "1.23450000000000E+003"},
      {"%.3e", 0.000123456, "1.23E-004"},
      {"%.2e", -9.99, "-1.0E+001"},
      {"%g", 0.5, "0.5"},
      {"%g", 1234.5, "1234.5"},
      {"%g", 0, "0"},
      {"%.3g", 1234.5, "1.23E+003"},
      {"%.3g", 999.9, "1E+003"},
      {"%g", 0.000001, "1E-006"},
      {"%g", 0.00001, "0.00001"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatFloatPattern(c.Pattern, c.Value), c.Expected) << c.Pattern << " " << c.Value;
  }
}

// Everything outside the accepted forms raises EConvertError, never reaching a formatter.
TEST_F(QualityFormatTest, RejectedPatterns) {
  const std::vector<std::string> patterns = {
      "%d", "%s", "%x", "%p", "%n%n", "%.2f%s", "%f and %f", "%*f", "%.*f", "%0:f", "%",
      "ends with %", "%.", "%-", "%257f", "%.19f", "%99999999999999999999f", "%lf", "%n%%%e"};
  for (const std::string& pattern : patterns) {
    EXPECT_THROW(FormatFloatPattern(pattern, 1.0), EConvertError) << pattern;
  }
}

// The bounds themselves are accepted, and a huge value in fixed form is written out.
TEST_F(QualityFormatTest, BoundsAndExtremeValues) {
  EXPECT_EQ(FormatFloatPattern("%256.18f", 1).size(), 256u);
  EXPECT_EQ(FormatFloatPattern("%.0f", 1e300).size(), 301u);
  EXPECT_EQ(FormatFloatPattern("%.2f", INFINITY), "INF");
  EXPECT_EQ(FormatFloatPattern("%.2f", -INFINITY), "-INF");
  EXPECT_EQ(FormatFloatPattern("%.2f", NAN), "NAN");
  EXPECT_EQ(FormatFloatPattern("%.3e", 5e-324), "5.00E-324");
}

// The separators are the locale's.
TEST_F(QualityFormatTest, LocaleSeparators) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatFloatPattern("%.2f", 1.5), "1,50");
  EXPECT_EQ(FormatFloatPattern("%n", 1234.5), "1.234,50");
  EXPECT_EQ(FormatFixed(2.25, 1), "2,3");
}

}  // namespace
