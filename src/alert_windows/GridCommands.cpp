// The alert grid's commands. Every command that shows a dialog re-checks the grid after
// the dialog and after every host callback: the host may release the grid meanwhile.
#include "alert_windows/GridCommands.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "alert_data/AlertWindowConnection.h"
#include "alert_data/GetAlertData.h"
#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/BacktallyConfigWindows.h"
#include "alert_windows/AlertWindowConfig.h"
#include "alert_windows/SelectHistoryRange.h"
#include "alert_windows/ShareSettings.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ViewUrl() {
  const TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  return connection ? connection->ViewUrl : std::string(kDefaultViewUrl);
}

const char kBacktallyIdleText[] =
    "Backtally:  Calculate your odds of winning or losing for the strategy in this window.";

}  // namespace

bool ExecAccepted(QDialog& dialog) {
  QPointer<QDialog> guard(&dialog);
  const int result = dialog.exec();
  return guard && result == QDialog::Accepted;
}

void TAlertGrid::InstallGridCommands() {
  TAlertGridMenu& menu = PopupMenu();
  menu.SetCommandHandler(gcClear, [this] { ClearAlerts(); });
  menu.SetCommandHandler(gcToggleRealTime, [this] { ToggleRealTime(); });
  menu.SetCommandHandler(gcMoreHistory, [this] { MoreHistory(); });
  menu.SetCommandHandler(gcSelectTimeFrame, [this] { SelectTimeFrame(); });
  menu.SetCommandHandler(gcSaveContents, [this] { SaveContents(); });
  menu.SetCommandHandler(gcCollaborate, [this] { Collaborate(); });
  menu.SetCommandHandler(gcConfigure, [this] { Configure(); });
}

bool TAlertGrid::BeforeModal(QWidget& dialog) {
  if (!OnBeforeModal) return true;
  QPointer<TAlertGrid> self(this);
  const TBeforeModalCallback callback = OnBeforeModal;
  callback(dialog.winId());
  return !self.isNull();
}

void TAlertGrid::ClearAlerts() {
  connection_->AlertsCleared();
  alerts_.Clear();
  if (Vertical())
    SetRowCount(2);
  else
    SetColCount(2);
  Invalidate();
}

void TAlertGrid::ToggleRealTime() {
  MoreItem->setEnabled(false);
  TimeFrameItem->setEnabled(false);
  RealTimeItem->setChecked(!RealTimeItem->isChecked());
  ClearAlerts();
  const bool live = RealTimeItem->isChecked();
  if (live) {
    connection_->GoLive();
  } else {
    connection_->SetHistoryMaxCount(alerts_.Capacity());
    connection_->RequestHistory();
  }
  PopupMenu().ClearItem->setEnabled(live);
  UpdateWindowName();
}

void TAlertGrid::EnsureLive() {
  if (!RealTimeItem->isChecked()) ToggleRealTime();
}

void TAlertGrid::MoreHistory() {
  ClearAlerts();
  MoreItem->setEnabled(false);
  TimeFrameItem->setEnabled(false);
  connection_->SetHistoryMaxCount(alerts_.Capacity());
  connection_->RequestMoreHistory();
  UpdateWindowName();
}

// The range is read after the dialog has closed: it may have been open for a long time.
void TAlertGrid::SelectTimeFrame() {
  QPointer<TAlertGrid> self(this);
  if (!historyRangeForm_) {
    historyRangeForm_ = new TSelectHistoryRangeForm(this);
    if (!BeforeModal(*historyRangeForm_)) return;
  }
  const bool accepted = ExecAccepted(*historyRangeForm_);
  if (!self || !accepted) return;
  connection_->SetHistoryStartTime(historyRangeForm_->GetStartTime());
  connection_->SetHistoryEndTime(historyRangeForm_->GetEndTime());
  connection_->SetHistoryMaxCount(alerts_.Capacity());
  MoreItem->setEnabled(false);
  TimeFrameItem->setEnabled(false);
  RealTimeItem->setChecked(false);
  ClearAlerts();
  connection_->RequestHistory();
  UpdateWindowName();
}

// The edit is filled before the dialog opens; the configuration may change while it is open.
bool TAlertGrid::Configure(const std::string& caption) {
  QPointer<TAlertGrid> self(this);
  QPointer<TConfigureAlertsForm> dialog(GetConfigureAlertsForm());
  if (!dialog) return false;
  dialog->SetConfig(connection_->Config);  // also asks the server for the choices
  if (!caption.empty()) dialog->setWindowTitle(Latin1(caption));
  if (!BeforeModal(*dialog)) return false;
  const bool accepted = ExecAccepted(*dialog);
  if (!self || !dialog || !accepted) return false;
  connection_->SetConfig(dialog->GetConfigString());
  EnsureLive();
  return true;
}

void TAlertGrid::Collaborate() {
  QPointer<TAlertGrid> self(this);
  QPointer<TShareSettingsDlg> dialog = new TShareSettingsDlg(this);
  dialog->SettingsEdit->setText(Latin1(ViewUrl() + DataConfig()));
  dialog->SettingsEdit->selectAll();
  if (!BeforeModal(*dialog)) return;  // the dialog went with the grid
  const bool accepted = ExecAccepted(*dialog);
  if (!self || !dialog) return;
  const std::string text = dialog->SettingsEdit->text().toLatin1().toStdString();
  delete dialog.data();
  if (accepted) SetDataConfig(text);
}

// Stops a running run, or asks for a new one in the grid's backtally dialog. What goes into
// the request is read after the dialog closed: the configuration may change meanwhile.
void TAlertGrid::RunStopBacktally() {
  if (panel_->Running()) {
    panel_->SetRunning(false);
    connection_->CancelBacktally();
    return;
  }
  QPointer<TAlertGrid> self(this);
  if (!backtallyWindow_) {
    backtallyWindow_ = new TBacktallyConfigWindow(this);
    if (!BeforeModal(*backtallyWindow_)) return;
  }
  const bool accepted = ExecAccepted(*backtallyWindow_);
  if (!self || !accepted) return;
  const TMessageToServer request =
      backtallyWindow_->GetRequest(connection_->Config, connection_->WindowId);
  connection_->StartBacktally(request, [self](const TBacktallyInfo& info) {
    if (self) self->BacktallyProgress(info);
  });
  if (self) panel_->SetRunning(true);
}

void TAlertGrid::BacktallyProgress(const TBacktallyInfo& reported) {
  const TBacktallyInfo info = reported;
  std::string text;
  switch (info.State) {
    case TBacktallyState::Idle:
      text = kBacktallyIdleText;
      panel_->SetRunning(false);
      break;
    case TBacktallyState::Finished:
      text = info.Progress.empty() ? "Backtally finished." : info.Progress;
      panel_->SetRunning(false);
      break;
    case TBacktallyState::Running:
    case TBacktallyState::Resend:
      text = info.Progress.empty() ? "Backtally running." : info.Progress;
      panel_->SetRunning(true);
      break;
  }
  panel_->SetBacktallyText(text);
  if (!info.Result.empty()) DebugOutputTo(debugWindow_, info.Result, this);
}
