/*
 * Converts, compares and reads short texts by byte value, without state or locale. The readers
 * report bad input through their result instead of raising, and the comparisons rest on the two
 * ASCII case folds defined here.
 */
#include "platform/TextConversions.h"

#include <algorithm>
#include <charconv>

QString Latin1(std::string_view text) {
  // The length is passed along, so the view needs no ending zero.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Folding to upper case decides where the bytes between "Z" and "a" sort: "_" (0x5F) comes after
// the letters, not before them. The unsigned cast puts bytes from 0x80 up last.
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(UpperAscii(x)) < static_cast<unsigned char>(UpperAscii(y));
  });
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The mask keeps the index inside the table, so a caller may pass a whole byte to get its low
// digit.
char UpperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

bool ParseInt32(std::string_view text, int32_t& value) {
  const char* first = text.data();
  const char* const last = first + text.size();
  // from_chars takes a "-" but no "+"; after a "+" only digits may follow.
  if (first != last && *first == '+') {
    ++first;
    // Without this, from_chars would accept the rest of "+-1" as -1.
    if (first != last && *first == '-') return false;
  }
  if (first == last) return false;
  // A separate variable keeps the caller's value untouched on failure.
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(first, last, parsed, 10);
  if (error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

bool ParseUnsignedDecimal(std::string_view text, uint64_t& value) {
  // Leading zeros count towards the eighteen as well.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (!IsDecimalDigit(c)) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// The digits as an integer, divided by a power of ten, both exact in a double, so the one
// rounding gives the nearest double.
bool ReadPlainDecimal(std::string_view text, double& value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  p += negative ? 1 : 0;
  // Digits past 15 make the text fall through below, so wrapping here does no harm.
  uint64_t mantissa = 0;
  const char* const wholeStart = p;
  while (p < end && IsDecimalDigit(*p)) mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
  const size_t wholeDigits = static_cast<size_t>(p - wholeStart);
  size_t decimals = 0;
  if (p < end && *p == '.') {
    const char* const fractionStart = ++p;
    while (p < end && IsDecimalDigit(*p)) mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
    decimals = static_cast<size_t>(p - fractionStart);
    if (decimals == 0) return false;
  }
  // At least one whole digit and at most 15 in all leave no more than 14 decimals, which keeps the
  // table index in range. An exponent, as in "1e5", stops p before the end and is refused.
  if (p != end || wholeDigits == 0 || wholeDigits + decimals > 15) return false;
  // "-12.5" gives mantissa 125 and one decimal, so 125 / 10 = 12.5, negated below. Negating the
  // double makes "-0" a negative zero.
  value = static_cast<double>(mantissa) / kPowersOfTen[decimals];
  if (negative) value = -value;
  return true;
}

std::string ReportQuote(std::string_view text) {
  if (text.size() <= kMaxReportQuote) return std::string(text);
  // The mark comes on top of the limit: 1500 bytes give the first 1024 and then "... (1500
  // bytes)".
  return std::string(text.substr(0, kMaxReportQuote)) + "... (" + std::to_string(text.size()) + " bytes)";
}
