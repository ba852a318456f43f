// The login and alert readers: parsed XML in, plain values out.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

#include "alert_data/AlertReaders.h"
#include "alert_data/LocalTime.h"
#include "platform/Exceptions.h"

namespace {

// Small XML documents go through the readers, and the plain values that come out are compared
// field by field. ParseXml returns a node whose first child is the root element, and FindXmlNode
// walks from there by child index or tag name to the node a reader takes. Alert records carry a
// local time, so their tests run on this fixture, which pins the zone to UTC; the integer and
// login tests read no clock and do without it.
class UtcZone : public ::testing::Test {
protected:
  void SetUp() override {
    // The C library takes up a changed TZ only at tzset; without both calls the expected day
    // numbers would shift with the zone of the machine.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

using AlertRecordReading = UtcZone;

// Every attribute of an alert element, each read the way its field asks for.
TEST_F(AlertRecordReading, ReadsEveryFieldAndDefaultsMissingOnes) {
  // The path {0, "DATA", 0} goes to the root R, then to its child DATA, then to the first window
  // W, whose children become the records.
  const IXmlNodePtr data = FindXmlNode(ParseXml(
      "<R><DATA><W ID='1'>"
      "<A SYMBOL='MSFT' TYPE='NHP' TIME='86400' DESCRIPTION='New high &amp; more' QUALITY='1.5'"
      " RELVOL='0.25' NUM='7' DAY_RANGE='-3.5e1' HISTORICAL='1'/>"
      "<other/>"
      "<A TIME='x12' NUM='3.0' HISTORICAL='99999999999' QUALITY=''/>"
      "</W></DATA></R>"), {0, "DATA", 0});
  const TAlertRecords rows = ReadAlertRecords(data);
  // Three children give three records: the reader does not look at the tag, so <other/> counts as
  // an alert with no attributes.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Symbol, "MSFT");
  EXPECT_EQ(rows[0].AlertType, "NHP");
  EXPECT_EQ(rows[0].TimeStamp, 86400);
  // 86400 seconds are exactly one day, so day 25570 puts 1 January 1970 at day 25569. Any zone
  // other than UTC would add a fraction here.
  EXPECT_DOUBLE_EQ(rows[0].Time, 25570.0);
  EXPECT_EQ(rows[0].Description, "New high & more");
  EXPECT_DOUBLE_EQ(rows[0].Quality, 1.5);
  EXPECT_DOUBLE_EQ(rows[0].RelVol, 0.25);
  EXPECT_EQ(rows[0].Num, 7);
  EXPECT_DOUBLE_EQ(rows[0].DayRange, -35.0);
  EXPECT_EQ(rows[0].Historical, 1);
  // Row 1 has no attributes and row 2 has unreadable ones, yet both end with the same defaults.
  // 'x12', '3.0' and a number past 32 bits fall back to 0, an empty QUALITY gives NaN instead of
  // raising, and a time stamp of 0 gives Time 0.0, not the day of the epoch.
  for (const TAlertRecord* row : {&rows[1], &rows[2]}) {
    EXPECT_EQ(row->Symbol, "");
    EXPECT_EQ(row->TimeStamp, 0);
    EXPECT_EQ(row->Time, 0.0);
    EXPECT_TRUE(std::isnan(row->Quality));
    EXPECT_TRUE(std::isnan(row->RelVol));
    EXPECT_TRUE(std::isnan(row->DayRange));
    EXPECT_EQ(row->Num, 0);
    EXPECT_EQ(row->Historical, 0);
  }
}

TEST_F(AlertRecordReading, ANumberFieldThatIsNotANumberRaises) {
  for (const char* attribute : {"QUALITY", "RELVOL", "DAY_RANGE"}) {
    // The comma makes '1,5' unreadable whatever the locale. Floating point fields raise on such
    // text, unlike the integer fields, which fall back to 0; only a missing or empty one becomes
    // NaN.
    const std::string xml = std::string("<W><A ") + attribute + "='1,5'/></W>";
    EXPECT_THROW(ReadAlertRecords(FindXmlNode(ParseXml(xml), {0})), EConvertError) << attribute;
  }
}

// In an alert reply an unreadable number drops only its alert; the others of its window
// and of the windows after it keep their order, and the first one lost is named.
TEST_F(AlertRecordReading, AnUnreadableNumberDropsOnlyItsAlert) {
  for (const char* attribute : {"QUALITY", "RELVOL", "DAY_RANGE"}) {
    SCOPED_TRACE(attribute);
    const std::string bad = std::string(" ") + attribute + "='1,5'";
    const IXmlNodePtr data = FindXmlNode(
        ParseXml("<R><DATA><W ID='0000000A'><A SYMBOL='A1'/><A SYMBOL='BAD'" + bad + "/><A SYMBOL='A2'/></W>"
                 "<W ID='0000000B'><A SYMBOL='B1'/></W></DATA></R>"),
        {0, "DATA"});
    TUnreadableAlerts unreadable;
    // The same text that makes ReadAlertRecords raise is caught here alert by alert, so BAD
    // disappears from between A1 and A2 while window 0000000B is still read.
    const std::vector<TWindowAlerts> entries = ReadWindowAlerts(data, &unreadable);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].Alerts.size(), 2u);
    EXPECT_EQ(entries[0].Alerts[0].Symbol, "A1");
    EXPECT_EQ(entries[0].Alerts[1].Symbol, "A2");
    ASSERT_EQ(entries[1].Alerts.size(), 1u);
    EXPECT_EQ(entries[1].Alerts[0].Symbol, "B1");
    EXPECT_EQ(unreadable.Count, 1u);
    // With a single loss the text ends after the window; a total is added only from the second
    // loss on.
    EXPECT_EQ(UnreadableAlertsText(unreadable),
              "Exception in ReceiveAlertData:  EConvertError, '1,5' is not a valid floating point value in " +
                  std::string(attribute) + "; alert dropped: symbol \"BAD\", window \"0000000A\"");
    EXPECT_EQ(ReadWindowAlerts(data).size(), 2u);  // uncounted, the same entries
  }
  // Two alerts are lost for different fields. Only the first, with 'q' in QUALITY, is described;
  // the second, with 'r' in RELVOL, shows up just in the total of 2.
  TUnreadableAlerts two;
  ReadWindowAlerts(FindXmlNode(ParseXml("<R><DATA><W ID='1'><A SYMBOL='X' QUALITY='q'/><A RELVOL='r'/></W></DATA></R>"),
                               {0, "DATA"}),
                   &two);
  EXPECT_EQ(UnreadableAlertsText(two),
            "Exception in ReceiveAlertData:  EConvertError, 'q' is not a valid floating point value in QUALITY; "
            "alert dropped: symbol \"X\", window \"1\"; 2 alerts of this reply dropped");
  EXPECT_EQ(UnreadableAlertsText(TUnreadableAlerts()), "");
}

// Texts past what an alert keeps are cut there and counted; texts at the bound stay whole.
TEST_F(AlertRecordReading, TextsPastTheirBoundsAreCutAndCounted) {
  const size_t description = kMaxAlertDescriptionLength, code = kMaxAlertCodeLength;
  // The length is what the document sends, kept is what the record holds afterwards, and cut is
  // the expected number of shortened texts, not of lost characters: a description of 4 << 20
  // characters still counts as 1.
  struct Case {
    const char* attribute;
    size_t length, kept, cut;
  } cases[] = {
      {"DESCRIPTION", description, description, 0}, {"DESCRIPTION", description + 1, description, 1},
      {"DESCRIPTION", 4 << 20, description, 1},      {"SYMBOL", code, code, 0},
      {"SYMBOL", code + 1, code, 1},                 {"TYPE", 1 << 20, code, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " of " + std::to_string(c.length));
    // The four letters of "head" and length - 4 times 'x' add up to exactly the length. The
    // distinct start shows that the cut takes the end of the text and keeps its beginning.
    const std::string value = "head" + std::string(c.length - 4, 'x');
    const IXmlNodePtr data =
        FindXmlNode(ParseXml("<R><DATA><W ID='1'><A " + std::string(c.attribute) + "='" + value + "'/><A SYMBOL='B'/>" +
                             "</W></DATA></R>"),
                    {0, "DATA"});
    size_t cut = 0;
    // The counter for cut texts works without one for unreadable alerts, so null is passed for the
    // latter. A cut alert stays in the list, and the alert after it is read as usual.
    const std::vector<TWindowAlerts> entries = ReadWindowAlerts(data, nullptr, &cut);
    ASSERT_EQ(entries.at(0).Alerts.size(), 2u);
    const TAlertRecord& alert = entries[0].Alerts[0];
    const std::string& kept = std::string(c.attribute) == "DESCRIPTION" ? alert.Description
                              : std::string(c.attribute) == "SYMBOL"    ? alert.Symbol
                                                                        : alert.AlertType;
    EXPECT_EQ(kept, value.substr(0, c.kept));
    EXPECT_EQ(entries[0].Alerts[1].Symbol, "B");
    EXPECT_EQ(cut, c.cut);
    size_t cutAgain = 0;
    // Reading the window node directly must cut in the same way and count the same, so both
    // readers keep one rule.
    EXPECT_EQ(ReadAlertRecords(data->GetChild(0), &cutAgain).at(0).Description, alert.Description);
    EXPECT_EQ(cutAgain, c.cut);
  }
}

TEST_F(AlertRecordReading, WindowEntriesFollowDocumentOrder) {
  // The second window has neither ID nor alerts and still gets an entry, with an empty id. The
  // first and third ids differ only in case and stay two entries, each spelled as sent.
  const IXmlNodePtr data = FindXmlNode(
      ParseXml("<R><DATA><W ID='0000000A'><A/><A/></W><W/><W ID='0000000a'/></DATA></R>"), {0, "DATA"});
  const std::vector<TWindowAlerts> entries = ReadWindowAlerts(data);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].WindowId, "0000000A");
  EXPECT_EQ(entries[0].Alerts.size(), 2u);
  EXPECT_EQ(entries[1].WindowId, "");
  EXPECT_TRUE(entries[1].Alerts.empty());
  EXPECT_EQ(entries[2].WindowId, "0000000a");
  // A reply without a DATA node can be passed on as null and reads as no windows.
  EXPECT_TRUE(ReadWindowAlerts(nullptr).empty());
}

