// The "Configure Alerts" dialog: its form, the shared instance, the "edit_config_new"
// exchange with its retries, the tracking of the user's changes and the page switches.
#include "alert_windows/ConfigureAlertsForm.h"

#include <algorithm>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QBoxLayout>

#include "alert_data/AlertIcons.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/DialogSizing.h"
#include "alert_windows/IconBox.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// Successive failures wait 500, 1000, 1500 ms and so on up to 3000, where the wait stays.
constexpr int kFirstRetryMs = 500;
constexpr int kRetryStepMs = 500;
constexpr int kLongestRetryMs = 3000;

// Not a unique_ptr: a dialog freed by a destructor at exit would outlive the QApplication.
// FreeConfigureAlertsForm frees it; QPointer notices if Qt frees it first.
QPointer<TConfigureAlertsForm> sharedForm;

QWidget* AddPage(QTabWidget* pages, const char* caption) {
  auto* page = new QWidget;
  const int index = pages->addTab(page, Latin1(caption));
  pages->setTabToolTip(index, Latin1(caption));  // the whole caption of an elided tab
  return page;
}

}  // namespace

// ---- the shared instance ------------------------------------------------------------------

TConfigureAlertsForm* GetConfigureAlertsForm() {
  // Creates the dialog on first use, and again after it was freed, since the QPointer is then
  // null.
  if (!sharedForm) sharedForm = new TConfigureAlertsForm;
  return sharedForm;
}

// Harmless when no dialog exists, as deleting a null pointer does nothing.
void FreeConfigureAlertsForm() {
  delete sharedForm.data();
  sharedForm = nullptr;
}

// ---- form ---------------------------------------------------------------------------------

TConfigureAlertsForm::TConfigureAlertsForm() : QDialog(nullptr) {
  CreateForm();
  // Differs from the 0 that ReceiveAlertConfigData uses without a connection, so a first reply in
  // that case builds the rows too.
  choicesSession_ = -1;
  // The destructor unregisters these same three widgets; a widget added here has to be added there
  // as well.
  for (QWidget* control : {settingsPages_->SelectAlertsScrollBox()->widget(),
                           settingsPages_->WindowSpecificFiltersScrollBox()->widget(),
                           strategyTree_->CurrentIconsPanel()}) {
    RegisterIconControl(control);
  }
  pleaseWaitPanel_->raise();
}

