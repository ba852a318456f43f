// The grid commands behind the popup menu: clearing, live alerts and history, the history
// range, collaboration and the backtally button, each driven through the menu and with the
// real modal dialogs, answered from inside their event loops.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <gtest/gtest.h>

#include "AlertGridFixture.h"
#include "AlertService.h"
#include "ConnectionTestAccess.h"
#include "HistoryService.h"
#include "ModalDialogs.h"
#include "SimServer.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/ContentsExport.h"
#include "alert_windows/ContentsSaver.h"
#include "alert_windows/GridCommands.h"
#include "alert_windows/SelectHistoryRange.h"
#include "alert_windows/ShareSettings.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

using test_support::WaitUntil;

namespace {

using test_support::WhenModal;

// What the commands change in the menu, and the history mode asked for.
struct TMenuState {
  bool RealTime, More, TimeFrame, Clear;
  uint8_t Mode;
  bool operator==(const TMenuState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TMenuState& s) {
  return out << "RealTime " << s.RealTime << " More " << s.More << " TimeFrame " << s.TimeFrame << " Clear "
             << s.Clear << " mode " << int(s.Mode);
}

class GridCommandsTest : public AlertGridFixture {
protected:
  TAlertWindowConnection& Window() { return *grid->Connection(); }
  TAlertGridMenu& Menu() { return grid->PopupMenu(); }
  void Click(const std::string& path) { grid->SimulateMenuClick(path); }

  // Live alerts as the connection delivers them.
  void DeliverLive(int count) { Window().DeliverAlerts(MakeAlerts(count), false); }

