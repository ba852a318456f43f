// The server-side faults of the resilience run put on the wire what they promise, and the
// injector books as unreadable exactly the alerts of the answers it spoilt.
#include <gtest/gtest.h>

#include <zlib.h>

#include "AlertService.h"
#include "FaultInjector.h"
#include "SimTestClient.h"
#include "TestSupport.h"

using test_support::WaitUntil;

namespace {

const std::string kReply =
    "<API><DATA><WINDOW ID=\"0000000A\"><ALERT ID=\"1\" QUALITY=\"2.50\" DESCRIPTION=\"d\"/></WINDOW>"
    "</DATA><VIEW_MRU/><RESTART LAST_ID=\"1\"/></API>";

// Inflates raw deflate input from a fresh window (the stored block needs none).
std::string InflateRaw(const std::string& bytes, int& result) {
  const test_support::TInflated inflated = test_support::InflateAll(bytes, -MAX_WBITS);
  result = inflated.Result;
  return inflated.Content;
}

}  // namespace

// A stored block cut short gives out what it carries and waits for the rest.
TEST(FaultBytes, StoredBlockCutShortInflatesItsPart) {
  int result = 0;
  EXPECT_EQ(InflateRaw(fault_bytes::StoredBlock(10, "frame"), result), "frame");
  EXPECT_EQ(result, Z_OK);
  EXPECT_EQ(InflateRaw(fault_bytes::StoredBlock(5, "frame"), result), "frame");
}

// Each spoiling keeps the document's shape except for the one fault it makes.
TEST(FaultBytes, SpoiltReplies) {
  const std::string mismatched = fault_bytes::WithMismatchedEndTag(kReply).value();
  EXPECT_NE(mismatched.find("</DATUM>"), std::string::npos);
  EXPECT_EQ(mismatched.find("</DATA>"), std::string::npos);

  const std::string word = fault_bytes::WithWordQuality(kReply).value();
  EXPECT_NE(word.find("QUALITY=\"high\""), std::string::npos);
  EXPECT_EQ(word.find("2.50"), std::string::npos);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId(kReply), 1);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId("<W ID=\"7\"><A SYMBOL=\"x\"/><A ID=\"42\" QUALITY=\"1\"/></W>"), 42);
  EXPECT_EQ(fault_bytes::FirstQualityAlertId("<W ID=\"7\"><A QUALITY=\"1\"/></W>"), std::nullopt);

  const std::string ghost = fault_bytes::WithUnknownWindow(kReply, 2).value();
  EXPECT_EQ(ghost.find(std::string("<DATA><WINDOW ID=\"") + kUnknownWindowId + "\">"), kReply.find("<DATA>"));
  EXPECT_NE(ghost.find(std::string(kGhostDescription) + " 1"), std::string::npos);
  EXPECT_NE(ghost.find("ID=\"0000000A\""), std::string::npos);

  for (const auto& spoil : {fault_bytes::WithMismatchedEndTag, fault_bytes::WithWordQuality})
    EXPECT_FALSE(spoil("<API><RESTART/></API>").has_value());
  EXPECT_FALSE(fault_bytes::WithUnknownWindow("<API/>", 1).has_value());
}

// Pieces deflated apart follow one another in one stream, and a filled piece gives exactly
// its prefix, filler and suffix: the bomb and the huge document are made that way.
TEST(FaultBytes, DeflatedPiecesJoinIntoOneStream) {
  const std::string joined = fault_bytes::DeflatedPiece("head") + fault_bytes::DeflatedFill("<a>", 'x', 300000, "</b>") +
                             fault_bytes::DeflatedFill("", '\0', 1 << 20, "");
  int result = 0;
  const std::string inflated = InflateRaw(joined, result);
  EXPECT_EQ(result, Z_OK);
  EXPECT_EQ(inflated, "head<a>" + std::string(300000, 'x') + "</b>" + std::string(1 << 20, '\0'));
  EXPECT_LT(fault_bytes::DeflatedFill("", '\0', 1 << 20, "").size(), 2000u);  // a bomb's ratio
}