// Runs while the child widgets still exist, because QDialog's destructor frees them only
// afterwards. Unregistering needs the page objects to reach their widgets, and Clear needs the
// tree widget.
TConfigureAlertsForm::~TConfigureAlertsForm() {
  if (requestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(requestId_);
  requestId_ = 0;
  UnregisterIconControl(settingsPages_->WindowSpecificFiltersScrollBox()->widget());
  UnregisterIconControl(settingsPages_->SelectAlertsScrollBox()->widget());
  UnregisterIconControl(strategyTree_->CurrentIconsPanel());
  strategyTree_->Clear();
}

// The order matters: the pages exist before the two objects that fill them, the recent changes
// area needs the layout of the Window Name page, and LayOutForm comes last because it places the
// panel and buttons made before it.
void TConfigureAlertsForm::CreateForm() {
  setWindowTitle(QStringLiteral("Configure Alerts"));
  QFont font = this->font();
  font.setPixelSize(11);
  setFont(font);

  pages_.Tabs = new QTabWidget(this);
  pages_.Tabs->setMinimumSize(521, 313);
  // Every tab stays in view: captions that do not fit are elided, never scrolled away.
  pages_.Tabs->setUsesScrollButtons(false);
  pages_.Tabs->setElideMode(Qt::ElideRight);
  // The order of these calls is the order of the tabs. Other code identifies a page by its widget,
  // so reordering them does not disturb it.
  pages_.Strategies = AddPage(pages_.Tabs, "Strategies");
  pages_.SelectAlerts = AddPage(pages_.Tabs, "Select Alerts");
  pages_.WindowSpecificFilters = AddPage(pages_.Tabs, "Window Specific Filters");
  pages_.Exchanges = AddPage(pages_.Tabs, "Exchanges");
  pages_.SymbolLists = AddPage(pages_.Tabs, "Symbol Lists");
  pages_.WindowName = AddPage(pages_.Tabs, "Window Name");
  strategyTree_ = std::make_unique<TConfigStrategyTree>(*this, pages_.Strategies);
  settingsPages_ = std::make_unique<TConfigSettingsPages>(*this, choices_, pages_);
  CreateRecentChangesArea();
  pages_.Tabs->tabBar()->installEventFilter(this);
  CreatePleaseWaitPanel();
  CreateButtons();
  LayOutForm();

  // Created with the first wait but not started; RetryLater starts it after a failure.
  retryTimer_ = new QTimer(this);
  retryTimer_->setInterval(kFirstRetryMs);
  connect(retryTimer_, &QTimer::timeout, this, [this] { RetryRequest(); });
}

// Below the window name edit, which heads the page's column.
void TConfigureAlertsForm::CreateRecentChangesArea() {
  recentChangesLabel_ = new QLabel(QStringLiteral("Recent Changes:"), pages_.WindowName);
  recentChangesLabel_->hide();
  recentChangesScrollBox_ = new QWidget(pages_.WindowName);
  recentChangesScrollBox_->setMinimumSize(497, 209);
  recentChangesScrollBox_->hide();
  // Item 0 of the column is the window name edit. The 11 pixel gap, the label and the box area
  // become items 1 to 3, and whatever followed the edit moves down.
  if (auto* column = qobject_cast<QVBoxLayout*>(pages_.WindowName->layout())) {
    column->insertSpacing(1, 11);
    column->insertWidget(2, recentChangesLabel_);
    column->insertWidget(3, recentChangesScrollBox_);
  }
}

void TConfigureAlertsForm::CreatePleaseWaitPanel() {
  pleaseWaitPanel_ = new QFrame(this);
  pleaseWaitPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Without a filled background the page beneath would show through the panel.
  pleaseWaitPanel_->setAutoFillBackground(true);
  auto* wait = new QLabel(QStringLiteral("Please Wait"), pleaseWaitPanel_);
  QFont waitFont(QStringLiteral("Arial"));
  waitFont.setPixelSize(32);
  wait->setFont(waitFont);
  wait->setAlignment(Qt::AlignCenter);
  auto* waitLayout = new QVBoxLayout(pleaseWaitPanel_);
  waitLayout->addWidget(wait);
}

void TConfigureAlertsForm::CreateButtons() {
  okayButton_ = new QPushButton(QStringLiteral("OK"), this);
  okayButton_->setMinimumSize(75, 25);
  okayButton_->setDefault(true);
  okayButton_->setEnabled(false);
  connect(okayButton_, &QPushButton::clicked, this, [this] { OkayButtonClick(); });
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setMinimumSize(75, 25);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

// The pages fill the dialog above the buttons; "Please Wait" lies over the pages.
void TConfigureAlertsForm::LayOutForm() {
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 0, 0, 0);
  buttons->setSpacing(5);
  buttons->addWidget(okayButton_);
  buttons->addWidget(cancelButton_);
  buttons->addStretch(1);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 4, 11);
  grid->setVerticalSpacing(7);
  // Tabs and panel share one grid cell, so the panel covers the pages exactly at any size while
  // the buttons below stay reachable.
  grid->addWidget(pages_.Tabs, 0, 0);
  grid->addWidget(pleaseWaitPanel_, 0, 0);
  grid->addLayout(buttons, 1, 0);
  grid->setRowStretch(0, 1);
  StartAtLeast(*this, QSize(525, 356));
}

// Showing the dialog puts it in the waiting state but sends nothing; the request comes from
// SetConfig. The panel stays until ShowStrategiesPage hides it after a reply has been built.
void TConfigureAlertsForm::showEvent(QShowEvent* event) {
  okayButton_->setEnabled(false);
  pleaseWaitPanel_->show();
  pleaseWaitPanel_->raise();
  QDialog::showEvent(event);
}