  TMenuState State() {
    return {grid->RealTimeItem->isChecked(), grid->MoreItem->isEnabled(), grid->TimeFrameItem->isEnabled(),
            Menu().ClearItem->isEnabled(), Window().HistoryMode};
  }
};

// "Clear" leaves the header and one empty alert row (column) and makes the next live
// registration skip the recent alerts.
TEST_F(GridCommandsTest, ClearLeavesOneEmptyAlertCell) {
  for (TAlertGridDirection direction : {agdDown, agdUp, agdLeft, agdRight}) {
    grid->SetDirection(direction);
    DeliverLive(5);
    ASSERT_EQ(Window().SkipHistory, 2);
    Click("Clear");
    EXPECT_EQ(grid->Alerts().Count(), 0) << int(direction);
    const bool vertical = direction == agdDown || direction == agdUp;
    EXPECT_EQ(vertical ? grid->RowCount() : grid->ColCount(), 2) << int(direction);
    EXPECT_EQ(Window().SkipHistory, 1) << int(direction);
  }
}

// Off, on and off again: history asked for twice with the list's capacity, live once in
// between, the grid emptied every time; the menu follows the state table.
TEST_F(GridCommandsTest, RealTimeTogglesBetweenLiveAndHistory) {
  struct TStep {
    TMenuState Expected;
    const char* WindowName;
  };
  const TStep steps[] = {
      {{false, false, false, false, hmHistoryRequested}, "History Loading:  "},
      {{true, false, false, true, hmLive}, ""},
      {{false, false, false, false, hmHistoryRequested}, "History Loading:  "},
  };
  int nameChanges = 0;
  grid->OnWindowNameChanged = [&] { ++nameChanges; };
  for (const TStep& step : steps) {
    DeliverLive(3);
    Window().HistoryMaxCount = 0;
    Click("History, RealTime");
    EXPECT_EQ(State(), step.Expected);
    EXPECT_EQ(grid->Alerts().Count(), 0);
    EXPECT_EQ(grid->WindowName(), step.WindowName);
    if (step.Expected.Mode == hmHistoryRequested) {
      EXPECT_EQ(Window().HistoryMaxCount, 1000);
    }
    Window().HistoryMode = step.Expected.Mode == hmHistoryRequested ? hmHistoryFinished : hmLive;
  }
  EXPECT_EQ(nameChanges, 3);
}

// "More" continues from the restart id of the last history, whatever start time was set.
TEST_F(GridCommandsTest, MoreContinuesFromTheRestartId) {
  Click("History, RealTime");
  Window().DeliverAlerts(MakeAlerts(4), true);
  Window().HistoryStartId = "123";
  Window().HistoryStartTime = 45000;
  Window().HistoryMode = hmHistoryMore;
  Window().DeliverAlerts({}, true);  // the arrival enables "More"
  ASSERT_TRUE(grid->MoreItem->isEnabled());
  Click("History, More");
  EXPECT_EQ(State(), (TMenuState{false, false, false, false, hmHistoryRequested}));
  EXPECT_EQ(grid->Alerts().Count(), 0);
  EXPECT_EQ(Window().HistoryStartId, "123");
  EXPECT_EQ(Window().HistoryStartTime, 0);
  EXPECT_EQ(Window().HistoryMaxCount, 1000);
}

// Cancelled, the range dialog changes nothing; accepted while live, it asks for the chosen
// range and leaves "Clear" enabled. The dialog is made once and kept with its choices.
TEST_F(GridCommandsTest, TimeFrameAsksForTheChosenRange) {
  const double now = 45000.75;
  SetLocalClock([now] { return now; });
  int beforeModal = 0;
  grid->OnBeforeModal = [&](WId) { ++beforeModal; };
  DeliverLive(3);
  WhenModal<TSelectHistoryRangeForm>([](TSelectHistoryRangeForm& form) { form.reject(); });
  Click("History,\"Time Frame...\"");
  EXPECT_EQ(State(), (TMenuState{true, false, true, true, hmLive}));
  EXPECT_EQ(grid->Alerts().Count(), 3);
  TSelectHistoryRangeForm* form = grid->Commands().HistoryRangeForm();
  ASSERT_NE(form, nullptr);

  WhenModal<TSelectHistoryRangeForm>([](TSelectHistoryRangeForm& shown) {
    shown.EndDaysComboBox->setCurrentIndex(2);
    shown.OkayButton->click();
  });
  Click("History,\"Time Frame...\"");
  EXPECT_EQ(grid->Commands().HistoryRangeForm(), form);
  EXPECT_EQ(beforeModal, 1);
  EXPECT_EQ(State(), (TMenuState{false, false, false, true, hmHistoryRequested}));
  EXPECT_EQ(grid->Alerts().Count(), 0);
  EXPECT_EQ(Window().HistoryStartTime, 0);
  EXPECT_EQ(Window().HistoryEndTime, std::floor(now) - 2);
  EXPECT_EQ(Window().HistoryMaxCount, 1000);
  EXPECT_EQ(form->EndDaysComboBox->currentIndex(), 2);
  SetLocalClock({});
}

// The dialog shows the viewing location followed by the configuration, all selected. An
// accepted text becomes the configuration (after its "?"), and a grid that showed history
// goes live even when the text is unchanged; a refused one changes nothing.
TEST_F(GridCommandsTest, CollaborateExchangesTheConfiguration) {
  struct TCase {
    const char* Name;
    const char* Typed;  // null: leave the text as shown
    bool Accept;
    const char* ExpectedConfig;
    bool ExpectedLive;
  };
  const TCase cases[] = {
      {"unchanged", nullptr, true, kDefaultAlertConfig, true},
      {"another user's location", "http://elsewhere.example/View.php?Sh_NHP=ON&WN=Theirs", true,
       "Sh_NHP=ON&WN=Theirs", true},
      {"a bare configuration", "Sh_NLP=ON", true, "Sh_NLP=ON", true},
      {"refused", "Sh_NLP=ON", false, kDefaultAlertConfig, false},
  };
  for (const TCase& c : cases) {
    Window().Config = kDefaultAlertConfig;
    if (grid->RealTimeItem->isChecked()) Click("History, RealTime");
    std::string shown;
    bool allSelected = false;
    WhenModal<TShareSettingsDlg>([&](TShareSettingsDlg& dialog) {
      shown = dialog.SettingsEdit->text().toStdString();
      allSelected = dialog.SettingsEdit->selectedText() == dialog.SettingsEdit->text();
      if (c.Typed) dialog.SettingsEdit->setText(QString::fromLatin1(c.Typed));
      c.Accept ? dialog.accept() : dialog.reject();
    });
    Click("Collaborate...");
    EXPECT_EQ(shown, connection->ViewUrl() + kDefaultAlertConfig) << c.Name;
    EXPECT_TRUE(allSelected) << c.Name;
    EXPECT_EQ(grid->DataConfig(), c.ExpectedConfig) << c.Name;
    EXPECT_EQ(grid->RealTimeItem->isChecked(), c.ExpectedLive) << c.Name;
    EXPECT_TRUE(grid->findChildren<TShareSettingsDlg*>().isEmpty()) << c.Name << ": the dialog is freed";
  }
}

// "Configure..." hands the window's configuration to the shared dialog; accepted, the
// dialog's string is stored and the window goes live; refused, nothing changes.
TEST_F(GridCommandsTest, ConfigureStoresTheDialogsStringAndGoesLive) {
  for (const bool accept : {false, true}) {
    Window().Config = "Sh_NHP=ON&WN=Mine";
    if (grid->RealTimeItem->isChecked()) Click("History, RealTime");
    std::string edited, handed;
    WhenModal<TConfigureAlertsForm>([&](TConfigureAlertsForm& dialog) {
      handed = dialog.Config();
      edited = dialog.GetConfigString();
      accept ? dialog.accept() : dialog.reject();
    });
    Click("Configure...");
    EXPECT_EQ(handed, "Sh_NHP=ON&WN=Mine") << "editing starts from the window's configuration";
    EXPECT_EQ(Window().Config, accept ? edited : std::string("Sh_NHP=ON&WN=Mine")) << accept;
    EXPECT_EQ(grid->RealTimeItem->isChecked(), accept) << accept;
  }
}

// A caller's caption becomes the dialog's, and stays for the menu command, which gives none.
TEST_F(GridCommandsTest, ConfigureCaptionStaysUntilAnotherIsGiven) {
  struct TCase {
    std::function<void()> Configure;
    const char* Caption;
  };
  const TCase cases[] = {
      {[this] { grid->Commands().Configure("Exit Alert"); }, "Exit Alert"},
      {[this] { Click("Configure..."); }, "Exit Alert"},
      {[this] { grid->Commands().Configure("Window 2"); }, "Window 2"},
  };
  for (const TCase& c : cases) {
    QString shown;
    WhenModal<TConfigureAlertsForm>([&](TConfigureAlertsForm& dialog) {
      shown = dialog.windowTitle();
      dialog.reject();
    });
    c.Configure();
    EXPECT_EQ(shown, QLatin1String(c.Caption));
  }
}

// How many refusals of an open dialog the shared debug window holds so far (it lives for
// the whole test process, so tests compare counts, not presence).
size_t RefusalsReported() {
  const TMiscDebugWindow* debug = SharedDebugWindow();
  const std::string text = debug ? debug->PendingText() + Bytes(debug->Lines().join('\n')) : "";
  size_t count = 0;
  for (size_t at = text.find("open already"); at != std::string::npos; at = text.find("open already", at + 1))
    ++count;
  return count;
}

// A second "Configure..." while the shared dialog is open (a host's menu click from a
// callback) is refused with a report: the open display keeps its request and contents.
TEST_F(GridCommandsTest, ConfigureWhileTheDialogIsOpenIsRefused) {
  Window().Config = "Sh_NHP=ON";
  const size_t refusedBefore = RefusalsReported();
  int32_t requestBefore = -1, requestAfter = -1;
  bool stillOpen = false;
  WhenModal<TConfigureAlertsForm>([&](TConfigureAlertsForm& dialog) {
    requestBefore = dialog.RequestId();
    Window().Config = "Sh_RUN=ON";
    Click("Configure...");
    requestAfter = dialog.RequestId();
    stillOpen = dialog.isVisible();
    dialog.reject();
  });
  Click("Configure...");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(requestAfter, requestBefore) << "the open dialog was not asked for another configuration";
  EXPECT_EQ(RefusalsReported(), refusedBefore + 1) << "the second request is reported";
  EXPECT_EQ(Window().Config, "Sh_RUN=ON");
}

// "Save Contents..." while the grid's save dialog is open is refused with a report: the
// open dialog stays the only one, and what it chooses gets the grid's alerts once.
TEST_F(GridCommandsTest, SaveContentsWhileItsDialogIsOpenIsRefused) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("saved.csv"));
  DeliverLive(2);
  const size_t refusedBefore = RefusalsReported();
  int open = -1;
  bool stillOpen = false;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    Click("History,\"Save Contents...\"");
    open = 0;
    for (QFileDialog* shown : grid->findChildren<QFileDialog*>()) open += shown->isVisible();
    stillOpen = dialog.isVisible();
    dialog.selectFile(path);
    static_cast<QDialog&>(dialog).accept();  // as the dialog's Save button does
  });
  Click("History,\"Save Contents...\"");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(RefusalsReported(), refusedBefore + 1) << "the second request is reported";
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), ContentsCsv(grid->Alerts(), grid->ColumnTypes()));
}

