// The backtally dialog's request, built from the dialog's controls, and the grid's
// Run/Stop button that shows the dialog and starts a run with it.
#include <functional>
#include <map>
#include <string>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "AlertService.h"
#include "BacktallyService.h"
#include "ConnectionTestAccess.h"
#include "ModalDialogs.h"
#include "SimServer.h"
#include "alert_windows/BacktallyConfigWindows.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/GridCommands.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using test_support::WhenModal;

const char* const kNames[] = {"command",          "entry_condition",   "success_direction",
                              "success_type",     "success_min_move",  "timeout_type",
                              "timeout_minutes",  "exit_condition_type", "exit_condition",
                              "entry_time_start", "entry_time_end",    "window_id"};

using TPairs = std::map<std::string, std::string>;

// The request's values by name, after checking that the names come in their fixed order.
TPairs Pairs(const TMessageToServer& request) {
  TPairs pairs;
  EXPECT_EQ(request.size(), std::size(kNames));
  for (size_t i = 0; i < request.size() && i < std::size(kNames); ++i) {
    EXPECT_EQ(request[i].Name, kNames[i]) << i;
    pairs[request[i].Name] = request[i].Value;
  }
  return pairs;
}

class BacktallyConfigWindowTest : public AlertGridFixture {
protected:
  TPairs Request() { return Pairs(window.GetRequest("Sh_NHP=on&WN=Mine", "0000ABCD")); }
  TBacktallyConfigWindow window;
};

}  // namespace

// The dialog as created asks for an upward move of a cent, entries from 30 minutes after
// the open to the close, an exit 30 minutes after entry and no other exit.
TEST_F(BacktallyConfigWindowTest, DefaultsGiveTheTwelvePairs) {
  const TPairs expected = {
      {"command", "backtally_new_request"}, {"entry_condition", "Sh_NHP=on&WN=Mine"},
      {"success_direction", "+"},           {"success_type", "$"},
      {"success_min_move", "0.01"},         {"timeout_type", "minutes"},
      {"timeout_minutes", "30"},            {"exit_condition_type", "none"},
      {"exit_condition", ""},               {"entry_time_start", "30"},
      {"entry_time_end", "0"},              {"window_id", "0000ABCD"},
  };
  EXPECT_EQ(Request(), expected);
  EXPECT_FALSE(window.ExitCondAnotherAlertRadioButton->isEnabled());
}

// Each choice changes only its own pairs; the trailing stops pick the code of the
// opposite direction and URL-encode the typed value.
TEST_F(BacktallyConfigWindowTest, ChoicesChangeTheirPairs) {
  struct TCase {
    const char* Name;
    std::function<void(TBacktallyConfigWindow&)> Choose;
    TPairs Changed;
  };
  const TCase cases[] = {
      {"down, percent trailing stop",
       [](TBacktallyConfigWindow& w) {
         w.PriceMovesDownRadioButton->setChecked(true);
         w.ExitCondPercentRadioButton->setChecked(true);
       },
       {{"success_direction", "-"},
        {"exit_condition_type", "auto"},
        {"exit_condition", "form=1&Sh_TSPU=on&QTSPU=0.5"}}},
      {"up, bars trailing stop",
       [](TBacktallyConfigWindow& w) { w.ExitCondBarsRadioButton->setChecked(true); },
       {{"exit_condition_type", "auto"}, {"exit_condition", "form=1&Sh_TSVD=on&QTSVD=0.5"}}},
      {"down, bars trailing stop typed with a blank and an ampersand",
       [](TBacktallyConfigWindow& w) {
         w.PriceMovesDownRadioButton->setChecked(true);
         w.ExitCondBarsRadioButton->setChecked(true);
         w.ExitCondBarsEdit->setText("1 2&Q=9");
       },
       {{"success_direction", "-"},
        {"exit_condition_type", "auto"},
        {"exit_condition", "form=1&Sh_TSVU=on&QTSVU=1%202%26Q%3D9"}}},
      {"percent success",
       [](TBacktallyConfigWindow& w) { w.ByAtLeastPercentRadioButton->setChecked(true); },
       {{"success_type", "%"}, {"success_min_move", "0.1"}}},
      {"dollar success sends the dollar edit as typed",
       [](TBacktallyConfigWindow& w) { w.ByAtLeastDollarsEdit->setText(" 2,5 "); },
       {{"success_min_move", " 2,5 "}}},
      {"at the close still sends the minutes",
       [](TBacktallyConfigWindow& w) {
         w.ExitTimeAtTheCloseRadioButton->setChecked(true);
         w.ExitTimeMinutesAfterEdit->setText("45");
       },
       {{"timeout_type", "close"}, {"timeout_minutes", "45"}}},
      {"at next open",
       [](TBacktallyConfigWindow& w) { w.ExitTimeAtTheOpenRadioButton->setChecked(true); },
       {{"timeout_type", "open"}}},
      {"entry times as typed",
       [](TBacktallyConfigWindow& w) {
         w.EntryTimeStartEdit->setText("");
         w.EntryTimeEndEdit->setText("x&y");
       },
       {{"entry_time_start", ""}, {"entry_time_end", "x&y"}}},
      {"another alert without a configuration",
       [](TBacktallyConfigWindow& w) {
         w.ExitCondAnotherAlertRadioButton->setEnabled(true);
         w.ExitCondAnotherAlertRadioButton->setChecked(true);
       },
       {}},
  };
  const TPairs defaults = Pairs(TBacktallyConfigWindow().GetRequest("Sh_NHP=on&WN=Mine", "0000ABCD"));
  for (const TCase& c : cases) {
    TBacktallyConfigWindow fresh;
    c.Choose(fresh);
    TPairs expected = defaults;
    for (const auto& [name, value] : c.Changed) expected[name] = value;
    EXPECT_EQ(Pairs(fresh.GetRequest("Sh_NHP=on&WN=Mine", "0000ABCD")), expected) << c.Name;
  }
}