// Ends the exchange whichever state it is in, a request under way or a retry being waited for, so
// that a hidden dialog does not go on asking.
void TConfigureAlertsForm::hideEvent(QHideEvent* event) {
  if (requestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(requestId_);
  requestId_ = 0;
  retryTimer_->stop();
  QDialog::hideEvent(event);
}

// The tab bar tells us of a user's switch before it happens.
bool TConfigureAlertsForm::eventFilter(QObject* watched, QEvent* event) {
  // Switches made by code through setCurrentWidget do not pass here. The event is handed on, so
  // the tab bar still acts on it after PageChanging has moved the focus.
  if (watched == pages_.Tabs->tabBar() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
    PageChanging(pages_.Tabs->currentIndex());
  return QDialog::eventFilter(watched, event);
}

// ---- the exchange with the server ---------------------------------------------------------

void TConfigureAlertsForm::SetConfig(const std::string& config) {
  // Kept in a member because a retry sends the same configuration again.
  config_ = config;
  RequestConfigData();
}

void TConfigureAlertsForm::RequestConfigData() {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) return;
  // At most one request is kept outstanding: a new one replaces the old, whose reply would belong
  // to an earlier configuration.
  if (requestId_ != 0) connection->CancelRequest(requestId_);
  requestId_ = 0;
  const TMessageToServer message =
      MakeMessageToServer({"command", "edit_config_new", "config", config_, "disabled_supported", "1",
                           "which_samples", connection->ReplacementSamplesUrl()});
  // The dialog may be deleted before the reply arrives or while SendRequest runs; the QPointer is
  // then null, and neither the callback nor the assignment below touches the dialog.
  QPointer<TConfigureAlertsForm> self(this);
  const int32_t id = connection->SendRequest(
      message, [self](bool success, const std::string& body, const TMessageToServer& request) {
        if (self) self->ReceiveAlertConfigData(success, body, request);
      });
  if (self) requestId_ = id;
}

// Turns a reply into a usable dialog: choices first, then the controls built from them, then the
// strategies, whose current entry fills those controls. A failed request, unreadable choices or an
// exception leads to RetryLater, with "Please Wait" still up if the page had not been shown.
void TConfigureAlertsForm::ReceiveAlertConfigData(bool success, const std::string& body,
                                                  const TMessageToServer&) {
  // The request is finished, so its number must not be cancelled later by hideEvent or a new
  // request.
  requestId_ = 0;
  if (!success) return RetryLater();
  QPointer<TConfigureAlertsForm> self(this);
  try {
    const IXmlNodePtr root = ParseXml(body);
    if (!ReadChoices(FindXmlNode(root, {0, "CONFIG"}))) return RetryLater();
    // Rebuilt for each accepted reply, unlike the alert type and filter rows below.
    settingsPages_->BuildSymbolListControls();
    TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
    const int64_t resetCount = connection ? connection->ResetCount() : 0;
    // Rows are matched to choices by position: a reply that offers other counts than the
    // rows were built for gets new rows, so that no choice is left without its controls.
    if (choicesSession_ != resetCount || !settingsPages_->RowsFitChoices()) {
      settingsPages_->BuildChoiceControls();
      // Recorded only after the rows are built: if building throws, the next reply tries again.
      choicesSession_ = resetCount;
    }
    // With no delay, the selection made inside LoadStrategies is displayed at once, so description
    // and icons are ready before the panel disappears.
    strategyTree_->SetChangeDelay(0);
    strategyTree_->LoadStrategies(FindXmlNode(root, {0, "STRATEGIES"}));
    ShowStrategiesPage();
    strategyTree_->SetChangeDelay(90);
  } catch (const std::exception& e) {
    ReportException(e, "AlertWindowConfig, TConfigureAlertsForm.ReceiveAlertConfigData, \"" + body + "\"");
    if (!self) return;
    // Leave the controls usable whatever step failed.
    loading_ = false;
    // LoadStrategies may have thrown while updates were off and the delay was 0; both go back to
    // their normal state here.
    strategyTree_->TreeView()->setUpdatesEnabled(true);
    strategyTree_->SetChangeDelay(90);
    RetryLater();
  }
}

// Starts the timer with its present interval; calling it again while it runs restarts the wait.
void TConfigureAlertsForm::RetryLater() { retryTimer_->start(); }

void TConfigureAlertsForm::RetryRequest() {
  // The timer repeats by default, so it is stopped to give one request for each failure. The
  // longer interval set next applies to the following wait, not to this request.
  retryTimer_->stop();
  retryTimer_->setInterval(std::min(retryTimer_->interval() + kRetryStepMs, kLongestRetryMs));
  RequestConfigData();
}

void TConfigureAlertsForm::ShowStrategiesPage() {
  pages_.Tabs->setCurrentWidget(pages_.Strategies);
  pleaseWaitPanel_->hide();
}

// An exception while reading the choices is reported as network activity and becomes false, so the
// caller retries without going through its own exception report.
bool TConfigureAlertsForm::ReadChoices(const IXmlNodePtr& config) {
  try {
    ReadAlertConfigChoices(config, choices_);
    return true;
  } catch (const std::exception& e) {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->ReportNetworkActivity(false, "Exception in TConfigureAlertsForm.ReceiveAlertConfigData:  " +
                                                   ExceptionClassName(e) + ", " + ExceptionMessage(e));
    return false;
  }
}

// ---- settings -----------------------------------------------------------------------------

void TConfigureAlertsForm::LoadSettings(const IXmlNodePtr& config) {
  // Filling the controls can fire the same handlers as a user's edit; the flag lets them tell the
  // two apart.
  loading_ = true;
  settingsPages_->LoadSettings(config);
  strategyTree_->UnmarkCurrentStrategy();
  // Reset after the pages are loaded, because ExchangeClick, SymbolListClick and
  // WindowNameEditChange set these flags even while loading_ is true.
  windowNameChanged_ = false;
  settingsChanged_ = false;
  ClearRecentChanges();
  loading_ = false;
}

void TConfigureAlertsForm::GetConfigString(std::string& config) const { settingsPages_->GetConfigString(config); }

std::string TConfigureAlertsForm::GetConfigString() const {
  std::string config;
  GetConfigString(config);
  return config;
}

// ---- change tracking ----------------------------------------------------------------------

void TConfigureAlertsForm::AddRecentChange(TIconBox::EKind kind, int index, const std::string& hint) {
  // The number of boxes already there is the position of the new one, ten to a row: with 12
  // present, the next goes to column 2, row 1, at (101, 34).
  const int k = static_cast<int>(recentChangesScrollBox_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
  auto* box = new TIconBox(this, recentChangesScrollBox_);
  box->move((k % 10) * 47 + 7, (k / 10) * 27 + 7);
  box->show();
  box->SetListEntry(kind, index, hint);
  recentChangesLabel_->show();
  recentChangesScrollBox_->show();
}

void TConfigureAlertsForm::AlertTypeChanged(int index) {
  if (loading_ || index < 0 || static_cast<size_t>(index) >= choices_.AlertTypeChoices.size()) return;
  // Every user change makes OK usable, also for a choice that has its box already.
  okayButton_->setEnabled(true);
  TAlertTypeChoice& choice = choices_.AlertTypeChoices[static_cast<size_t>(index)];
  // A choice gets one box however often it is edited; Changed stays set until ClearRecentChanges.
  if (choice.Changed) return;
  settingsChanged_ = true;
  strategyTree_->UnmarkCurrentStrategy();
  AddRecentChange(TIconBox::EKind::AlertType, index, choice.Description);
  choice.Changed = true;
}

// Works as AlertTypeChanged does, on the filter choices: ignored while loading or out of range, OK
// enabled on each edit, and a box only for the first.
void TConfigureAlertsForm::FilterChanged(int index) {
  if (loading_ || index < 0 || static_cast<size_t>(index) >= choices_.FilterChoices.size()) return;
  okayButton_->setEnabled(true);
  TFilterChoice& choice = choices_.FilterChoices[static_cast<size_t>(index)];
  if (choice.Changed) return;
  settingsChanged_ = true;
  strategyTree_->UnmarkCurrentStrategy();
  AddRecentChange(TIconBox::EKind::Filter, index, choice.Description);
  choice.Changed = true;
}

// Exchanges get no box among the recent changes; the edit just counts as a changed setting and
// ends the match with the current strategy.
void TConfigureAlertsForm::ExchangeClick() {
  if (!loading_) okayButton_->setEnabled(true);
  settingsChanged_ = true;
  strategyTree_->UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::SymbolListClick() {
  if (!loading_) okayButton_->setEnabled(true);
  // Clicking a list also selects the option that takes symbols from lists, so the user need not
  // choose it separately.
  settingsPages_->SymbolsFromListsRadioButton()->setChecked(true);
  settingsChanged_ = true;
  strategyTree_->UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::WindowNameEditChange() {
  if (!loading_) okayButton_->setEnabled(true);
  // Kept apart from settingsChanged_ because OkayButtonClick treats a new name and new settings
  // differently.
  windowNameChanged_ = true;
  strategyTree_->UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::ClearRecentChanges() {
  recentChangesLabel_->hide();
  recentChangesScrollBox_->hide();
  FreeChildControls(recentChangesScrollBox_);
  // Boxes and flags are cleared together: a flag left set would keep the next edit of that choice
  // from getting a box.
  for (TAlertTypeChoice& choice : choices_.AlertTypeChoices) choice.Changed = false;
  for (TFilterChoice& choice : choices_.FilterChoices) choice.Changed = false;
}

void TConfigureAlertsForm::IconMouseDown(TIconBox* box, Qt::MouseButton button) {
  // A press with any other button forgets the remembered box, so a right click has to begin and
  // end on the same box.
  pressedIcon_ = button == Qt::RightButton ? box : nullptr;
}

void TConfigureAlertsForm::IconMouseUp(TIconBox* box, Qt::MouseButton button) {
  if (button == Qt::RightButton && box == pressedIcon_) {
    const bool alertType = box->Kind() == TIconBox::EKind::AlertType;
    pages_.Tabs->setCurrentWidget(alertType ? pages_.SelectAlerts : pages_.WindowSpecificFilters);
    QScrollArea* scrollBox = alertType ? settingsPages_->SelectAlertsScrollBox()
                                       : settingsPages_->WindowSpecificFiltersScrollBox();
    // Counts 32 pixels for each row, so Tag 3 scrolls to 96. The scroll bar limits the value to
    // its range, which leaves the last rows at the bottom of the view.
    scrollBox->verticalScrollBar()->setValue(32 * box->Tag());
  }
  pressedIcon_ = nullptr;
}

// ---- OK and page switches -----------------------------------------------------------------

void TConfigureAlertsForm::OkayButtonClick() {
  // If settings changed but the name did not, the first OK leads to the Window Name page, so the
  // user can name the new settings; a second OK there accepts. With only the name changed, or
  // nothing, the dialog closes at once.
  if (!settingsChanged_ || windowNameChanged_ || pages_.Tabs->currentWidget() == pages_.WindowName) {
    done(QDialog::Accepted);
    return;
  }
  pages_.Tabs->setCurrentWidget(pages_.WindowName);
}

// Moves the focus before the switch. Leaving the Window Name page puts it in the name edit;
// leaving another page affects it only if it is on the tabs or Cancel.
void TConfigureAlertsForm::PageChanging(int leavingIndex) {
  if (pages_.Tabs->widget(leavingIndex) == pages_.WindowName) {
    settingsPages_->WindowNameEdit()->setFocus();
    return;
  }
  QWidget* focused = focusWidget();
  // OK takes the focus when it can be used, otherwise Cancel does; a focused control elsewhere
  // keeps it.
  if (focused == pages_.Tabs || focused == static_cast<QWidget*>(pages_.Tabs->tabBar()) || focused == cancelButton_)
    (okayButton_->isEnabled() ? static_cast<QWidget*>(okayButton_) : cancelButton_)->setFocus();
}
