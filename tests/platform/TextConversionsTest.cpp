// The shared text helpers: Latin-1 keeps every byte, and each number reader takes exactly
// its form and nothing around it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>

#include "platform/TextConversions.h"

namespace {

// The string holds each byte at the index equal to its value. A size of 256 shows that the zero at
// index 0 did not end the text.
TEST(Latin1Conversion, EveryByteRoundTripsNulIncluded) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString text = Latin1(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text.at(0xE9), QChar(0xE9));
  EXPECT_EQ(Bytes(text), all);
  // One character without a Latin-1 byte becomes one "?", and the text after it is still
  // converted.
  EXPECT_EQ(Bytes(QString(QChar(0x20AC)) + "x"), "?x");  // beyond Latin-1
}

// Writing and reading are checked against each other for all sixteen values. tolower leaves 0 to 9
// as they are, so those are simply read twice.
TEST(HexDigits, BothCasesReadOnlyDigitsUpperCaseWritten) {
  for (unsigned value = 0; value < 16; ++value) {
    const char digit = UpperHexDigit(value);
    EXPECT_EQ(HexDigitValue(digit), static_cast<int>(value));
    EXPECT_EQ(HexDigitValue(static_cast<char>(std::tolower(digit))), static_cast<int>(value));
  }
  // 0x1C is 0001 1100 in binary; the low half is 12, written as "C". Higher bits are dropped, so a
  // caller can pass a whole byte to get its second digit.
  EXPECT_EQ(UpperHexDigit(0x1C), 'C');  // low four bits
  // Mostly the direct neighbours of the valid ranges: "/" and ":" around the digits, "@" before
  // "A", "`" before "a", and "g" and "G" after the last letters. The zero byte would slip through
  // a search that counts a string's terminator as a match.
  for (char notDigit : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xB9'})
    EXPECT_EQ(HexDigitValue(notDigit), -1) << int(notDigit);
}

// The pairs "[" and "{", "@" and "`", and 0xC4 and 0xE4 differ by 0x20, just as "A" and "a" do. A
// comparison that ignored that bit without checking for a letter would call them equal.
TEST(AsciiCaseComparison, FoldsOnlyAsciiLetters) {
  const struct {
    const char* A;
    const char* B;
    bool Equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"TRANSFER-ENCODING", "Transfer-Encoding", true},
      {"", "", true},
      {"chunked", "chunke", false},  // lengths differ
      {"[", "{", false},             // "[" is no letter, nor is "{"
      {"\xC4", "\xE4", false},       // Latin-1 letters compare as bytes
      {"@", "`", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoringAsciiCase(c.A, c.B), c.Equal) << c.A << " / " << c.B;
}

TEST(AsciiCaseComparison, PrefixesAndOrderFoldOnlyAsciiLetters) {
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("Http://host", "HTTP://"));
  EXPECT_TRUE(StartsWithIgnoringAsciiCase("gsm:", "GSM:"));
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("GSM", "GSM:"));  // shorter than the prefix
  // 0xC8 without its top bit is 0x48, "H", so a comparison on seven bits would wrongly match.
  EXPECT_FALSE(StartsWithIgnoringAsciiCase("\xC8TTP://", "HTTP://"));
  const struct {
    const char* A;
    const char* B;
    bool Less;
  } order[] = {
      {"abc", "ABD", true},  {"ABD", "abc", false}, {"abc", "ABC", false},
      {"A", "_", true},      // "a" sorts as "A", before "_"
      {"z", "\xC0", true},   // bytes above 127 after every ASCII letter
      {"ab", "abc", true},
  };
  // "abc" and "ABC" are equal here, so neither is less, as an ordering for sorted containers
  // requires. Bytes must compare as unsigned: as a signed char, 0xC0 is negative and would come
  // before "z".
  for (const auto& o : order) EXPECT_EQ(LessIgnoringAsciiCase(o.A, o.B), o.Less) << o.A << " < " << o.B;
}