TEST(ServerIntegers, DecimalThirtyTwoBitOnly) {
  // The expected -1 is the default handed in and marks refused text; no accepted case has that
  // value. 2147483647 is the largest number taken, and 2147483648, one more, is refused instead of
  // wrapping. A sign may lead, but blanks, fractions, exponents and hex may not.
  const struct {
    const char* text;
    int32_t expected;
  } cases[] = {{"0", 0},          {"42", 42},         {"-17", -17},        {"+5", 5},
               {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", -1},
               {"", -1},          {"-", -1},          {"1.0", -1},         {" 1", -1},
               {"1e3", -1},       {"0x10", -1},       {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(ServerStrToIntDef(c.text, -1), c.expected) << '"' << c.text << '"';
}

TEST(LoginReaders, AccountStatus) {
  // The payment number is read only for the state 'good': 'another user' carries a 9 and still
  // gives 0. States match by exact case, so 'Good' is unknown, just like a missing attribute or
  // element.
  const struct {
    const char* xml;
    bool known;
    TAccountState state;
    int32_t nextPayment;
  } cases[] = {
      {"<L><ACCOUNT_STATUS STATE='good' NEXT_PAYMENT='1234'/></L>", true, TAccountState::Good, 1234},
      {"<L><ACCOUNT_STATUS STATE='good' NEXT_PAYMENT='soon'/></L>", true, TAccountState::Good, 0},
      {"<L><ACCOUNT_STATUS STATE='good'/></L>", true, TAccountState::Good, 0},
      {"<L><ACCOUNT_STATUS STATE='another user' NEXT_PAYMENT='9'/></L>", true, TAccountState::AnotherUser, 0},
      {"<L><ACCOUNT_STATUS STATE='bad username'/></L>", true, TAccountState::BadUsername, 0},
      {"<L><ACCOUNT_STATUS STATE='bad password'/></L>", true, TAccountState::BadPassword, 0},
      {"<L><ACCOUNT_STATUS STATE='require payment'/></L>", true, TAccountState::RequirePayment, 0},
      {"<L><ACCOUNT_STATUS STATE='Good' NEXT_PAYMENT='5'/></L>", false, TAccountState::None, 0},
      {"<L><ACCOUNT_STATUS/></L>", false, TAccountState::None, 0},
      {"<L/>", false, TAccountState::None, 0},
  };
  for (const auto& c : cases) {
    const TAccountStatusReading reading = ReadAccountStatus(ParseXml(c.xml));
    EXPECT_EQ(reading.Known, c.known) << c.xml;
    EXPECT_EQ(reading.State, c.state) << c.xml;
    EXPECT_EQ(reading.NextPayment, c.nextPayment) << c.xml;
  }
}

TEST(LoginReaders, RestartKeysReplaceOnlyWhatTheReplyCarries) {
  // An attribute that is present replaces its key even when it is empty, while an absent one
  // leaves the key alone: LAST_ID='' clears RestartAfter, but a bare RESTART changes nothing and
  // still counts as present.
  const struct {
    const char* xml;
    bool present;
    TRestartKeys expected;
  } cases[] = {
      {"<L><RESTART LAST_ID='9' KEY='k2' SEQUENCE='s2'/></L>", true, {"9", "k2", "s2"}},
      {"<L><RESTART KEY='k2'/></L>", true, {"old", "k2", "seq"}},
      {"<L><RESTART LAST_ID=''/></L>", true, {"", "key", "seq"}},
      {"<L><RESTART/></L>", true, {"old", "key", "seq"}},
      {"<L><TIME/></L>", false, {"old", "key", "seq"}},
  };
  for (const auto& c : cases) {
    // ReadRestart writes into the keys it is given, so each case starts from fresh ones.
    TRestartKeys keys{"old", "key", "seq"};
    EXPECT_EQ(ReadRestart(ParseXml(c.xml), keys), c.present) << c.xml;
    EXPECT_EQ(keys.RestartAfter, c.expected.RestartAfter) << c.xml;
    EXPECT_EQ(keys.RestartKey, c.expected.RestartKey) << c.xml;
    EXPECT_EQ(keys.Sequence, c.expected.Sequence) << c.xml;
  }
}

TEST(LoginReaders, ServerTimeAndStatus) {
  // Both flags are set by the exact text '1'; 'true' and '01' leave them off. The two time fields
  // fall back separately: SECONDS='abc' gives 0 while the 12 milliseconds beside it are kept.
  const struct {
    const char* xml;
    int32_t seconds, milliseconds;
    bool forGood, graceful;
    const char* message;
  } cases[] = {
      {"<L><TIME SECONDS='1000' MILLISECONDS='250'/></L>", 1000, 250, false, false, ""},
      {"<L><TIME SECONDS='abc' MILLISECONDS='12'/></L>", 0, 12, false, false, ""},
      {"<L/>", 0, 0, false, false, ""},
      {"<L><STATUS DISCONNECT_FOR_GOOD='1' VQ-ErrorMsg='Bye'/></L>", 0, 0, true, false, "Bye"},
      {"<L><STATUS DISCONNECT_FOR_GOOD='true' GRACEFUL_RESTART='1'/></L>", 0, 0, false, true, ""},
      {"<L><STATUS GRACEFUL_RESTART='01'/></L>", 0, 0, false, false, ""},
  };
  for (const auto& c : cases) {
    const IXmlNodePtr root = ParseXml(c.xml);
    const TServerTimeReading time = ReadServerTime(root);
    EXPECT_EQ(time.Seconds, c.seconds) << c.xml;
    EXPECT_EQ(time.Milliseconds, c.milliseconds) << c.xml;
    const TLoginStatusReading status = ReadLoginStatus(root);
    EXPECT_EQ(status.DisconnectForGood, c.forGood) << c.xml;
    EXPECT_EQ(status.GracefulRestart, c.graceful) << c.xml;
    EXPECT_EQ(status.ErrorMessage, c.message) << c.xml;
  }
  // An empty server message gives a fixed sentence, so the user never sees a bare prefix with
  // nothing behind it.
  EXPECT_EQ(DisconnectedForGoodText(""), "Disconnected by server.");
  EXPECT_EQ(DisconnectedForGoodText("Account closed"), "Message from server:  Account closed");
}

}  // namespace
