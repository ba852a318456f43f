#pragma once
// The small text helpers every layer needs: Latin-1 conversion at the widget boundary,
// hexadecimal digits and the decimal readers. Text is bytes in the engine; none of these
// follow the locale.
#include <cstdint>
#include <string>
#include <string_view>
#include <QString>

// Every byte as the character of the same code (0-255), so server bytes round-trip.
QString Latin1(std::string_view text);
// The inverse of Latin1; characters above 255 become "?".
std::string Bytes(const QString& text);

bool IsDecimalDigit(char c);
// "a"-"z" as "A"-"Z"; every other byte as it is.
char UpperAscii(char c);
// Equal once "A"-"Z" are folded to "a"-"z"; every other byte compares as it is.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
// Byte order (unsigned) once "a"-"z" are folded to "A"-"Z".
bool LessIgnoringAsciiCase(std::string_view a, std::string_view b);
// 0-15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other byte.
int HexDigitValue(char c);
// "0"-"9", "A"-"F" for 0-15 (only the low four bits of `value` are used).
char UpperHexDigit(unsigned value);

// An optionally signed decimal that fits 32 bits: one "+" or "-", then digits only, no
// blanks. False for anything else ("", "+", "+-1", " 1", "2147483648"); `value` is then
// left as it was.
bool ParseInt32(std::string_view text, int32_t& value);

// Decimal digits only (no sign, no blanks), one to eighteen of them, so the value never
// overflows. False for anything else; `value` is then unspecified.
bool ParseUnsignedDecimal(std::string_view text, uint64_t& value);

// Plain decimals ("-12.5", "87"): an optional "-", at least one whole digit, an optional
// "." with at least one digit after it, at most fifteen digits in all. The result is the
// nearest double, as the full number reader would give. False for anything else (then the
// caller hands the text to that reader).
bool ReadPlainDecimal(std::string_view text, double& value);

// The most of any outside text (server data, host strings) that a report quotes.
inline constexpr size_t kMaxReportQuote = 1024;
// `text` itself when it has at most kMaxReportQuote bytes; otherwise its first
// kMaxReportQuote bytes followed by "... (N bytes)", N being the whole length.
std::string ReportQuote(std::string_view text);