// A configuration longer than a line edit holds by default comes back whole.
TEST_F(GridCommandsTest, CollaborateKeepsALongConfiguration) {
  const std::string config = "Sh_NHP=ON&F=" + std::string(40000, 'x');
  grid->SetDataConfig(config);
  WhenModal<TShareSettingsDlg>([](TShareSettingsDlg& dialog) { dialog.accept(); });
  Click("Collaborate...");
  EXPECT_EQ(grid->DataConfig(), config);
}

// The host may release the grid while a dialog of a command is open, or in the event
// raised before it: the command ends there.
TEST_F(GridCommandsTest, GridReleasedDuringACommand) {
  const std::string path = QDir::tempPath().toStdString() + "/gridcommands-released.csv";
  QFile::remove(QString::fromStdString(path));
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    const char* Item;
  };
  const auto releaseInDialog = [this] {
    WhenModal<QDialog>([this](QDialog& dialog) {
      QPointer<QDialog> shown = &dialog;
      delete panel;
      if (shown) shown->accept();
    });
  };
  const auto releaseBeforeModal = [this] { grid->OnBeforeModal = [this](WId) { delete panel; }; };
  const auto releaseInFileChoice = [this, path] {
    grid->Commands().ContentsSaver().ChooseFile = [this, path](std::string& chosen) {
      chosen = path;
      delete panel;
      return true;
    };
  };
  const TCase cases[] = {
      {"time frame dialog", releaseInDialog, "History,\"Time Frame...\""},
      {"collaboration dialog", releaseInDialog, "Collaborate..."},
      {"before the collaboration dialog", releaseBeforeModal, "Collaborate..."},
      {"before the range dialog", releaseBeforeModal, "History,\"Time Frame...\""},
      {"save file choice", releaseInFileChoice, "History,\"Save Contents...\""},
  };
  for (const TCase& c : cases) {
    QPointer<TAlertGrid> watched = grid;
    c.Arrange();
    grid->SimulateMenuClick(c.Item);
    EXPECT_TRUE(watched.isNull()) << c.Name;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << c.Name;
    panel = new TAlertPanel(&host);
    grid = new TAlertGrid(panel);
  }
}

