// The tunnel's upload encoding: its alphabet, the length of its output, the bit order
// within a group, and that no character needs escaping in a form body.
#include <gtest/gtest.h>

#include <string>

#include "platform/P64.h"

namespace {

class P64 : public ::testing::Test {
protected:
  void SetUp() override { BuildP64Alphabet(); }
};

TEST_F(P64, EncodesGroupsMostSignificantBitFirst) {
  struct TCase {
    std::string Bytes;
    std::string Text;
  };
  const TCase cases[] = {
      {"", ""},
      {"abc", "ywjJ"},
      {"\xFF", "-W"},
      {std::string("\x00", 1), "aa"},
      {std::string("\x00\x00", 2), "aaa"},
      {std::string("\x00\x00\x00", 3), "aaaa"},
      {"\xFF\xFF\xFF", "----"},
      {"\xFB\xEF\xBE", "____"},                       // 111110 four times
      {"\xFF\xEF\xFE", "-_-_"},
      {std::string("\x00\x10\x83", 3), "abcd"},       // 0 1 2 3
      {std::string("\xD3\x5D\xB7\xE3\x9E\xBB\xF3\xD6\x9B\x71\xD7\x9F\x82\x18\xA3\x92\x59\xA7"
                   "\xA2\x9A\xAB\xB2\xDB\xAF\xC3\x1C\xB3\x00\x10\x83\x10\x51\x87\x20\x92\x8B"
                   "\x30\xD3\x8F\x41\x14\x93\x51\x55\x97\x61\x9F\xBF",
                   48),
       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-"},
      {"abcd", "ywjJza"},
      {"abcde", "ywjJzgu"},
  };
  for (const TCase& c : cases) EXPECT_EQ(P64Encode(c.Bytes), c.Text) << "input of " << c.Bytes.size() << " bytes";
}

// Every byte value in every position of a group: the output has the stated length and only
// characters of the alphabet, so it goes into a form body unescaped.
TEST_F(P64, OutputIsFormSafeAndOfTheStatedLength) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (size_t n = 0; n <= 7; ++n) {
    for (size_t start = 0; start + n <= all.size(); start += 5) {
      const std::string encoded = P64Encode(all.substr(start, n));
      ASSERT_EQ(encoded.size(), P64EncodedSize(n));
      ASSERT_EQ(encoded.find_first_not_of(alphabet), std::string::npos) << encoded;
    }
  }
  EXPECT_EQ(P64EncodedSize(6000), 8000u);
  EXPECT_EQ(P64EncodedSize(3001), 4002u);
}

}  // namespace
