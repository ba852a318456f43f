// The settings exports hand every value to the connection object in their argument order:
// an equal value opens no new session, a changed one exactly one, a changed user name or
// password resets the connection object once for each.
#include <functional>
#include <string>
#include <gtest/gtest.h>

#include "SimServer.h"
#include "TestSupport.h"
#include "alert_data/AllAlertsConnection.h"
#include "library/ModuleTable.h"
#include "library/SettingsExports.h"
#include "server_connection/MiscDebugWindows.h"
#include "velqor_alerts.h"

namespace {

// Every test runs the library against its own simulated server. The order in SetUp matters: the
// port is known only once the server listens, the library takes the address next, and the last
// wait makes sure the first session stands before a test counts sessions from there.
class SettingsExportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    address = "127.0.0.1:" + std::to_string(server.Port());
    AllowLibraryRestart();
    VQ_SetTcpIpServerAddress(address.c_str());
    connection = TAllAlertsConnection::GetInstance();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(test_support::WaitUntil([&] { return server.ConnectionCount() == 1; }));
  }
  void TearDown() override {
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }

  // Sessions the server has seen, after the event loop had time to open new ones.
  int SessionsAfterSettling(int expected) {
    // The wait ends as soon as the expected number is reached, so the 150 ms after it give a
    // surplus session time to appear. If no new session is expected, those 150 ms are the whole
    // observation time.
    test_support::WaitUntil([&] { return static_cast<int>(server.Connections().size()) >= expected; }, 3000);
    test_support::RunEventLoopFor(150);
    return static_cast<int>(server.Connections().size());
  }

  TSimServer server;
  std::string address;
  TAllAlertsConnection* connection = nullptr;
};

// Searches the pending text and the window's lines together, so it does not matter which of the
// two holds a report. Without a debug window the answer is false.
bool Reported(const std::string& text) {
  const TMiscDebugWindow* window = SharedDebugWindow();
  return window && (window->PendingText() + window->Lines().join("\n").toStdString()).find(text) != std::string::npos;
}

struct TSettingStep {
  const char* What;
  std::function<void(const std::string& address)> Call;
  // NewSessions and Resets are increases caused by this step alone, while Holds looks at the
  // settings as they stand afterwards.
  int NewSessions;
  int Resets;
  std::function<bool(const TAllAlertsConnection&)> Holds;
};

}  // namespace

