/*
 * Runs the alert grid's commands: it changes the menu items, empties the alert list, sends
 * requests through the grid's connection and shows the dialogs that supply their settings. Install
 * routes the menu's commands here, while the backtally methods drive the panel. Whatever opens a
 * dialog or calls a host callback may release the grid and this object with it. Such methods
 * therefore hold a local QPointer to the grid, or rely on a helper that does, and touch members
 * afterwards only when the grid is still there.
 */
#include "alert_windows/GridCommands.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/BacktallyConfigWindows.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/ContentsExport.h"
#include "alert_windows/ContentsSaver.h"
#include "alert_windows/SelectHistoryRange.h"
#include "alert_windows/ShareSettings.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

std::string ViewUrl() {
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  return connection ? connection->ViewUrl() : std::string(kDefaultViewUrl);
}

const char kBacktallyIdleText[] =
    "Backtally:  Calculate your odds of winning or losing for the strategy in this window.";

}  // namespace

bool RefuseWhileOpen(const QDialog& dialog) {
  if (!dialog.isVisible()) return false;
  DebugOutput("\"" + Bytes(dialog.windowTitle()) + "\" is open already: the new request for it is refused");
  return true;
}

bool ExecAccepted(QDialog& dialog) {
  if (RefuseWhileOpen(dialog)) return false;
  // The dialog can be deleted while exec runs, so the result counts only when the guard still
  // points to it.
  QPointer<QDialog> guard(&dialog);
  const int result = dialog.exec();
  return guard && result == QDialog::Accepted;
}

TGridCommands::TGridCommands(TAlertGrid& grid) : grid_(grid) {}

TGridCommands::~TGridCommands() = default;

// The handlers hold a plain pointer to this object, so the menu must not call them after it is
// destroyed.
void TGridCommands::Install(TAlertGridMenu& menu) {
  menu.SetCommandHandler(gcClear, [this] { ClearAlerts(); });
  menu.SetCommandHandler(gcToggleRealTime, [this] { ToggleRealTime(); });
  menu.SetCommandHandler(gcMoreHistory, [this] { MoreHistory(); });
  menu.SetCommandHandler(gcSelectTimeFrame, [this] { SelectTimeFrame(); });
  menu.SetCommandHandler(gcSaveContents, [this] { SaveContents(); });
  menu.SetCommandHandler(gcCollaborate, [this] { Collaborate(); });
  menu.SetCommandHandler(gcConfigure, [this] { Configure(); });
}

bool TGridCommands::BeforeModal(QWidget& dialog) {
  if (!grid_.OnBeforeModal) return true;
  QPointer<TAlertGrid> grid(&grid_);
  // The copy stays valid if the callback replaces OnBeforeModal or releases the grid. After the
  // call only the local guard is read.
  const TBeforeModalCallback callback = grid_.OnBeforeModal;
  callback(dialog.winId());
  return !grid.isNull();
}

template <class TDialog>
bool TGridCommands::ExecKeptDialog(std::unique_ptr<TDialog>& dialog) {
  QPointer<TAlertGrid> grid(&grid_);
  if (!dialog) {
    dialog = std::make_unique<TDialog>(&grid_);
    if (!BeforeModal(*dialog)) return false;
  }
  // From here on only locals are used: the dialog parameter refers to a member of this object,
  // which may have gone with the grid.
  const bool accepted = ExecAccepted(*dialog);
  return grid && accepted;
}

void TGridCommands::DisableHistoryItems() {
  grid_.MoreItem->setEnabled(false);
  grid_.TimeFrameItem->setEnabled(false);
}

void TGridCommands::ClearAlerts() {
  grid_.Connection()->AlertsCleared();
  grid_.Alerts().Clear();
  if (grid_.Vertical())
    grid_.SetRowCount(2);
  else
    grid_.SetColCount(2);
  grid_.Invalidate();
}

void TGridCommands::ToggleRealTime() {
  DisableHistoryItems();
  QAction& realTime = *grid_.RealTimeItem;
  realTime.setChecked(!realTime.isChecked());
  // The grid is emptied before either request goes out, so alerts of the previous mode do not stay
  // among the new ones.
  ClearAlerts();
  const bool live = realTime.isChecked();
  TAlertWindowConnection& connection = *grid_.Connection();
  if (live) {
    connection.GoLive();
  } else {
    connection.SetHistoryMaxCount(grid_.Alerts().Capacity());
    connection.RequestHistory();
  }
  grid_.PopupMenu().ClearItem->setEnabled(live);
  grid_.UpdateWindowName();
}

void TGridCommands::EnsureLive() {
  // In a grid that is already live this clears nothing and sends no request.
  if (!grid_.RealTimeItem->isChecked()) ToggleRealTime();
}

void TGridCommands::MoreHistory() {
  ClearAlerts();
  DisableHistoryItems();
  // The limit is set anew before the request, so that one batch asks for no more alerts than the
  // list can hold.
  grid_.Connection()->SetHistoryMaxCount(grid_.Alerts().Capacity());
  grid_.Connection()->RequestMoreHistory();
  grid_.UpdateWindowName();
}