// Both ends of the range are tested with the first value beyond them. The lower end reaches one
// further than the upper, so reading the digits as a positive int32 and negating afterwards would
// not do for -2147483648.
TEST(Int32Reader, OneSignThenDigitsWithinRange) {
  const struct {
    const char* text;
    bool valid;
    int32_t value;
  } cases[] = {{"0", true, 0},           {"+5", true, 5},       {"-17", true, -17},
               {"007", true, 7},         {"2147483647", true, INT32_MAX},
               {"-2147483648", true, INT32_MIN},                {"2147483648", false, 0},
               {"-2147483649", false, 0}, {"", false, 0},       {"+", false, 0},
               {"-", false, 0},          {"+-1", false, 0},     {"-+1", false, 0},
               {"++1", false, 0},        {" 1", false, 0},      {"1 ", false, 0},
               {"1.0", false, 0},        {"0x10", false, 0},    {"1e3", false, 0}};
  for (const auto& c : cases) {
    // No case has the value 99, so finding it afterwards shows that a refused text left the
    // caller's variable alone.
    int32_t value = 99;
    EXPECT_EQ(ParseInt32(c.text, value), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(value, c.valid ? c.value : 99) << '"' << c.text << '"';
  }
}

// Eighteen digits always fit 64 bits, so the digit limit also rules out overflow. The nineteen
// digits of 10^18 would still fit, but are refused.
TEST(UnsignedReader, UpToEighteenDigitsNoSign) {
  const struct {
    const char* text;
    bool valid;
    uint64_t value;
  } cases[] = {{"0", true, 0},
               {"80", true, 80},
               {"000080", true, 80},
               {"999999999999999999", true, 999999999999999999ull},
               {"1000000000000000000", false, 0},
               {"", false, 0},
               {"+1", false, 0},
               {"-1", false, 0},
               {"1 ", false, 0},
               {"12a", false, 0}};
  for (const auto& c : cases) {
    uint64_t value = 0;
    EXPECT_EQ(ParseUnsignedDecimal(c.text, value), c.valid) << '"' << c.text << '"';
    // Unlike the int32 test, this one does not say what the variable holds after a refusal.
    if (c.valid) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(PlainDecimalReader, TakesShortPlainFormsAndGivesNearestDouble) {
  const struct {
    const char* text;
    bool valid;
    double value;
  } cases[] = {{"87", true, 87},
               {"-12.5", true, -12.5},
               {"0.1", true, 0.1},
               {"123456789012.345", true, 123456789012.345},
               {"1234567890123456", false, 0},  // sixteen digits: left to the full reader
               {"1.", false, 0},
               {".5", false, 0},
               {"-", false, 0},
               {"", false, 0},
               {"+1", false, 0},
               {"1e3", false, 0},
               {"1,5", false, 0},
               {" 1", false, 0}};
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(ReadPlainDecimal(c.text, value), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      // Compared exactly, without a tolerance: the reader must give the same double as the
      // compiler does for the literal, down to the last bit.
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
  double negativeZero = 1;
  ASSERT_TRUE(ReadPlainDecimal("-0", negativeZero));
  // -0.0 == 0.0 is true, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(negativeZero));
}

}  // namespace

// Outside text in a report: short texts whole, long ones by their start and whole length.
TEST(ReportQuoting, LongTextsKeepTheirStartAndLength) {
  EXPECT_EQ(ReportQuote(""), "");
  const std::string limit(kMaxReportQuote, 'a');
  // The limit is inclusive: a text of exactly kMaxReportQuote bytes gets no mark.
  EXPECT_EQ(ReportQuote(limit), limit);
  const std::string longer = limit + "bc";
  // "bc" is dropped, but the count is that of the whole text, limit plus 2, not of the part shown
  // or cut.
  EXPECT_EQ(ReportQuote(longer), limit + "... (" + std::to_string(longer.size()) + " bytes)");
}
