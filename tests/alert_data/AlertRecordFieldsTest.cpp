// Alert records read numbers exactly as the server's number reader does, and take the
// first of a repeated attribute, as lookups by name do.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "alert_data/AlertReaders.h"
#include "alert_data/LocalTime.h"
#include "server_connection/MessageToServer.h"

namespace {

// The record's QUALITY, or "!" when reading raised.
std::string QualityOf(const std::string& text) {
  try {
    const TAlertRecords records = ReadAlertRecords(ParseXml("<W><A QUALITY=\"" + text + "\"/></W>")->GetChild(0));
    // The bits are compared, not the values, because NaN is unequal to itself and -0 equals 0; as
    // text of the bit pattern, both can be checked exactly.
    return std::to_string(std::bit_cast<uint64_t>(records.at(0).Quality));
  } catch (const EConvertError&) {
    return "!";
  }
}

// Gives the expected side of the comparison in the same form as QualityOf, with "!" for a raise,
// so the two readers must also agree on which texts they refuse.
std::string ReferenceOf(const std::string& text) {
  try {
    return std::to_string(std::bit_cast<uint64_t>(ServerStrToFloatOrNaN(text)));
  } catch (const EConvertError&) {
    return "!";
  }
}

TEST(AlertRecordFields, NumbersMatchTheServerNumberReader) {
  const char* const texts[] = {
      "1.25",  "87.5",   "0",      "-0",    "007",    "-12.75",           "0.1",  "123456789012345",
      "1234567890123456",  "0.000000000000001", "9.99999999999999", "1.",     ".5",   "1e3",
      " 2.5",  "2.5 ",   "+3",     "-",     "",       "1.2.3",            "abc",  "99999999999999999999",
      "4.35",  "-0.0",   "1.7976931348623157",
  };
  for (const char* text : texts) EXPECT_EQ(QualityOf(text), ReferenceOf(text)) << text;
}

TEST(AlertRecordFields, FirstOfARepeatedAttributeWins) {
  // The repeats are mixed with other attributes, so the first SYMBOL, TIME and NUM must win
  // wherever the second stands. The lookup by name at the end has to give the same X.
  const IXmlNodePtr root =
      ParseXml("<W><A SYMBOL=\"X\" TIME=\"5\" SYMBOL=\"Y\" NUM=\"1\" NUM=\"2\" TIME=\"6\"/></W>");
  const TAlertRecords records = ReadAlertRecords(root->GetChild(0));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Symbol, "X");
  EXPECT_EQ(records[0].Num, 1);
  EXPECT_EQ(records[0].TimeStamp, 5);
  EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetAttributes().Value("SYMBOL"), "X");
}

TEST(AlertRecordFields, AlertsOfOneReplyKeepTheirOwnTimes) {
  const TAlertRecords records =
      ReadAlertRecords(ParseXml("<W><A TIME=\"1700000000\"/><A TIME=\"1700000000\"/><A TIME=\"0\"/>"
                                "<A TIME=\"1700003600\"/><A/></W>")
                           ->GetChild(0));
  ASSERT_EQ(records.size(), 5u);
  // An equal neighbour, a 0 between two real times and a missing TIME would each expose a
  // converted time carried over from the alert before.
  const int32_t stamps[] = {1700000000, 1700000000, 0, 1700003600, 0};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].TimeStamp, stamps[i]);
    EXPECT_EQ(records[i].Time, UnixToLocal(stamps[i])) << i;
  }
}

}  // namespace