// The range is read after the dialog has closed: it may have been open for a long time.
void TGridCommands::SelectTimeFrame() {
  if (!ExecKeptDialog(historyRangeForm_)) return;
  TAlertWindowConnection& connection = *grid_.Connection();
  // Range and limit must be on the connection before RequestHistory, which takes no arguments.
  connection.SetHistoryStartTime(historyRangeForm_->GetStartTime());
  connection.SetHistoryEndTime(historyRangeForm_->GetEndTime());
  connection.SetHistoryMaxCount(grid_.Alerts().Capacity());
  DisableHistoryItems();
  // The check mark is cleared directly. ToggleRealTime would go live if the grid already showed
  // history, and would send a request of its own.
  grid_.RealTimeItem->setChecked(false);
  ClearAlerts();
  connection.RequestHistory();
  grid_.UpdateWindowName();
}

// The edit is filled before the dialog opens; the configuration may change while it is open.
bool TGridCommands::Configure(const std::string& caption) {
  QPointer<TAlertGrid> grid(&grid_);
  // The dialog is shared and not tied to this grid, so either can go without the other and each
  // has its own guard.
  QPointer<TConfigureAlertsForm> dialog(GetConfigureAlertsForm());
  if (!dialog || RefuseWhileOpen(*dialog)) return false;
  dialog->SetConfig(grid_.Connection()->Config);  // also asks the server for the choices
  if (!caption.empty()) dialog->setWindowTitle(Latin1(caption));
  if (!BeforeModal(*dialog)) return false;
  const bool accepted = ExecAccepted(*dialog);
  if (!grid || !dialog || !accepted) return false;
  // The configuration is stored first, so that it is in place when EnsureLive switches a grid
  // showing history to live.
  grid_.Connection()->SetConfig(dialog->GetConfigString());
  EnsureLive();
  return true;
}

void TGridCommands::Collaborate() {
  QPointer<TAlertGrid> grid(&grid_);
  // Unlike the kept dialogs this one is made for each use. As a child of the grid it is freed with
  // it; otherwise it is deleted below, after a refusal too.
  QPointer<TShareSettingsDlg> dialog = new TShareSettingsDlg(&grid_);
  dialog->SettingsEdit->setText(Latin1(ViewUrl() + grid_.DataConfig()));
  dialog->SettingsEdit->selectAll();
  if (!BeforeModal(*dialog)) return;  // the dialog went with the grid
  const bool accepted = ExecAccepted(*dialog);
  if (!grid || !dialog) return;
  // The text is copied out before the dialog that holds the edit is deleted.
  const std::string text = Bytes(dialog->SettingsEdit->text());
  delete dialog.data();
  if (accepted) grid_.SetDataConfig(text);
}

TContentsSaver& TGridCommands::ContentsSaver() {
  if (!contentsSaver_) contentsSaver_ = std::make_unique<TContentsSaver>(&grid_);
  return *contentsSaver_;
}

// Only the writing is guarded: a failure there is shown and the grid stays as it was.
void TGridCommands::SaveContents() {
  QPointer<TAlertGrid> grid(&grid_);
  std::string path;
  // A copy is called, since the grid and its saver may be released while the file is being chosen.
  const auto choose = ContentsSaver().ChooseFile;
  if (!choose || !choose(path) || !grid) return;
  // The CSV is built after the choice, so alerts that arrived in the meantime are included.
  const std::string contents = ContentsCsv(grid_.Alerts(), grid_.ColumnTypes());
  try {
    WriteContentsFile(path, contents);
  } catch (const std::exception& e) {
    const auto show = ContentsSaver().ShowError;
    if (show) show(ExceptionMessage(e));
  }
}

// What goes into the request is read after the dialog closed: the configuration may
// change meanwhile.
void TGridCommands::RunStopBacktally() {
  TAlertPanel& panel = *grid_.Panel();
  TAlertWindowConnection& connection = *grid_.Connection();
  if (panel.Running()) {
    panel.SetRunning(false);
    connection.CancelBacktally();
    return;
  }
  // A false result can mean that the grid has gone, and then panel and connection must not be used
  // any more.
  if (!ExecKeptDialog(backtallyWindow_)) return;
  const TMessageToServer request = backtallyWindow_->GetRequest(connection.Config, connection.WindowId);
  QPointer<TAlertGrid> grid(&grid_);
  // Reports can arrive long after this method returns, so the callback holds a guarded pointer to
  // the grid instead of this object.
  connection.StartBacktally(request, [grid](const TBacktallyInfo& info) {
    if (grid) grid->Commands().BacktallyProgress(info);
  });
  // StartBacktally may run code that releases the grid, so the guard is tested before the panel is
  // touched.
  if (grid) panel.SetRunning(true);
}

void TGridCommands::BacktallyProgress(const TBacktallyInfo& reported) {
  // The copy keeps the report intact while the panel is updated, even if the caller's object is
  // replaced meanwhile.
  const TBacktallyInfo info = reported;
  TAlertPanel& panel = *grid_.Panel();
  std::string text;
  // A progress text from the report wins over the fixed one: Finished with an empty Progress shows
  // "Backtally finished.", with "12 trades" it shows that. Idle ignores Progress, and Resend
  // counts as running.
  switch (info.State) {
    case TBacktallyState::Idle:
      text = kBacktallyIdleText;
      panel.SetRunning(false);
      break;
    case TBacktallyState::Finished:
      text = info.Progress.empty() ? "Backtally finished." : info.Progress;
      panel.SetRunning(false);
      break;
    case TBacktallyState::Running:
    case TBacktallyState::Resend:
      text = info.Progress.empty() ? "Backtally running." : info.Progress;
      panel.SetRunning(true);
      break;
  }
  panel.SetBacktallyText(text);
  if (!info.Result.empty()) DebugOutputTo(debugWindow_, info.Result, &grid_);
}
