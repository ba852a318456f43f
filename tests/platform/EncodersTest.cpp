// The two byte encoders: which bytes they keep, how they escape the rest, and that bytes
// at or above 0x80 come out as their unsigned value.
#include <gtest/gtest.h>

#include "platform/FileNameEncode.h"
#include "platform/UrlEncode.h"

namespace {

struct EncodeCase {
  std::string input;
  std::string expected;
};

class UrlEncodeCases : public ::testing::TestWithParam<EncodeCase> {};
class FileNameEncodeCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlEncodeCases, Encodes) { EXPECT_EQ(UrlEncode(GetParam().input), GetParam().expected); }

TEST_P(FileNameEncodeCases, Encodes) {
  EXPECT_EQ(FileNameEncode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlEncodeCases,
    ::testing::Values(EncodeCase{"a b&c=d", "a%20b%26c%3Dd"}, EncodeCase{"", ""},
                      EncodeCase{"\xE9", "%E9"}, EncodeCase{"~", "%7E"},
                      EncodeCase{"AZaz09-._", "AZaz09-._"},
                      EncodeCase{"%+/?", "%25%2B%2F%3F"},
                      EncodeCase{std::string("\x00\x01\x7F\x80\xFF", 5), "%00%01%7F%80%FF"}));

INSTANTIATE_TEST_SUITE_P(
    Table, FileNameEncodeCases,
    ::testing::Values(EncodeCase{"BRK.B", "BRK.B"}, EncodeCase{"BF-B", "BF_2DB"},
                      EncodeCase{"A_B", "A_5FB"}, EncodeCase{"/", "_2F"}, EncodeCase{"", ""},
                      EncodeCase{"AZaz09.", "AZaz09."}, EncodeCase{"a b", "a_20b"},
                      EncodeCase{std::string("\x00\x80\xE9\xFF", 4), "_00_80_E9_FF"}));

// Every byte value: kept bytes stay, the others become three characters whose hex digits
// read back as the byte, so encoded texts decode to the original.
TEST(Encoders, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (auto [encode, marker] : {std::pair{&UrlEncode, '%'}, std::pair{&FileNameEncode, '_'}}) {
    const std::string encoded = encode(all);
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == marker) {
        ASSERT_LE(i + 2, encoded.size() - 1);
        decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += encoded[i];
      }
    }
    EXPECT_EQ(decoded, all) << "marker " << marker;
  }
}

}  // namespace
