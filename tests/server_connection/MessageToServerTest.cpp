// Building requests from literal lists, their one-line report form, and the server's numbers.
#include <gtest/gtest.h>

#include <clocale>
#include <utility>
#include <cmath>
#include <string>

#include "platform/Exceptions.h"
#include "server_connection/MessageToServer.h"
#include "TestSupport.h"

TEST(MakeMessageToServer, PairsInOrderWithEveryKindAsText) {
  const char* nullText = nullptr;
  // Twenty elements make ten pairs. The null pointer is passed as a typed const char* and still
  // yields its pair, with an empty value, so the pairs behind it keep their places.
  const TMessageToServer msg = MakeMessageToServer(
      {"command", "set_config_info", "skip_history", '1', "count", 42, "negative", -7, "big", int64_t{-1},
       "yes", true, "no", false, std::string("name"), std::string("value"), "null", nullText, "float", 0.25});
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"command", "set_config_info"}, {"skip_history", "1"}, {"count", "42"}, {"negative", "-7"},
      {"big", "-1"}, {"yes", "1"}, {"no", "0"}, {"name", "value"}, {"null", ""}, {"float", "0.25"}};
  // Fatal on purpose: the loop indexes msg by expected's size and would read past the end of a
  // shorter result.
  ASSERT_EQ(msg.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(msg[i].Name, expected[i].first) << i;
    EXPECT_EQ(msg[i].Value, expected[i].second) << i;
  }
  EXPECT_TRUE(MakeMessageToServer({}).empty());
  EXPECT_EQ(MakeMessageToServer({"command", "ping"}).size(), 1u);
}

TEST(MakeMessageToServer, OddCountAndUnsupportedKindsFailAssertions) {
  try {
    // Three elements leave "dangling" as a name without a value.
    MakeMessageToServer({"command", "ping", "dangling"});
    ADD_FAILURE();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.message().rfind("Assertion failure (", 0), 0u) << e.message();
  }
  int object = 0;
  // Each of these goes in behind a valid name, so the element count is even and only the kind of
  // the value can raise.
  const TVarRec unsupported[] = {TVarRec(L"wide"), TVarRec(L'w'), TVarRec(std::wstring(L"wide")),
                                 TVarRec(static_cast<const void*>(&object))};
  for (const TVarRec& element : unsupported) {
    try {
      MakeMessageToServer({TVarRec("name"), element});
      ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.message().rfind("Unknown field type. (", 0), 0u) << e.message();
    }
  }
}

TEST(MessageToServerToString, ListsEveryPairAndMasksThePassword) {
  EXPECT_EQ(MessageToServerToString({}), "()");
  const TMessageToServer login = MakeMessageToServer(
      {"command", "login", "username", "alice", "password", "s3cret!", "", "unnamed"});
  const std::string text = MessageToServerToString(login);
  // The mask has eight asterisks for a seven-character password, so it does not give away the
  // length. The pair with an empty name is listed, not dropped.
  EXPECT_EQ(text,
            "(\"command\" --> \"login\", \"username\" --> \"alice\", \"password\" --> \"********\", "
            "\"\" --> \"unnamed\")");
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

struct FloatCase {
  const char* text;
  double value;
};

TEST(ServerStrToFloat, DotIsTheDecimalPointAndEverythingElseRaises) {
  const FloatCase good[] = {
      {"0.25", 0.25},  {"12.5", 12.5},  {"-3", -3},      {"+4.5", 4.5},   {"  7.75  ", 7.75},
      {".5", 0.5},     {"5.", 5},       {"1e3", 1000},   {"2.5E-2", 0.025}, {"-1.5e+2", -150},
      {"007", 7},      {"0", 0},
  };
  for (const auto& c : good) EXPECT_DOUBLE_EQ(ServerStrToFloat(c.text), c.value) << c.text;

  // Several of these would pass a plain strtod, which takes "nan", "inf" and "0x10" whole and
  // reads "1e" or "1.2.3" up to the first character that does not fit. "1e400" is well formed but
  // exceeds the range of a double.
  const char* bad[] = {"", " ", "abc", "1,5", "1.2.3", "nan", "inf", "-inf", "0x10", "1e", "1e+",
                       "+", "-", ".", "1 2", "--1", "e5", "1e400"};
  for (const char* text : bad) {
    try {
      ServerStrToFloat(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      // The message has to quote the rejected text exactly, blanks included; for the empty text
      // that is a bare pair of quotes.
      EXPECT_NE(e.message().find(std::string("'") + text + "'"), std::string::npos) << e.message();
    }
  }
}

// LC_NUMERIC is a locale whose decimal separator is "," for one test. Where the machine
// lacks it the test is skipped, saying so (in CI, where scripts/setup installs it, it fails).
class DecimalCommaLocale : public ::testing::Test {
protected:
  static constexpr const char* kLocale = "de_DE.UTF-8";

  void SetUp() override {
    // A null locale only queries. The result is copied because a later setlocale call may
    // overwrite the string it points to.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, kLocale)) {
      // Without a real decimal comma the tests below would pass and prove nothing.
      ASSERT_EQ(*std::localeconv()->decimal_point, ',');
      return;
    }
    if (test_support::InCi()) FAIL() << "locale " << kLocale << " is not installed";
    GTEST_SKIP() << "locale " << kLocale << " is not installed (Debian package locales-all)";
  }
  // The locale belongs to the whole process, so a comma left behind would reach later tests. This
  // also runs after a skipped SetUp, where it sets the unchanged locale again.
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

private:
  std::string saved_;
};

TEST_F(DecimalCommaLocale, RequestsWriteFloatsWithADot) {
  // The expected texts keep at most 15 significant digits, use no thousands separator, and write
  // exponents with a sign and at least two digits, as in "1.5E-07".
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"}, {-0.25, "-0.25"}, {1234567.125, "1234567.125"}, {1.0 / 3, "0.333333333333333"},
      {1e20, "1E+20"}, {1.5e-7, "1.5E-07"}, {0, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(MakeMessageToServer({"value", value})[0].Value, text) << text;
}

TEST_F(DecimalCommaLocale, ServerNumbersAreReadWithADot) {
  // A parser that followed the locale would stop at the dot and return 12, and would accept "12,5"
  // below.
  EXPECT_DOUBLE_EQ(ServerStrToFloat("12.5"), 12.5);
  EXPECT_THROW(ServerStrToFloat("12,5"), EConvertError);
  EXPECT_THROW(ServerStrToFloat("abc"), EConvertError);
}
