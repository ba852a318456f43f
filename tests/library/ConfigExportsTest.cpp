// The two configuration texts of an alert window through the exports: each is set and read
// back as itself, also once the server's short form has replaced the alert configuration.
#include <string>
#include <QWidget>
#include <gtest/gtest.h>

#include "AlertService.h"
#include "SimServer.h"
#include "SimServerRequests.h"
#include "TestSupport.h"
#include "library/ModuleTable.h"
#include "velqor_alerts.h"

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class ConfigExportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    alerts = InstallAlertService(server);
    AllowLibraryRestart();
    VQ_SetTcpIpServerAddress(("127.0.0.1:" + std::to_string(server.Port())).c_str());
    host.resize(640, 480);
    host.show();
  }
  void TearDown() override {
    ShutDownLibrary();
    test_support::ProcessPostedEvents();
  }

  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  QWidget host;
};

}  // namespace

TEST_F(ConfigExportsTest, DataAndWindowConfigurationsAreEachTheirOwn) {
  const VQ_HWND window = VQ_CreateAlertWindow(host.winId());
  ASSERT_NE(window, 0u);
  // The server keeps the last value of a key twice given: its short form differs.
  const std::string data = "Sh_NHP=ON&Sh_NHP=OFF&WN=Two+Words";
  const std::string shortForm = "Sh_NHP=OFF&WN=Two+Words";
  const std::string layout = "C,2,3,60,4,200,0,0,";  // Symbol 60, Description 200, down, set 0
  VQ_SetDataConfig(window, data.c_str());
  VQ_SetWindowConfig(window, "B,2,3,60,4,200,0,0");
  for (int round = 0; round < 2; ++round) {  // reading one leaves the other as it was
    EXPECT_EQ(VQ_GetDataConfig(window), data);
    const std::string windowConfig = VQ_GetWindowConfig(window);
    EXPECT_TRUE(StartsWith(windowConfig, layout)) << windowConfig;
  }

  ASSERT_TRUE(test_support::WaitUntil([&] { return VQ_GetDataConfig(window) == shortForm; }))
      << VQ_GetDataConfig(window);
  EXPECT_EQ(test_support::RequestsOf(server, "set_config_info").back().Value("long_form"), data);
  const std::string windowConfig = VQ_GetWindowConfig(window);
  EXPECT_TRUE(StartsWith(windowConfig, layout)) << windowConfig;
  EXPECT_STREQ(VQ_GetWindowName(window), "Two Words");
  EXPECT_EQ(VQ_GetDataConfig(window), shortForm);

  // A layout set now leaves the server's short form alone, and the other way round.
  VQ_SetWindowConfig(window, "B,1,5,70,1,0");
  EXPECT_EQ(VQ_GetDataConfig(window), shortForm);
  EXPECT_TRUE(StartsWith(VQ_GetWindowConfig(window), "C,1,5,70,1,0,")) << VQ_GetWindowConfig(window);
  VQ_SetDataConfig(window, "Sh_NLP=ON");
  EXPECT_STREQ(VQ_GetDataConfig(window), "Sh_NLP=ON");
  EXPECT_TRUE(StartsWith(VQ_GetWindowConfig(window), "C,1,5,70,1,0,")) << VQ_GetWindowConfig(window);
  VQ_ReleaseWindow(window);
}