// Progress reports set the bar's text and the button; a diagnostic goes to the grid's own
// debug window, never the shared one.
TEST_F(GridCommandsTest, BacktallyProgressSetsTheBar) {
  struct TCase {
    TBacktallyState State;
    const char* Progress;
    const char* Text;
    bool Running;
  };
  const TCase cases[] = {
      {TBacktallyState::Idle, "ignored", "Backtally:  Calculate your odds of winning or losing for the strategy in this window.", false},
      {TBacktallyState::Running, "", "Backtally running.", true},
      {TBacktallyState::Running, "50% done", "50% done", true},
      {TBacktallyState::Resend, "", "Backtally running.", true},
      {TBacktallyState::Finished, "", "Backtally finished.", false},
      {TBacktallyState::Finished, "Won 3 of 4", "Won 3 of 4", false},
  };
  for (const TCase& c : cases) {
    TBacktallyInfo info;
    info.State = c.State;
    info.Progress = c.Progress;
    grid->Commands().BacktallyProgress(info);
    EXPECT_EQ(panel->BacktallyText(), c.Text) << int(c.State) << " " << c.Progress;
    EXPECT_EQ(panel->Running(), c.Running) << int(c.State) << " " << c.Progress;
  }
  EXPECT_EQ(grid->Commands().DebugWindow(), nullptr);
  TMiscDebugWindow* shared = SharedDebugWindow();
  TBacktallyInfo info;
  info.State = TBacktallyState::Finished;
  info.Result = "odds: 3/4";
  grid->Commands().BacktallyProgress(info);
  ASSERT_NE(grid->Commands().DebugWindow(), nullptr);
  EXPECT_NE(grid->Commands().DebugWindow(), shared);
  EXPECT_NE(grid->Commands().DebugWindow()->PendingText().find("odds: 3/4"), std::string::npos);
  EXPECT_EQ(SharedDebugWindow(), shared);
}

