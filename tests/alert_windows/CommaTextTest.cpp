// The comma-text tokenizer shared by window configuration strings and menu paths.
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "alert_windows/CommaText.h"

namespace {

using Tokens = std::vector<std::string>;

// One row of the table below. Text and Expected own their bytes with a length, so a row can hold a
// NUL in the middle of a token, which a plain C string would cut off.
struct TCommaCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* Name;
  std::string Text;
  Tokens Expected;
};

class CommaTextTest : public ::testing::TestWithParam<TCommaCase> {};

TEST_P(CommaTextTest, Splits) { EXPECT_EQ(SplitCommaText(GetParam().Text), GetParam().Expected); }

// A comma with nothing before or after it gives an empty token, yet a blank after the last comma
// cancels that token: "a," gives "a" and "", while "a, " gives just "a". The literal with \x01 is
// split in pieces because a hex escape takes in every hex digit after it, and "\x01b" would be one
// character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommaTextTest,
    ::testing::Values(
        TCommaCase{"Empty", "", {}},
        TCommaCase{"OnlyBlanks", " \t\r\n ", {}},
        TCommaCase{"Plain", "B,1,2", {"B", "1", "2"}},
        TCommaCase{"BlanksAroundCommas", "  B , 1 ,\t2 ", {"B", "1", "2"}},
        TCommaCase{"BlanksInsteadOfCommas", "B 1\t\t2", {"B", "1", "2"}},
        TCommaCase{"ControlCharactersSeparate", "a\x01" "b\x1f" "c", {"a", "b", "c"}},
        TCommaCase{"TwoCommasGiveAnEmptyToken", "a,,b", {"a", "", "b"}},
        TCommaCase{"LeadingComma", ",a", {"", "a"}},
        TCommaCase{"TrailingCommaAddsEmptyToken", "a,", {"a", ""}},
        TCommaCase{"CommaThenBlankAtEndAddsNothing", "a, ", {"a"}},
        TCommaCase{"LoneComma", ",", {"", ""}},
        TCommaCase{"Quoted", "History,\"Time Frame...\"", {"History", "Time Frame..."}},
        TCommaCase{"QuotedKeepsCommasAndBlanks", "\" a, b \",c", {" a, b ", "c"}},
        TCommaCase{"DoubledQuoteInsideQuotes", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        TCommaCase{"EmptyQuoted", "\"\",x", {"", "x"}},
        TCommaCase{"UnclosedQuoteRunsToTheEnd", "a,\"b, c", {"a", "b, c"}},
        TCommaCase{"TextRightAfterClosingQuoteStartsAToken", "\"ab\"cd", {"ab", "cd"}},
        TCommaCase{"QuoteInsidePlainTokenIsOrdinary", "a\"b", {"a\"b"}},
        TCommaCase{"HighBytesAreTokenCharacters", "\xe9t\xe9,\xff", {"\xe9t\xe9", "\xff"}},
        TCommaCase{"NulIsATokenCharacter", std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}}),
    [](const ::testing::TestParamInfo<TCommaCase>& info) { return std::string(info.param.Name); });

TEST(TrimBlanksTest, TrimsBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(TrimBlanks(" \t left \x01"), "left");
  EXPECT_EQ(TrimBlanks(" a b "), "a b");
  EXPECT_EQ(TrimBlanks(" \n "), "");
  // NUL is no blank here, matching the tokenizer, so a leading one stays. The explicit length 2 is
  // needed because the one-argument string constructor would stop at that byte.
  EXPECT_EQ(TrimBlanks(std::string("\0x", 2)), std::string("\0x", 2));
}

}  // namespace
