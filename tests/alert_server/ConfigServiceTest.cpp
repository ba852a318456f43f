// The simulated server's "edit_config_new": the choices it offers and the configuration
// string read back into a settings element.
#include <gtest/gtest.h>

#include "ConfigService.h"
#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

// A small set with one or two choices of each kind, so the tests can write out the expected XML in
// full. `Short` and `RUN` leave their last text empty, which covers choices without that part.
TSimConfigChoices SmallChoices() {
  TSimConfigChoices choices;
  choices.AlertTypes = {{"NHP", "New high", "q"}, {"RUN", "Run", ""}};
  choices.Filters = {{"MinPrice", "D", "Min", "$"}, {"Short", "B", "Shortable", ""}};
  choices.Exchanges = {{"X_A", "A", false}};
  choices.SymbolLists = {{"SL1", "Watch"}};
  return choices;
}

// `name` goes into the attribute as it stands, so a caller passes it already escaped, as in
// `a&amp;&lt;b`.
std::string Settings(const std::string& name, const std::string& inner) {
  return "<CONFIG WINDOW_NAME=\"" + name + "\">" + inner + "</CONFIG>";
}

}  // namespace

// Each key the choices know becomes its element; values are decoded and escaped; keys
// the choices do not know are dropped.
TEST(ConfigServiceTest, SettingsElementReadsTheConfigurationString) {
  // All four containers are expected even when nothing is chosen, each as an opening and a closing
  // tag.
  const std::string empty = "<ALERT_TYPES></ALERT_TYPES><WINDOW_SPECIFIC_FILTERS></WINDOW_SPECIFIC_FILTERS>"
                            "<EXCHANGES></EXCHANGES><SYMBOL_LISTS></SYMBOL_LISTS>";
  // In the second case `Sh_NHP=ON` selects the alert type and `QNHP=2.5` gives its quality, while
  // `Sh_XYZ` and the bare `Junk` leave no trace. In the third, `1%2C5` is decoded to `1,5`,
  // `Short=ON` becomes the value 1, and the window name is decoded to `a&<b` before it is escaped
  // for XML.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", Settings("", empty)},
      {"Sh_NHP=ON&QNHP=2.5&Sh_XYZ=ON&Junk",
       Settings("", "<ALERT_TYPES><NHP QUALITY=\"2.5\"/></ALERT_TYPES><WINDOW_SPECIFIC_FILTERS></WINDOW_SPECIFIC_FILTERS>"
                    "<EXCHANGES></EXCHANGES><SYMBOL_LISTS></SYMBOL_LISTS>")},
      {"MinPrice=1%2C5&Short=ON&X_A=ON&SL1=ON&WN=a%26%3Cb",
       Settings("a&amp;&lt;b", "<ALERT_TYPES></ALERT_TYPES><WINDOW_SPECIFIC_FILTERS><MinPrice VALUE=\"1,5\"/>"
                               "<Short VALUE=\"1\"/></WINDOW_SPECIFIC_FILTERS><EXCHANGES><X_A/></EXCHANGES>"
                               "<SYMBOL_LISTS><SL1/></SYMBOL_LISTS>")},
  };
  for (const auto& [config, expected] : cases) EXPECT_EQ(SettingsElement(SmallChoices(), config), expected) << config;
}

// The reply offers every choice and marks one strategy current with the request's settings.
TEST(ConfigServiceTest, AnswersOverTheWire) {
  TSimServer server;
  ASSERT_TRUE(server.Listen());
  const auto service = InstallConfigService(server, SmallChoices());
  sim_test::TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  client.SendSession(sim_test::Request(5, {{"command", "edit_config_new"}, {"config", "Sh_RUN=ON"},
                                           {"disabled_supported", "1"}, {"which_samples", "x"}}));
  std::string body;
  // Frames with other ids are passed over; an empty body under id 5 counts as no answer yet.
  ASSERT_TRUE(test_support::WaitUntil([&] {
    for (const sim_test::TFrame& frame : client.ReceivedFrames())
      if (frame.Id == 5) body = frame.Body;
    return !body.empty();
  }));
  // `rfind` with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(body.rfind("<API><CONFIG><ALERT_TYPES><NHP DESCRIPTION=\"New high\" QUALITY_NAME=\"q\"/>", 0), 0u);
  EXPECT_NE(body.find("<Short TYPE=\"B\" DESCRIPTION=\"Shortable\"/>"), std::string::npos);
  // The whole settings element must follow the description directly, so the marked strategy is the
  // one that holds the request's `RUN`.
  EXPECT_NE(body.find("CURRENT=\"1\"" + std::string(" DESCRIPTION=\"The settings of this window.\">") +
                      Settings("", "<ALERT_TYPES><RUN/></ALERT_TYPES><WINDOW_SPECIFIC_FILTERS></WINDOW_SPECIFIC_FILTERS>"
                                   "<EXCHANGES></EXCHANGES><SYMBOL_LISTS></SYMBOL_LISTS>")),
            std::string::npos);
  EXPECT_NE(body.find("<FOLDER NAME=\"Samples from x\">"), std::string::npos);
  // The service records the configuration string as the client sent it, once per request.
  EXPECT_EQ(service->Requests(), std::vector<std::string>{"Sh_RUN=ON"});
}