// The button stops a running run (the connection cancels it and reports idle); without a
// run it opens the backtally dialog, and a refused dialog starts nothing.
TEST_F(GridCommandsTest, RunStopButtonStopsARunningRun) {
  WhenModal<QDialog>([](QDialog& dialog) { dialog.reject(); });
  panel->RunStopButton()->click();
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(Window().BacktallyInfo.State, TBacktallyState::Idle);

  Window().StartBacktally(MakeMessageToServer({"command", "backtally_new_request"}),
                          [this](const TBacktallyInfo& info) { grid->Commands().BacktallyProgress(info); });
  ASSERT_TRUE(panel->Running());
  EXPECT_EQ(panel->BacktallyText(), "Backtally Started");
  panel->RunStopButton()->click();
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(Window().BacktallyInfo.State, TBacktallyState::Idle);
  EXPECT_EQ(panel->BacktallyText(),
            "Backtally:  Calculate your odds of winning or losing for the strategy in this window.");
}

// Against the simulated server: switching "RealTime" off fills the grid with a list's worth
// of history, with more available; "More" brings the part before it.
class GridHistoryEndToEnd : public GridCommandsTest {
protected:
  void SetUp() override {
    GridCommandsTest::SetUp();
    ASSERT_TRUE(server.Listen());
    TAlertServiceOptions options;
    options.HoldMs = 50;
    alerts = InstallAlertService(server, options);
    history = InstallHistoryService(server);
    connection->SetServerAddress("127.0.0.1:" + std::to_string(server.Port()));
    connection->SetUsername("joe");
    connection->SetPassword("secret");
    TConnectionTestAccess::Timer(*connection).start();
  }
  void TearDown() override {
    GridCommandsTest::TearDown();
    history.reset();
    alerts.reset();
  }

  TSimServer server;
  std::unique_ptr<TAlertService> alerts;
  std::unique_ptr<THistoryService> history;
};

TEST_F(GridHistoryEndToEnd, HistoryAndMoreFromTheServer) {
  ASSERT_TRUE(WaitUntil([&] { return Window().Registered && !grid->BaseWindowName().empty(); }));
  Click("History, RealTime");
  ASSERT_TRUE(WaitUntil([&] { return Window().HistoryMode == hmHistoryMore; }));
  EXPECT_EQ(grid->Alerts().Count(), 1000);
  EXPECT_EQ(grid->WindowName(), "History:  High Speed Test (more available)");
  EXPECT_TRUE(grid->MoreItem->isEnabled());
  EXPECT_TRUE(grid->TimeFrameItem->isEnabled());
  const int32_t oldest = grid->Alerts().Get(999).TimeStamp;
  EXPECT_GT(grid->Alerts().Get(0).TimeStamp, oldest);

  Click("History, More");
  ASSERT_TRUE(WaitUntil([&] { return Window().HistoryMode == hmHistoryMore; }));
  ASSERT_EQ(grid->Alerts().Count(), 1000);
  EXPECT_EQ(grid->Alerts().Get(0).TimeStamp, oldest - 60);
  ASSERT_EQ(history->Asks().size(), 2u);
  EXPECT_FALSE(history->Asks()[1].StartId.empty());
}

}  // namespace
