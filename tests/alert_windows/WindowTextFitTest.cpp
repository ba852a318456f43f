// The alert window, the status window and the debug window show their texts whole at the
// default font and a 13-point font in several locales; screenshots of each go to the build
// folder (text_fit_screens) to be looked at.
#include <QApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "TextFit.h"
#include "alert_windows/StatusFrames.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

class WindowTextFit : public ::testing::Test {
protected:
  void SetUp() override {
    StartMiscDefaults();
    connection = test_support::NewQuietConnection();
    connection->SetServerAddress("127.0.0.1:" + std::to_string(test_support::FreeTcpPort()));
  }
  void TearDown() override {
    FreeAllAlertsConnection();
    test_support::ProcessPostedEvents();
    StopMiscDefaults();
  }

  TAllAlertsConnection* connection = nullptr;
};

// An alert window as the library makes one: the panel gets its host first, then its grid.
struct AlertWindow {
  AlertWindow() {
    host.resize(620, 320);
    panel = new TAlertPanel();
    panel->setParent(&host);
    panel->setGeometry(0, 0, 620, 320);
    grid = new TAlertGrid(panel);
    host.show();
    test_support::ProcessPostedEvents();
  }
  ~AlertWindow() { delete panel; }

  QWidget host;
  TAlertPanel* panel = nullptr;
  TAlertGrid* grid = nullptr;
};

// The description area is whole lines of its font high: 7 and a multiple of the line.
void ExpectWholeDescriptionLines(const TAlertPanel& panel) {
  const QPlainTextEdit* memo = panel.DescriptionMemo();
  const int line = QFontMetrics(memo->font()).height();
  const int text = memo->height() - 7;
  EXPECT_GE(text, line);
  EXPECT_EQ(text % line, 0) << "a part line shows in " << memo->height() << " px for a line of " << line;
}

// Both kinds of layout (alerts as rows, alerts as columns), with alerts and a description.
TEST_F(WindowTextFit, AlertWindowFitsItsFontInEveryDirection) {
  const struct {
    TAlertGridDirection direction;
    const char* screen;
  } layouts[] = {{agdDown, "alert_window_rows"}, {agdLeft, "alert_window_columns"}};
  for (int points : text_fit::kPointSizes) {
    for (const char* locale : text_fit::kLocales) {
      text_fit::FontAndLocale setting(points, locale);
      for (const auto& layout : layouts) {
        SCOPED_TRACE(std::string(layout.screen) + " " + locale + " " + std::to_string(points) + " pt");
        AlertWindow window;
        window.grid->SetDirection(layout.direction);
        window.grid->AlertsArrived(MakeAlerts(6), false);
        window.panel->SetDescription("Running up: +0.09 in less than one minute, on twice the usual volume.");
        test_support::ProcessPostedEvents();
        text_fit::ExpectNoCutTexts(window.host);
        ExpectWholeDescriptionLines(*window.panel);
        if (std::string(locale) == "en_US") text_fit::SaveScreen(window.host, layout.screen, points);
      }
    }
  }
}

TEST_F(WindowTextFit, StatusAndDebugWindowsFitTheirFont) {
  for (int points : text_fit::kPointSizes) {
    for (const char* locale : text_fit::kLocales) {
      text_fit::FontAndLocale setting(points, locale);
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(points) + " pt");
      QWidget host;
      host.resize(134, 25);
      auto* frame = new TStatusFrame(&host);
      frame->AddMessage("Connected to the alert server");
      host.show();
      TMiscDebugWindow debug(nullptr);
      debug.AddText("Class=EAssertionFailed, Message=a report, Location=somewhere\r\na second line");
      ASSERT_TRUE(test_support::WaitUntil([&] { return debug.Lines().size() == 2; }));
      text_fit::ExpectNoCutTexts(host);
      text_fit::ExpectNoCutTexts(debug);
      if (std::string(locale) == "en_US") {
        text_fit::SaveScreen(host, "status_window", points);
        text_fit::SaveScreen(debug, "debug_window", points);
      }
    }
  }
}

}  // namespace