// Configure edits the exit alert in the shared dialog: a refusal changes nothing; an
// acceptance stores the dialog's string and selects "Another alert", sent as "manual" only
// when the string is not empty.
TEST_F(BacktallyConfigWindowTest, ConfigureSetsAnotherAlert) {
  WhenModal<TConfigureAlertsForm>([](TConfigureAlertsForm& form) { form.reject(); });
  window.ExitCondConfigureButton->click();
  EXPECT_EQ(window.ExitAlertConfig(), "");
  EXPECT_FALSE(window.ExitCondAnotherAlertRadioButton->isEnabled());
  EXPECT_TRUE(window.ExitCondNoneRadioButton->isChecked());

  struct TCase {
    const char* WindowName;
    const char* Type;
  };
  for (const TCase& c : {TCase{"", "none"}, TCase{"Exit 1", "manual"}}) {
    std::string accepted;
    WhenModal<TConfigureAlertsForm>([&](TConfigureAlertsForm& form) {
      form.SettingsPages().WindowNameEdit()->setText(QString::fromLatin1(c.WindowName));
      accepted = form.GetConfigString();
      form.accept();
    });
    window.ExitCondConfigureButton->click();
    EXPECT_EQ(accepted.empty(), *c.WindowName == 0) << c.WindowName;
    EXPECT_EQ(window.ExitAlertConfig(), accepted) << c.WindowName;
    EXPECT_TRUE(window.ExitCondAnotherAlertRadioButton->isEnabled()) << c.WindowName;
    EXPECT_TRUE(window.ExitCondAnotherAlertRadioButton->isChecked()) << c.WindowName;
    const TPairs pairs = Request();
    EXPECT_EQ(pairs.at("exit_condition_type"), c.Type) << c.WindowName;
    EXPECT_EQ(pairs.at("exit_condition"), accepted) << c.WindowName;
  }

  std::string handed;
  WhenModal<TConfigureAlertsForm>([&handed](TConfigureAlertsForm& form) {
    handed = form.Config();
    form.reject();
  });
  window.ExitCondConfigureButton->click();
  EXPECT_EQ(handed, "WN=Exit%201") << "editing starts from the exit alert's configuration";
  EXPECT_EQ(window.ExitAlertConfig(), "WN=Exit%201");
  EXPECT_TRUE(window.ExitCondAnotherAlertRadioButton->isChecked());
}

