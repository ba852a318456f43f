#pragma once
// Formatting one floating-point value by a pattern in the directive syntax of the cell
// painters ("%.2f", "%f", "%.1f%%", "Q=%8.3g"). The patterns that arrive from the server
// (the QUALITY element of the general information) go through here and never through a
// printf-style formatter.
//
// A pattern is plain text, "%%" for one percent sign, and at most one value directive:
//   "%" ["-"] [width] ["." precision] type
// where type is f (fixed), g (general), e (scientific), n (number: fixed with thousands
// separators) or m (money), in either case. Width and precision are decimal numbers up to
// kMaxPatternWidth and kMaxPatternPrecision. The width is a minimum: the text is padded
// with blanks on the left, or on the right after "-". Without a precision f, n and m give
// 2 decimals and e and g 15 significant digits. The decimal separator (and the thousands
// separator of n and m) is the locale's.
//
// Every other form raises EConvertError: another directive type, a second value
// directive, a width or precision taken from the argument list ("*"), an argument index,
// a directive cut off at the end of the pattern, or a width or precision over its bound.
#include <string>

inline constexpr int kMaxPatternWidth = 256;
inline constexpr int kMaxPatternPrecision = 18;

// The pattern applied to `value`. A pattern without a directive gives its text (with
// "%%" as "%"), whatever the value.
std::string FormatFloatPattern(const std::string& pattern, double value);

// `value` with `decimals` digits after the locale's decimal separator (as "%.<d>f").
std::string FormatFixed(double value, int decimals);

// The separators the formatter uses, from the default QLocale (Latin-1; "." and "," when
// the locale's do not fit in one byte).
char LocaleDecimalSeparator();
char LocaleThousandsSeparator();