TEST_F(SettingsExportsTest, EqualValuesRestartNothingChangedOnesRestartOnce) {
  const auto any = [](const TAllAlertsConnection&) { return true; };
  // The rows run in order on one connection object and build on each other: the null vendor id
  // must find the initial "DLL", a repeated call needs the row before it, and the refused SOCKS
  // host is recognised by level 7 still standing from an earlier row. The length limit is tried
  // from both sides: 4097 bytes are refused, 4096 are taken.
  const TSettingStep steps[] = {
      {"vendor null keeps DLL", [](auto&) { VQ_SetVendorID(nullptr); }, 0, 0,
       [](auto& c) { return c.VendorId() == "DLL"; }},
      {"same server address", [](auto& a) { VQ_SetTcpIpServerAddress(a.c_str()); }, 0, 0, any},
      {"empty vendor id", [](auto&) { VQ_SetVendorID(""); }, 1, 0, [](auto& c) { return c.VendorId().empty(); }},
      {"empty vendor id again", [](auto&) { VQ_SetVendorID(""); }, 0, 0, any},
      {"SOCKS defaults", [](auto&) { VQ_SetSocksProxyInformation(nullptr, 4, 1080, nullptr, nullptr); }, 0, 0, any},
      {"SOCKS port only", [](auto&) { VQ_SetSocksProxyInformation("", 4, 1081, "", ""); }, 1, 0,
       [](auto& c) { return c.Settings().Socks.Port == 1081; }},
      {"SOCKS level and account", [](auto&) { VQ_SetSocksProxyInformation("", 7, 1081, "su", "sp"); }, 1, 0,
       [](auto& c) {
         return c.Settings().Socks.Server.empty() && c.Settings().Socks.Level == 7 && c.Settings().Socks.Usercode == "su" &&
                c.Settings().Socks.Password == "sp";
       }},
      {"HTTP proxy", [](auto&) { VQ_SetHttpProxyInformation("pu", "pp", "ph", 3128); }, 1, 0,
       [](auto& c) {
         // All four values differ, so two arguments swapped on their way into the settings would
         // fail here.
         const THttpProxySettings& proxy = c.Settings().HttpProxy;
         return proxy.Username == "pu" && proxy.Password == "pp" && proxy.Host == "ph" && proxy.Port == 3128;
       }},
      {"same HTTP proxy", [](auto&) { VQ_SetHttpProxyInformation("pu", "pp", "ph", 3128); }, 0, 0, any},
      {"new user and password", [](auto&) { VQ_SetUsernameAndPassword("user", "secret"); }, 1, 2,
       [](auto& c) { return c.Username() == "user"; }},
      {"same user and password", [](auto&) { VQ_SetUsernameAndPassword("user", "secret"); }, 0, 0, any},
      {"overlong password refused whole",
       [](auto&) { VQ_SetUsernameAndPassword("other", std::string(kMaxSettingText + 1, 'p').c_str()); }, 0, 0,
       [](auto& c) { return c.Username() == "user" && Reported("VQ_SetUsernameAndPassword: a text of 4097 bytes"); }},
      {"overlong SOCKS host refused whole",
       [](auto&) { VQ_SetSocksProxyInformation(std::string(1 << 24, 'h').c_str(), 5, 9, "", ""); }, 0, 0,
       [](auto& c) { return c.Settings().Socks.Level == 7 && Reported("a text of 16777216 bytes is longer than the maximum"); }},
      {"overlong server address refused",
       [](auto&) { VQ_SetTcpIpServerAddress(std::string(kMaxSettingText + 1, 'a').c_str()); }, 0, 0, any},
      {"longest texts taken", [](auto&) { VQ_SetVendorID(std::string(kMaxSettingText, 'v').c_str()); }, 1, 0,
       [](auto& c) { return c.VendorId().size() == kMaxSettingText; }},
      {"connect, disconnect, debug information",
       [](auto&) {
         // These calls come while a session is open, and neither the connect nor the disconnect
         // may replace or end it.
         VQ_Connect();
         VQ_Disconnect();
         VQ_SetDebugInformation("ignored", 1, 2.5);
       },
       0, 0, any},
      {"reset", [](auto&) { VQ_Reset(); }, 1, 1, any},
  };
  for (const TSettingStep& step : steps) {
    SCOPED_TRACE(step.What);
    const int sessions = static_cast<int>(server.Connections().size());
    const int64_t resets = connection->ResetCount();
    step.Call(address);
    // Checked before the event loop runs again, so the resets must happen inside the export call
    // itself. A new user name with a new password gives 2 resets here but only 1 session below.
    EXPECT_EQ(connection->ResetCount() - resets, step.Resets);
    EXPECT_EQ(SessionsAfterSettling(sessions + step.NewSessions), sessions + step.NewSessions);
    // The number of sessions seen grows with the steps, but the open ones stay at one: a new
    // session replaces the old.
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(step.Holds(*connection));
  }
}

TEST_F(SettingsExportsTest, HelpAndSamplesLocationsRestartNothing) {
  const int sessions = static_cast<int>(server.Connections().size());
  // Kept for comparison, because an empty address turns help off and yet leaves the built-in
  // address in place.
  const std::string builtIn = connection->HelpUrl();
  EXPECT_TRUE(connection->GetHelpEnabled());
  VQ_SetHelpURL("");
  EXPECT_FALSE(connection->GetHelpEnabled());
  EXPECT_EQ(connection->HelpUrl(), builtIn);
  VQ_SetHelpURL("http://help.example.com/Help.html#");
  EXPECT_TRUE(connection->GetHelpEnabled());
  EXPECT_EQ(connection->HelpUrl(), "http://help.example.com/Help.html#");
  VQ_SetHelpURL(nullptr);
  EXPECT_FALSE(connection->GetHelpEnabled());

  VQ_SetReplacementSamplesURL("http://samples.example.com/");
  EXPECT_EQ(connection->ReplacementSamplesUrl(), "http://samples.example.com/");
  VQ_SetReplacementSamplesURL(nullptr);
  EXPECT_EQ(connection->ReplacementSamplesUrl(), "");
  EXPECT_EQ(SessionsAfterSettling(sessions), sessions);
}

// No login leaves before a user name is set, and the first one follows the user name.
TEST_F(SettingsExportsTest, LoginOnlyOnceAUserNameIsSet) {
  const auto logins = [&] {
    int count = 0;
    // Counts over all sessions, since a new user name opens another one and the login may arrive
    // there.
    for (TSimConnection* c : server.Connections())
      for (const TSimRequest& r : c->Requests()) count += r.Command() == "login";
    return count;
  };
  // A login that must not come cannot be waited for, so the test allows a fixed time instead.
  test_support::RunEventLoopFor(200);
  EXPECT_EQ(logins(), 0);
  VQ_SetUsernameAndPassword("user", nullptr);
  EXPECT_TRUE(test_support::WaitUntil([&] { return logins() == 1; }));
}