// The hostile changes of an answer keep the alerts and their tags where the run reads them.
TEST(FaultBytes, HostileReplies) {
  const std::string flood = fault_bytes::WithWindowFlood(kReply, 3).value();
  EXPECT_EQ(flood.find("<DATA><WINDOW ID=\"FLOOD-1\"/><WINDOW ID=\"FLOOD-2\"/><WINDOW ID=\"FLOOD-3\"/>"),
            kReply.find("<DATA>"));
  EXPECT_NE(flood.find("ID=\"0000000A\""), std::string::npos);

  const std::string described = fault_bytes::WithLongDescription(kReply, 5).value();
  EXPECT_NE(described.find("DESCRIPTION=\"dxxxxx\""), std::string::npos);
  const std::string typed = fault_bytes::WithAlertType("<A TYPE=\"NHP\" DATA_TYPE=\"x\"/>", "HUGE7").value();
  EXPECT_EQ(typed, "<A TYPE=\"HUGE7\" DATA_TYPE=\"x\"/>");

  EXPECT_FALSE(fault_bytes::WithWindowFlood("<API/>", 1).has_value());
  EXPECT_FALSE(fault_bytes::WithLongDescription("<API/>", 1).has_value());
  EXPECT_FALSE(fault_bytes::WithAlertType("<A DATA_TYPE=\"x\"/>", "T").has_value());
}

// A fault that needs a logged-in connection does nothing without one; an armed fault makes
// the injector busy until its answer comes, and a spoilt answer's alerts are booked.
TEST(FaultInjector, ArmsAndBooksUnreadableAlerts) {
  TSimServer server;
  ASSERT_TRUE(server.Listen());
  auto service = InstallAlertService(server);
  TFaultInjector injector(server, *service, 1);
  std::vector<EServerFault> applied;
  injector.OnApplied = [&](EServerFault kind) { applied.push_back(kind); };

  EXPECT_FALSE(injector.Inject(EServerFault::CloseAtOnce));
  EXPECT_TRUE(injector.Inject(EServerFault::MalformedXml));
  EXPECT_TRUE(injector.Busy());
  EXPECT_FALSE(injector.Inject(EServerFault::NonNumericQuality));

  sim_test::TTestClient client(server.Port());
  client.SendSession(sim_test::Request(1, {{"command", "login"}, {"username", "u"}}) +
                     sim_test::Request(2, {{"command", "set_config_info"}, {"window_id", "0000000A"},
                                           {"long_form", "WN=A"}}) +
                     sim_test::Request(3, {{"command", "get_alerts"}}));
  ASSERT_TRUE(WaitUntil([&] { return service->GenerateAlerts("0000000A", 3) == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return !applied.empty(); }));
  EXPECT_EQ(applied, std::vector<EServerFault>{EServerFault::MalformedXml});
  EXPECT_FALSE(injector.Busy());
  EXPECT_EQ(injector.UnreadableAlerts().size(), 3u);
  EXPECT_TRUE(WaitUntil([&] {
    return sim_test::InflateAll(client.Received()).Content.find("</DATUM>") != std::string::npos;
  }));

  // A word for a number spoils one alert: only that one is booked.
  EXPECT_TRUE(injector.Inject(EServerFault::NonNumericQuality));
  client.SendRaw(client.Compress(sim_test::Request(4, {{"command", "get_alerts"}})));
  ASSERT_TRUE(WaitUntil([&] { return service->GenerateAlerts("0000000A", 3) == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return applied.size() == 2; }));
  EXPECT_EQ(applied.back(), EServerFault::NonNumericQuality);
  EXPECT_EQ(injector.UnreadableAlerts().size(), 4u);

  EXPECT_TRUE(injector.Inject(EServerFault::CloseAtOnce));
  EXPECT_TRUE(client.WaitForClose());
  EXPECT_EQ(applied.back(), EServerFault::CloseAtOnce);
}
