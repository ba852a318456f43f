// The "Configure Alerts" dialog: its form, the shared instance, the "edit_config_new"
// exchange with its retries, and the reading of the offered choices.
#include "alert_windows/AlertWindowConfig.h"

#include <algorithm>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "alert_data/AlertIcons.h"
#include "alert_data/GetAlertData.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

// The wait before the first retry; RetryRequest lengthens the timer's interval each time it fires,
// so the growth applies from the second wait on.
constexpr int kFirstRetryMs = 500;
constexpr int kRetryStepMs = 500;
constexpr int kLongestRetryMs = 3000;

// Not a unique_ptr: a dialog freed by a destructor at exit would outlive the QApplication.
// FreeConfigureAlertsForm frees it; QPointer notices if Qt frees it first.
QPointer<TConfigureAlertsForm> sharedForm;

// A vertically scrolling box whose rows go into its content widget.
QScrollArea* MakeScrollBox(QWidget* parent, int left, int top, int width, int height) {
  auto* box = new QScrollArea(parent);
  box->setGeometry(left, top, width, height);
  // With resizing off the scroll area leaves the content at the size it was given. That is 20
  // pixels narrower than the box (477 for a box of 497) and 0 high, so code that adds rows must
  // also grow the content's height or they stay out of sight.
  box->setWidgetResizable(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->verticalScrollBar()->setSingleStep(32);
  auto* content = new QWidget;
  content->resize(width - 20, 0);
  box->setWidget(content);
  return box;
}

QWidget* AddPage(QTabWidget* pages, const char* caption) {
  // Made without a parent because addTab takes the page over; the tab widget frees it.
  auto* page = new QWidget;
  pages->addTab(page, QString::fromLatin1(caption));
  return page;
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

std::string EscapeAmpersands(const std::string& text) {
  // Qt takes a single "&" in a button caption as the mark of a shortcut key and shows "&&" as one
  // "&". "R&D" therefore becomes "R&&D". The text must be escaped just once, as a second pass
  // would double the signs again.
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    result += c;
    if (c == '&') result += '&';
  }
  return result;
}

std::string FilterIconFileName(const std::string& name) { return name + ".gif"; }

bool IsFlagSet(const std::string& text) { return text == "1"; }

void FreeChildControls(QWidget* container) {
  if (!container) return;
  // The list is a copy, so deleting does not disturb the loop. It holds direct children alone,
  // since deeper ones go with their parents and would otherwise be deleted twice. Its pointers are
  // plain ones, so the destructor of one child must not delete a sibling.
  const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}

// ---- the shared instance ------------------------------------------------------------------

TConfigureAlertsForm* GetConfigureAlertsForm() {
  // The QPointer turns null when the dialog is destroyed by whatever means, so a new one is made
  // here in that case too.
  if (!sharedForm) sharedForm = new TConfigureAlertsForm;
  return sharedForm;
}

void FreeConfigureAlertsForm() {
  delete sharedForm.data();
  sharedForm = nullptr;
}

// ---- form ---------------------------------------------------------------------------------

TConfigureAlertsForm::TConfigureAlertsForm() : QDialog(nullptr) {
  CreateForm();
  // Differs from the 0 that ReceiveAlertConfigData uses when there is no connection, so even then
  // the first good reply builds the rows.
  choicesSession_ = -1;
  for (QWidget* control : {selectAlertsScrollBox_->widget(), windowSpecificFiltersScrollBox_->widget(),
                           currentIconsPanel_}) {
    RegisterIconControl(control);
  }
  pleaseWaitPanel_->raise();
}

TConfigureAlertsForm::~TConfigureAlertsForm() {
  // A request id of 0 means that nothing is pending. The same convention holds in hideEvent and
  // RequestConfigData.
  if (requestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(requestId_);
  requestId_ = 0;
  // The controls registered in the constructor are still alive here: Qt deletes child widgets in
  // the base class destructor, which runs after this body.
  UnregisterIconControl(windowSpecificFiltersScrollBox_->widget());
  UnregisterIconControl(selectAlertsScrollBox_->widget());
  UnregisterIconControl(currentIconsPanel_);
  // Clearing the tree deletes its items, so the pointer to one of them is dropped first. The
  // strategy records go last, once no tree item is left that could refer to them.
  currentNode_ = nullptr;
  strategyTreeView_->clear();
  ClearStrategies();
}

void TConfigureAlertsForm::CreateForm() {
  setWindowTitle(QStringLiteral("Configure Alerts"));
  setFixedSize(525, 356);
  QFont font = this->font();
  // Child controls sit at fixed pixel positions, so the font size is set in pixels too and does
  // not grow with the screen's resolution setting.
  font.setPixelSize(11);
  setFont(font);

  pages_ = new QTabWidget(this);
  pages_->setGeometry(0, 0, 521, 313);
  strategiesTabSheet_ = AddPage(pages_, "Strategies");
  selectAlertsTabSheet_ = AddPage(pages_, "Select Alerts");
  windowSpecificFiltersTabSheet_ = AddPage(pages_, "Window Specific Filters");
  exchangesTabSheet_ = AddPage(pages_, "Exchanges");
  symbolListsTabSheet_ = AddPage(pages_, "Symbol Lists");
  windowNameTabSheet_ = AddPage(pages_, "Window Name");
  CreateStrategiesPage();
  CreateChoicePages();
  CreateWindowNamePage();
  pages_->tabBar()->installEventFilter(this);
  // Connected after the six pages were added, so the first addTab, which makes its page current,
  // does not get here; lastPageIndex_ already starts at 0 for that page.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { lastPageIndex_ = index; });

  pleaseWaitPanel_ = new QFrame(this);
  // The panel covers exactly the tabs and leaves the two buttons below reachable, so the user can
  // cancel while waiting. It needs the filled background, or the tabs would show through it.
  pleaseWaitPanel_->setGeometry(pages_->geometry());
  pleaseWaitPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pleaseWaitPanel_->setAutoFillBackground(true);
  auto* wait = new QLabel(QStringLiteral("Please Wait"), pleaseWaitPanel_);
  QFont waitFont(QStringLiteral("Arial"));
  waitFont.setPixelSize(32);
  wait->setFont(waitFont);
  wait->setAlignment(Qt::AlignCenter);
  auto* waitLayout = new QVBoxLayout(pleaseWaitPanel_);
  waitLayout->addWidget(wait);

  okayButton_ = new QPushButton(QStringLiteral("OK"), this);
  okayButton_->setGeometry(8, 320, 75, 25);
  okayButton_->setDefault(true);
  okayButton_->setEnabled(false);
  connect(okayButton_, &QPushButton::clicked, this, [this] { OkayButtonClick(); });
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setGeometry(88, 320, 75, 25);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  retryTimer_ = new QTimer(this);
  // This timer repeats, unlike changeTimer_ below; RetryRequest has to stop it itself.
  retryTimer_->setInterval(kFirstRetryMs);
  connect(retryTimer_, &QTimer::timeout, this, [this] { RetryRequest(); });
  changeTimer_ = new QTimer(this);
  changeTimer_->setSingleShot(true);
  connect(changeTimer_, &QTimer::timeout, this, [this] { StrategyTreeViewChange(); });
}

void TConfigureAlertsForm::CreateStrategiesPage() {
  strategyTreeView_ = new QTreeWidget(strategiesTabSheet_);
  strategyTreeView_->setGeometry(8, 8, 241, 265);
  strategyTreeView_->setHeaderHidden(true);
  strategyTreeView_->setIndentation(20);
  strategyTreeView_->setIconSize(QSize(17, 17));
  strategyTreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(strategyTreeView_, &QTreeWidget::currentItemChanged, this, [this] { StartChangeTimer(); });
  connect(strategyTreeView_, &QTreeWidget::itemDoubleClicked, this, [this] { StrategyTreeViewDblClick(); });

  loadSettingsButton_ = new QPushButton(QStringLiteral("Load Settings"), strategiesTabSheet_);
  loadSettingsButton_->setGeometry(336, 248, 99, 25);
  loadSettingsButton_->setEnabled(false);
  connect(loadSettingsButton_, &QPushButton::clicked, this, [this] { LoadSettingsButtonClick(); });

  strategyDescriptionScrollBox_ = new QScrollArea(strategiesTabSheet_);
  strategyDescriptionScrollBox_->setGeometry(256, 8, 249, 233);
  // Resizable, unlike the boxes from MakeScrollBox: the content follows the width of the view,
  // which gives the word-wrapped label a width to wrap at. The stretch at the end of the stack
  // keeps a short text and the icons at the top.
  strategyDescriptionScrollBox_->setWidgetResizable(true);
  strategyDescriptionScrollBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  strategyDescriptionLabel_ = new QLabel(content);
  // Anything that looks like markup in a description is shown as it stands instead of being read
  // as rich text.
  strategyDescriptionLabel_->setTextFormat(Qt::PlainText);
  strategyDescriptionLabel_->setWordWrap(true);
  currentIconsPanel_ = new QWidget(content);
  currentIconsPanel_->setFixedHeight(132);
  stack->addWidget(strategyDescriptionLabel_);
  stack->addWidget(currentIconsPanel_);
  stack->addStretch(1);
  strategyDescriptionScrollBox_->setWidget(content);
}

void TConfigureAlertsForm::CreateChoicePages() {
  selectAlertsScrollBox_ = MakeScrollBox(selectAlertsTabSheet_, 8, 8, 497, 265);
  windowSpecificFiltersScrollBox_ = MakeScrollBox(windowSpecificFiltersTabSheet_, 8, 8, 497, 265);
  exchangesScrollBox_ = MakeScrollBox(exchangesTabSheet_, 8, 8, 497, 265);

  // The two radio buttons exclude each other because they share the tab page as parent; moving one
  // into another container would let both be checked.
  allSymbolsRadioButton_ = new QRadioButton(QStringLiteral("All Symbols"), symbolListsTabSheet_);
  allSymbolsRadioButton_->setGeometry(8, 8, 113, 17);
  allSymbolsRadioButton_->setChecked(true);
  symbolsFromListsRadioButton_ =
      new QRadioButton(QStringLiteral("Only symbols from the following lists:"), symbolListsTabSheet_);
  symbolsFromListsRadioButton_->setGeometry(128, 8, 233, 17);
  // clicked is not emitted by setChecked, so setting these buttons from code does not count as a
  // change by the user.
  connect(allSymbolsRadioButton_, &QRadioButton::clicked, this, [this] { ExchangeClick(); });
  connect(symbolsFromListsRadioButton_, &QRadioButton::clicked, this, [this] { ExchangeClick(); });
  symbolListsScrollBox_ = MakeScrollBox(symbolListsTabSheet_, 8, 32, 497, 241);
}

void TConfigureAlertsForm::CreateWindowNamePage() {
  windowNameEdit_ = new QLineEdit(windowNameTabSheet_);
  windowNameEdit_->setGeometry(8, 16, 497, 21);
  // textEdited reports the user's typing and not setText, so filling in a name from code does not
  // reach WindowNameEditChange.
  connect(windowNameEdit_, &QLineEdit::textEdited, this, [this] { WindowNameEditChange(); });
  recentChangesLabel_ = new QLabel(QStringLiteral("Recent Changes:"), windowNameTabSheet_);
  recentChangesLabel_->move(8, 48);
  recentChangesLabel_->hide();
  recentChangesScrollBox_ = new QWidget(windowNameTabSheet_);
  recentChangesScrollBox_->setGeometry(8, 64, 497, 209);
  recentChangesScrollBox_->hide();
}

void TConfigureAlertsForm::showEvent(QShowEvent* event) {
  // Each showing starts locked and covered. ShowStrategiesPage uncovers the tabs, so a reply has
  // to be handled after this point; SetConfig just before exec works because the reply comes in
  // while the dialog runs.
  okayButton_->setEnabled(false);
  pleaseWaitPanel_->show();
  pleaseWaitPanel_->raise();
  QDialog::showEvent(event);
}

void TConfigureAlertsForm::hideEvent(QHideEvent* event) {
  if (requestId_ != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(requestId_);
  requestId_ = 0;
  // A retry left running would send new requests for a hidden dialog. The interval reached so far
  // is kept for the next showing.
  retryTimer_->stop();
  QDialog::hideEvent(event);
}

// The tab bar tells us of a user's switch before it happens.
bool TConfigureAlertsForm::eventFilter(QObject* watched, QEvent* event) {
  // The current index is still that of the page being left. A key or click that ends up changing
  // no page gets here as well, so PageChanging must tolerate calls without a switch. The event is
  // then passed on and the tab bar handles it as usual.
  if (watched == pages_->tabBar() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
    PageChanging(pages_->currentIndex());
  return QDialog::eventFilter(watched, event);
}

// ---- the exchange with the server ---------------------------------------------------------

void TConfigureAlertsForm::SetConfig(const std::string& config) {
  // Kept in the form because each retry sends the same string again.
  config_ = config;
  RequestConfigData();
}

void TConfigureAlertsForm::RequestConfigData() {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  // Without a connection nothing is sent and no retry is started.
  if (!connection) return;
  // The older request is cancelled before the new one goes out, so that its reply cannot be taken
  // for the answer to the new configuration.
  if (requestId_ != 0) connection->CancelRequest(requestId_);
  requestId_ = 0;
  const TMessageToServer message =
      MakeMessageToServer({"command", "edit_config_new", "config", config_, "disabled_supported", "1",
                           "which_samples", connection->ReplacementSamplesUrl});
  // The dialog can be freed while the request is under way. The callback checks this guard before
  // using the form, and the check after SendRequest keeps the id from being written into a freed
  // object.
  QPointer<TConfigureAlertsForm> self(this);
  const int32_t id = connection->SendRequest(
      message, [self](bool success, const std::string& body, const TMessageToServer& request) {
        if (self) self->ReceiveAlertConfigData(success, body, request);
      });
  if (self) requestId_ = id;
}

void TConfigureAlertsForm::ReceiveAlertConfigData(bool success, const std::string& body,
                                                  const TMessageToServer&) {
  // The request is finished, so its id is dropped before anything else; hiding the dialog from
  // here on then has nothing to cancel.
  requestId_ = 0;
  if (!success) return RetryLater();
  QPointer<TConfigureAlertsForm> self(this);
  try {
    const IXmlNodePtr root = ParseXml(body);
    if (!ReadChoices(FindXmlNode(root, {0, "CONFIG"}))) return RetryLater();
    // Rebuilt on every reply, since RowCounts leaves symbol lists out. The rows of the other three
    // pages are reused while the connection's ResetCount and their counts stay the same.
    BuildSymbolListControls();
    TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
    const int64_t resetCount = connection ? connection->ResetCount : 0;
    // Rows are matched to choices by position: a reply that offers other counts than the
    // rows were built for gets new rows, so that no choice is left without its controls.
    if (choicesSession_ != resetCount || builtRowCounts_ != RowCounts()) {
      BuildChoiceControls();
      choicesSession_ = resetCount;
    }
    // With no delay, the selection that LoadStrategies makes is displayed at once, before the wait
    // panel is taken away; afterwards the user's own selections are delayed again.
    SetChangeDelay(0);
    LoadStrategies(FindXmlNode(root, {0, "STRATEGIES"}));
    ShowStrategiesPage();
    SetChangeDelay(90);
  } catch (const std::exception& e) {
    ReportException(e, "AlertWindowConfig, TConfigureAlertsForm.ReceiveAlertConfigData, \"" + body + "\"");
    // If the dialog was freed during the steps above or the report, no member may be touched any
    // more.
    if (!self) return;
    // Leave the controls usable whatever step failed.
    loading_ = false;
    strategyTreeView_->setUpdatesEnabled(true);
    SetChangeDelay(90);
    // When the failure came before ShowStrategiesPage, the wait panel still covers the tabs until
    // a later reply succeeds.
    RetryLater();
  }
}

// Starting a running timer restarts it, so several calls in a row leave one retry waiting.
void TConfigureAlertsForm::RetryLater() { retryTimer_->start(); }

void TConfigureAlertsForm::RetryRequest() {
  // Left running, the timer would fire again while the new request is open, and RequestConfigData
  // would then cancel that request.
  retryTimer_->stop();
  // Raised before the request is sent, for use if that one fails too: 500 becomes 1000, 2500
  // becomes 3000, and 3000 stays because min(3500, 3000) is 3000.
  retryTimer_->setInterval(std::min(retryTimer_->interval() + kRetryStepMs, kLongestRetryMs));
  RequestConfigData();
}

void TConfigureAlertsForm::ShowStrategiesPage() {
  // The page is switched while still covered. A switch made from code does not pass the event
  // filter, so PageChanging is not called for it.
  pages_->setCurrentWidget(strategiesTabSheet_);
  pleaseWaitPanel_->hide();
}

// ---- reading the choices ------------------------------------------------------------------

bool TConfigureAlertsForm::ReadChoices(const IXmlNodePtr& config) {
  try {
    // The groups are written straight into choices_, so an exception halfway leaves the earlier
    // ones updated. The caller builds no rows after a false result and asks again.
    ReadChoiceGroups(config);
    return true;
  } catch (const std::exception& e) {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->ReportNetworkActivity(false, "Exception in TConfigureAlertsForm.ReceiveAlertConfigData:  " +
                                                   ExceptionClassName(e) + ", " + ExceptionMessage(e));
    return false;
  }
}

namespace {

// The group's children; the array takes their count, keeping the elements it has.
template <typename T>
IXmlNodePtr ResizeToGroup(std::vector<T>& choices, const IXmlNodePtr& config, const char* group) {
  const IXmlNodePtr node = FindXmlNode(config, {group});
  // Resized and not cleared, because the elements also hold the pointers to their rows' controls,
  // which must survive when the rows are reused. Going from 5 to 3 drops the last two; going from
  // 3 to 5 adds two with null controls. A missing group gives 0, so the loops in ReadChoiceGroups
  // do not touch the null node.
  choices.resize(node ? static_cast<size_t>(node->GetChildCount()) : 0);
  return node;
}

std::string Attribute(const IXmlNodePtr& node, const char* name) { return node->GetAttributes().Value(name); }

}  // namespace

void TConfigureAlertsForm::ReadChoiceGroups(const IXmlNodePtr& config) {
  const IXmlNodePtr types = ResizeToGroup(choices_.AlertTypeChoices, config, "ALERT_TYPES");
  for (size_t i = 0; i < choices_.AlertTypeChoices.size(); ++i) {
    const IXmlNodePtr child = types->GetChild(static_cast<int>(i));
    TAlertTypeChoice& choice = choices_.AlertTypeChoices[i];
    // The element's own name serves as the code; filters, exchanges and symbol lists are
    // identified in the same way.
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.QualityName = Attribute(child, "QUALITY_NAME");
  }
  const IXmlNodePtr filters = ResizeToGroup(choices_.FilterChoices, config, "WINDOW_SPECIFIC_FILTERS");
  for (size_t i = 0; i < choices_.FilterChoices.size(); ++i) {
    const IXmlNodePtr child = filters->GetChild(static_cast<int>(i));
    TFilterChoice& choice = choices_.FilterChoices[i];
    // Kind decides which control type the filter's row has, so an unknown type is reported as an
    // error instead of being given a default. Units are read for value filters alone.
    const std::string type = Attribute(child, "TYPE");
    if (type == "D") {
      choice.Kind = 1;
      choice.Units = Attribute(child, "UNITS");
    } else if (type == "B") {
      choice.Kind = 0;
    } else {
      RaiseAssertion(("Invalid filter type:  " + type).c_str(), __FILE__, __LINE__);
    }
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.Name = child->GetName();
  }
  const IXmlNodePtr exchanges = ResizeToGroup(choices_.ExchangeChoices, config, "EXCHANGES");
  for (size_t i = 0; i < choices_.ExchangeChoices.size(); ++i) {
    const IXmlNodePtr child = exchanges->GetChild(static_cast<int>(i));
    TExchangeChoice& choice = choices_.ExchangeChoices[i];
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    // Only the exact text "1" disables an exchange; a missing attribute or another value leaves it
    // enabled.
    choice.Disabled = Attribute(child, "DISABLED") == "1";
  }
  const IXmlNodePtr lists = ResizeToGroup(choices_.SymbolListChoices, config, "SYMBOL_LISTS");
  for (size_t i = 0; i < choices_.SymbolListChoices.size(); ++i) {
    const IXmlNodePtr child = lists->GetChild(static_cast<int>(i));
    choices_.SymbolListChoices[i].Id = child->GetName();
    choices_.SymbolListChoices[i].Name = Attribute(child, "NAME");
  }
}
