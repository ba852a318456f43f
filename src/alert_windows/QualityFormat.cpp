// The pattern formatter of the cell painters: our own parser of the pattern and our own
// number texts built on std::to_chars, which ignores the C locale.
#include "alert_windows/QualityFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <QLocale>

#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

namespace {

constexpr int kDefaultFixedDecimals = 2;
constexpr int kDefaultSignificantDigits = 15;
constexpr int kMinExponentDigits = 3;
// Magnitudes below this switch the general form to an exponent; 0.00001 itself is still written
// out.
constexpr double kSmallestFixedGeneral = 0.00001;
constexpr char kCurrencySymbol[] = "$";

struct TDirective {
  bool LeftJustify = false;
  int Width = 0;
  int Precision = -1;  // -1: the type's default
  char Type = 0;       // lower case
};

[[noreturn]] void RaiseBadPattern(const std::string& pattern) {
  throw EConvertError("Format '" + pattern + "' invalid or incompatible with argument");
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a decimal number of at most `limit` at `pos`; false when it exceeds the limit.
bool ReadBounded(const std::string& text, size_t& pos, int limit, int& value) {
  value = 0;
  while (pos < text.size() && IsDecimalDigit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    // Testing after every digit stops a long run of digits before the int can overflow. Without
    // any digit the result is 0 and true.
    if (value > limit) return false;
    ++pos;
  }
  return true;
}

// Parses the directive that starts after the "%" at `pos`; `pos` ends after its type.
TDirective ParseDirective(const std::string& pattern, size_t& pos) {
  TDirective directive;
  if (pos < pattern.size() && pattern[pos] == '-') {
    directive.LeftJustify = true;
    ++pos;
  }
  if (!ReadBounded(pattern, pos, kMaxPatternWidth, directive.Width)) RaiseBadPattern(pattern);
  if (pos < pattern.size() && pattern[pos] == '.') {
    ++pos;
    // A dot without digits sets the precision to 0, not to the type's default: "%.f" gives no
    // decimals while "%f" gives two.
    if (!ReadBounded(pattern, pos, kMaxPatternPrecision, directive.Precision))
      RaiseBadPattern(pattern);
  }
  if (pos >= pattern.size()) RaiseBadPattern(pattern);
  // A "*" or the ":" of an argument index is not consumed above, so it lands here as the type and
  // is refused.
  const char type = Lower(pattern[pos++]);
  if (type != 'f' && type != 'g' && type != 'e' && type != 'n' && type != 'm')
    RaiseBadPattern(pattern);
  directive.Type = type;
  return directive;
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// A non-negative decimal number: the digit Digits[i] stands for 10^(Exponent - i). No
// digits stand for zero. Rounding starts from the shortest text that reads back as the
// same double, halves away from zero, so 12.345 gives 12.35 as it reads.
struct TDecimal {
  // Holds no trailing zeros once ShortestDecimal or RoundToDigits is done; GeneralText counts on
  // that to know how many digits matter.
  std::string Digits;
  int Exponent = 0;

  // Powers outside the held digits read as '0', which pads both ends. With Digits "1235" and
  // Exponent 1, power -1 gives '3' and power -3 gives '0'.
  char DigitAt(int power) const {
    const int i = Exponent - power;
    return (i >= 0 && i < static_cast<int>(Digits.size())) ? Digits[i] : '0';
  }
};

TDecimal ShortestDecimal(double magnitude) {
  TDecimal decimal;
  if (magnitude == 0) return decimal;
  char buffer[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double:
  // 12.345 becomes "1.2345e+01", hence Digits "12345" and Exponent 1. The value must be finite,
  // because the parsing below needs the 'e'.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (IsDecimalDigit(text[i])) decimal.Digits += text[i];
  decimal.Exponent = std::atoi(text.c_str() + e + 1);
  while (!decimal.Digits.empty() && decimal.Digits.back() == '0') decimal.Digits.pop_back();
  return decimal;
}

// Keeps the first `keep` digits (none when keep <= 0), rounding the rest away.
void RoundToDigits(TDecimal& decimal, int keep) {
  if (keep >= static_cast<int>(decimal.Digits.size())) return;
  // With keep 0 the first digit still decides: 0.006 at two decimals has Digits "6", Exponent -3
  // and keep 0, and rounds up to 0.01. With a negative keep the value is below half a unit of the
  // last place and becomes zero.
  const bool up = keep >= 0 && decimal.Digits[keep] >= '5';
  decimal.Digits.resize(std::max(keep, 0));
  if (!up) {
    while (!decimal.Digits.empty() && decimal.Digits.back() == '0') decimal.Digits.pop_back();
    return;
  }
  // The carry runs left through the nines. 9.995 kept to three digits turns "999" into "000",
  // gains a leading 1 and a higher exponent, and ends as Digits "1", Exponent 1, which is 10.
  int i = static_cast<int>(decimal.Digits.size()) - 1;
  while (i >= 0 && decimal.Digits[i] == '9') decimal.Digits[i--] = '0';
  if (i >= 0) {
    ++decimal.Digits[i];
  } else {
    decimal.Digits.insert(0, 1, '1');
    ++decimal.Exponent;
  }
  while (!decimal.Digits.empty() && decimal.Digits.back() == '0') decimal.Digits.pop_back();
}

// Decided after rounding, so -0.001 at two decimals reads "0.00" without a minus.
std::string SignOf(double value, const TDecimal& rounded) {
  return std::signbit(value) && !rounded.Digits.empty() ? "-" : "";
}

std::string ExponentText(int exponent) {
  std::string digits = std::to_string(std::abs(exponent));
  while (static_cast<int>(digits.size()) < kMinExponentDigits) digits.insert(0, 1, '0');
  return std::string(exponent < 0 ? "E-" : "E+") + digits;
}

// d.ddd with `significant` digits in all (at least those held).
std::string MantissaText(const TDecimal& decimal, int significant) {
  std::string text(1, decimal.DigitAt(decimal.Exponent));
  if (significant > 1) text += LocaleDecimalSeparator();
  for (int i = 1; i < significant; ++i) text += decimal.DigitAt(decimal.Exponent - i);
  return text;
}

std::string ScientificText(double value, int precision) {
  // The precision counts all digits here, not decimals: 1234.5 with precision 3 gives 1.23E+003.
  // Zero is raised to 1 because the mantissa needs a digit.
  const int significant = std::max(1, precision < 0 ? kDefaultSignificantDigits : precision);
  TDecimal decimal = ShortestDecimal(std::fabs(value));
  RoundToDigits(decimal, significant);
  // Rounding to zero leaves the old exponent in place, so it is not used for an empty number.
  const int exponent = decimal.Digits.empty() ? 0 : decimal.Exponent;
  return SignOf(value, decimal) + MantissaText(decimal, significant) + ExponentText(exponent);
}

std::string GroupThousands(const std::string& whole) {
  std::string grouped;
  const int n = static_cast<int>(whole.size());
  for (int i = 0; i < n; ++i) {
    // n - i digits are still to come; a separator goes in wherever that is a multiple of three,
    // but not in front. 1234567 gets one at i = 1 and i = 4: 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) grouped += LocaleThousandsSeparator();
    grouped += whole[i];
  }
  return grouped;
}

// The whole part and `decimals` fraction digits of a rounded decimal.
std::string PositionalText(const TDecimal& decimal, int decimals, bool grouped) {
  std::string whole;
  if (decimal.Digits.empty() || decimal.Exponent < 0) {
    whole = "0";
  } else {
    for (int power = decimal.Exponent; power >= 0; --power) whole += decimal.DigitAt(power);
  }
  if (grouped) whole = GroupThousands(whole);
  if (decimals <= 0) return whole;
  std::string text = whole + LocaleDecimalSeparator();
  for (int power = -1; power >= -decimals; --power) text += decimal.DigitAt(power);
  return text;
}

std::string GeneralText(double value, int precision) {
  const int significant = std::max(1, precision < 0 ? kDefaultSignificantDigits : precision);
  TDecimal decimal = ShortestDecimal(std::fabs(value));
  RoundToDigits(decimal, significant);
  if (decimal.Digits.empty()) return "0";
  const int held = static_cast<int>(decimal.Digits.size());
  // An exponent is used when the whole part needs more digits than the precision allows: 1234567
  // at precision 3 has Exponent 6 and gives 1.23E+006.
  if (decimal.Exponent >= significant || std::fabs(value) < kSmallestFixedGeneral)
    return SignOf(value, decimal) + MantissaText(decimal, held) + ExponentText(decimal.Exponent);
  // Just enough decimals to show the held digits, so no trailing zeros appear: 0.5 holds one digit
  // at Exponent -1 and gets 1 - (-1) - 1 = 1 decimal, while 1500 holds two at Exponent 3 and gets
  // none.
  const int decimals = std::max(0, held - decimal.Exponent - 1);
  return SignOf(value, decimal) + PositionalText(decimal, decimals, false);
}

// The fixed form; with grouping, thousands separators in the whole part.
std::string FixedText(double value, int decimals, bool grouped) {
  TDecimal decimal = ShortestDecimal(std::fabs(value));
  // Exponent + 1 digits stand before the separator. For 12.345 at two decimals that keeps 2 + 2 =
  // 4 digits, and the fifth, a 5, rounds it to 12.35.
  RoundToDigits(decimal, decimal.Exponent + 1 + decimals);
  return SignOf(value, decimal) + PositionalText(decimal, decimals, grouped);
}

std::string MoneyText(double value, int decimals) {
  TDecimal decimal = ShortestDecimal(std::fabs(value));
  RoundToDigits(decimal, decimal.Exponent + 1 + decimals);
  const std::string amount = kCurrencySymbol + PositionalText(decimal, decimals, true);
  // A negative amount is put in parentheses instead of taking a minus: -1234.5 gives ($1,234.50)
  // with "," and "." as separators. One that rounds to zero stays plain.
  return SignOf(value, decimal).empty() ? amount : "(" + amount + ")";
}

std::string ValueText(const TDirective& directive, double value) {
  // Infinities and NaN have to leave here, before ShortestDecimal looks for an exponent they lack.
  if (!std::isfinite(value)) return NonFiniteText(value);
  const int decimals = directive.Precision < 0 ? kDefaultFixedDecimals : directive.Precision;
  switch (directive.Type) {
    case 'f':
      return FixedText(value, decimals, false);
    case 'n':
      return FixedText(value, decimals, true);
    case 'm':
      return MoneyText(value, decimals);
    case 'e':
      // The raw precision is passed on, since -1 means 15 significant digits to this form and to
      // the general one, not two decimals.
      return ScientificText(value, directive.Precision);
    default:
      return GeneralText(value, directive.Precision);
  }
}

std::string Justify(const TDirective& directive, std::string text) {
  const int missing = directive.Width - static_cast<int>(text.size());
  // The width only pads; a longer text is kept whole.
  if (missing <= 0) return text;
  if (directive.LeftJustify) return text + std::string(missing, ' ');
  return std::string(missing, ' ') + text;
}

char LatinSeparator(const QString& text, char fallback) {
  if (text.size() != 1 || text[0].unicode() > 0xFF) return fallback;
  return static_cast<char>(text[0].unicode());
}

}  // namespace

std::string FormatFloatPattern(const std::string& pattern, double value) {
  std::string text;
  bool valueUsed = false;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos++];
    if (c != '%') {
      text += c;
      continue;
    }
    if (pos < pattern.size() && pattern[pos] == '%') {
      text += '%';
      ++pos;
      continue;
    }
    // Checked after "%%", so percent signs do not count as a value: "%.1f%%" with 12.34 gives
    // 12.3%.
    if (valueUsed) RaiseBadPattern(pattern);
    const TDirective directive = ParseDirective(pattern, pos);
    text += Justify(directive, ValueText(directive, value));
    valueUsed = true;
  }
  return text;
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  // Unlike a pattern's precision, decimals out of range are clamped and raise nothing: -1 counts
  // as 0.
  return FixedText(value, std::clamp(decimals, 0, kMaxPatternPrecision), false);
}

char LocaleDecimalSeparator() { return LatinSeparator(QLocale().decimalPoint(), '.'); }

char LocaleThousandsSeparator() { return LatinSeparator(QLocale().groupSeparator(), ','); }