// Run with no run going shows the grid's dialog (kept, OnBeforeModal raised once); a
// refusal starts nothing, an acceptance starts a run with the configuration and window id
// read after the dialog closed.
TEST_F(BacktallyConfigWindowTest, RunButtonStartsARunFromTheDialog) {
  int beforeModal = 0;
  grid->OnBeforeModal = [&](WId) { ++beforeModal; };
  TAlertWindowConnection& connection = *grid->Connection();
  WhenModal<TBacktallyConfigWindow>([](TBacktallyConfigWindow& dialog) { dialog.reject(); });
  panel->RunStopButton()->click();
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(connection.BacktallyInfo.State, TBacktallyState::Idle);
  TBacktallyConfigWindow* kept = grid->Commands().BacktallyWindow();
  ASSERT_NE(kept, nullptr);

  WhenModal<TBacktallyConfigWindow>([&](TBacktallyConfigWindow& dialog) {
    dialog.PriceMovesDownRadioButton->setChecked(true);
    connection.Config = "Sh_NLP=on";  // changed while the dialog is open
    dialog.OkayButton->click();
  });
  panel->RunStopButton()->click();
  EXPECT_EQ(grid->Commands().BacktallyWindow(), kept);
  EXPECT_EQ(beforeModal, 1);
  EXPECT_TRUE(panel->Running());
  EXPECT_EQ(panel->BacktallyText(), "Backtally Started");
  const TPairs sent = Pairs(connection.BacktallyRequest);
  EXPECT_EQ(sent.at("entry_condition"), "Sh_NLP=on");
  EXPECT_EQ(sent.at("window_id"), connection.WindowId);
  EXPECT_EQ(sent.at("success_direction"), "-");

  panel->RunStopButton()->click();
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(connection.BacktallyInfo.State, TBacktallyState::Idle);
}

// The host may release the grid while the backtally dialog is open or just before it:
// the button's command ends there and starts nothing.
TEST_F(BacktallyConfigWindowTest, GridReleasedAroundTheDialog) {
  for (const bool beforeModal : {true, false}) {
    QPointer<TAlertGrid> watched = grid;
    if (beforeModal) {
      grid->OnBeforeModal = [this](WId) { delete panel; };
    } else {
      WhenModal<TBacktallyConfigWindow>([this](TBacktallyConfigWindow& dialog) {
        QPointer<TBacktallyConfigWindow> shown = &dialog;
        delete panel;
        if (shown) shown->accept();
      });
    }
    QPointer<QPushButton> button = panel->RunStopButton();
    button->click();
    EXPECT_TRUE(watched.isNull()) << beforeModal;
    panel = new TAlertPanel(&host);
    grid = new TAlertGrid(panel);
  }
}

// Against the simulated server: Run and OK send the dialog's request; the run's progress
// reaches the bar, its diagnostic the grid's debug window, and the finish resets the button.
TEST_F(BacktallyConfigWindowTest, RunFromTheServerEndToEnd) {
  TSimServer server;
  ASSERT_TRUE(server.Listen());
  TAlertServiceOptions options;
  options.HoldMs = 50;
  const std::unique_ptr<TAlertService> alerts = InstallAlertService(server, options);
  const std::unique_ptr<TBacktallyService> backtally = InstallBacktallyService(server);
  connection->SetServerAddress("127.0.0.1:" + std::to_string(server.Port()));
  connection->SetUsername("joe");
  connection->SetPassword("secret");
  TConnectionTestAccess::Timer(*connection).start();
  ASSERT_TRUE(test_support::WaitUntil([&] { return grid->Connection()->Registered; }));

  WhenModal<TBacktallyConfigWindow>([](TBacktallyConfigWindow& dialog) {
    dialog.ExitCondPercentRadioButton->setChecked(true);
    dialog.accept();
  });
  panel->RunStopButton()->click();
  ASSERT_TRUE(test_support::WaitUntil([&] { return grid->Connection()->BacktallyInfo.State == TBacktallyState::Finished; }));
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(panel->BacktallyText(), "Backtally 100% done.");
  ASSERT_EQ(backtally->Asks().size(), 1u);
  EXPECT_EQ(backtally->Asks()[0].WindowId, grid->Connection()->WindowId);
  ASSERT_NE(grid->Commands().DebugWindow(), nullptr);
  EXPECT_NE(grid->Commands().DebugWindow()->PendingText().find("exit_condition=form=1&Sh_TSPD=on&QTSPD=0.5"),
            std::string::npos);
  TConnectionTestAccess::Timer(*connection).stop();
}
