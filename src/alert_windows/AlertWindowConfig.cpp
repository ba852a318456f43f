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

constexpr int kFirstRetryMs = 500;
constexpr int kRetryStepMs = 500;
constexpr int kLongestRetryMs = 3000;

QPointer<TConfigureAlertsForm> sharedForm;

// A vertically scrolling box whose rows go into its content widget.
QScrollArea* MakeScrollBox(QWidget* parent, int left, int top, int width, int height) {
  auto* box = new QScrollArea(parent);
  box->setGeometry(left, top, width, height);
  box->setWidgetResizable(false);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->verticalScrollBar()->setSingleStep(32);
  auto* content = new QWidget;
  content->resize(width - 20, 0);
  box->setWidget(content);
  return box;
}

QWidget* AddPage(QTabWidget* pages, const char* caption) {
  auto* page = new QWidget;
  pages->addTab(page, QString::fromLatin1(caption));
  return page;
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

std::string EscapeAmpersands(const std::string& text) {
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
  const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}

// ---- the shared instance ------------------------------------------------------------------

TConfigureAlertsForm* GetConfigureAlertsForm() {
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
  FChoicesSession = -1;
  for (QWidget* control : {SelectAlertsScrollBox_->widget(), WindowSpecificFiltersScrollBox_->widget(),
                           CurrentIconsPanel_}) {
    RegisterIconControl(control);
  }
  PleaseWaitPanel_->raise();
}

TConfigureAlertsForm::~TConfigureAlertsForm() {
  if (FRequestId != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(FRequestId);
  FRequestId = 0;
  UnregisterIconControl(WindowSpecificFiltersScrollBox_->widget());
  UnregisterIconControl(SelectAlertsScrollBox_->widget());
  UnregisterIconControl(CurrentIconsPanel_);
  FCurrentNode = nullptr;
  StrategyTreeView_->clear();
  ClearStrategies();
}

void TConfigureAlertsForm::CreateForm() {
  setWindowTitle(QStringLiteral("Configure Alerts"));
  setFixedSize(525, 356);
  QFont font = this->font();
  font.setPixelSize(11);
  setFont(font);

  PageControl1_ = new QTabWidget(this);
  PageControl1_->setGeometry(0, 0, 521, 313);
  StrategiesTabSheet_ = AddPage(PageControl1_, "Strategies");
  SelectAlertsTabSheet_ = AddPage(PageControl1_, "Select Alerts");
  WindowSpecificFiltersTabSheet_ = AddPage(PageControl1_, "Window Specific Filters");
  ExchangesTabSheet_ = AddPage(PageControl1_, "Exchanges");
  SymbolListsTabSheet_ = AddPage(PageControl1_, "Symbol Lists");
  WindowNameTabSheet_ = AddPage(PageControl1_, "Window Name");
  CreateStrategiesPage();
  CreateChoicePages();
  CreateWindowNamePage();
  PageControl1_->tabBar()->installEventFilter(this);
  connect(PageControl1_, &QTabWidget::currentChanged, this, [this](int index) { lastPageIndex_ = index; });

  PleaseWaitPanel_ = new QFrame(this);
  PleaseWaitPanel_->setGeometry(PageControl1_->geometry());
  PleaseWaitPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PleaseWaitPanel_->setAutoFillBackground(true);
  auto* wait = new QLabel(QStringLiteral("Please Wait"), PleaseWaitPanel_);
  QFont waitFont(QStringLiteral("Arial"));
  waitFont.setPixelSize(32);
  wait->setFont(waitFont);
  wait->setAlignment(Qt::AlignCenter);
  auto* waitLayout = new QVBoxLayout(PleaseWaitPanel_);
  waitLayout->addWidget(wait);

  OkayButton_ = new QPushButton(QStringLiteral("OK"), this);
  OkayButton_->setGeometry(8, 320, 75, 25);
  OkayButton_->setDefault(true);
  OkayButton_->setEnabled(false);
  connect(OkayButton_, &QPushButton::clicked, this, [this] { OkayButtonClick(); });
  CancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton_->setGeometry(88, 320, 75, 25);
  connect(CancelButton_, &QPushButton::clicked, this, &QDialog::reject);

  Timer1_ = new QTimer(this);
  Timer1_->setInterval(kFirstRetryMs);
  connect(Timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  changeTimer_ = new QTimer(this);
  changeTimer_->setSingleShot(true);
  connect(changeTimer_, &QTimer::timeout, this, [this] { StrategyTreeViewChange(); });
}

void TConfigureAlertsForm::CreateStrategiesPage() {
  StrategyTreeView_ = new QTreeWidget(StrategiesTabSheet_);
  StrategyTreeView_->setGeometry(8, 8, 241, 265);
  StrategyTreeView_->setHeaderHidden(true);
  StrategyTreeView_->setIndentation(20);
  StrategyTreeView_->setIconSize(QSize(17, 17));
  StrategyTreeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(StrategyTreeView_, &QTreeWidget::currentItemChanged, this, [this] { StartChangeTimer(); });
  connect(StrategyTreeView_, &QTreeWidget::itemDoubleClicked, this, [this] { StrategyTreeViewDblClick(); });

  LoadSettingsButton_ = new QPushButton(QStringLiteral("Load Settings"), StrategiesTabSheet_);
  LoadSettingsButton_->setGeometry(336, 248, 99, 25);
  LoadSettingsButton_->setEnabled(false);
  connect(LoadSettingsButton_, &QPushButton::clicked, this, [this] { LoadSettingsButtonClick(); });

  StrategyDescriptionScrollBox_ = new QScrollArea(StrategiesTabSheet_);
  StrategyDescriptionScrollBox_->setGeometry(256, 8, 249, 233);
  StrategyDescriptionScrollBox_->setWidgetResizable(true);
  StrategyDescriptionScrollBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  StrategyDescriptionLabel_ = new QLabel(content);
  StrategyDescriptionLabel_->setTextFormat(Qt::PlainText);
  StrategyDescriptionLabel_->setWordWrap(true);
  CurrentIconsPanel_ = new QWidget(content);
  CurrentIconsPanel_->setFixedHeight(132);
  stack->addWidget(StrategyDescriptionLabel_);
  stack->addWidget(CurrentIconsPanel_);
  stack->addStretch(1);
  StrategyDescriptionScrollBox_->setWidget(content);
}

void TConfigureAlertsForm::CreateChoicePages() {
  SelectAlertsScrollBox_ = MakeScrollBox(SelectAlertsTabSheet_, 8, 8, 497, 265);
  WindowSpecificFiltersScrollBox_ = MakeScrollBox(WindowSpecificFiltersTabSheet_, 8, 8, 497, 265);
  ExchangesScrollBox_ = MakeScrollBox(ExchangesTabSheet_, 8, 8, 497, 265);

  AllSymbolsRadioButton_ = new QRadioButton(QStringLiteral("All Symbols"), SymbolListsTabSheet_);
  AllSymbolsRadioButton_->setGeometry(8, 8, 113, 17);
  AllSymbolsRadioButton_->setChecked(true);
  SymbolsFromListsRadioButton_ =
      new QRadioButton(QStringLiteral("Only symbols from the following lists:"), SymbolListsTabSheet_);
  SymbolsFromListsRadioButton_->setGeometry(128, 8, 233, 17);
  connect(AllSymbolsRadioButton_, &QRadioButton::clicked, this, [this] { ExchangeClick(); });
  connect(SymbolsFromListsRadioButton_, &QRadioButton::clicked, this, [this] { ExchangeClick(); });
  SymbolListsScrollBox_ = MakeScrollBox(SymbolListsTabSheet_, 8, 32, 497, 241);
}

void TConfigureAlertsForm::CreateWindowNamePage() {
  WindowNameEdit_ = new QLineEdit(WindowNameTabSheet_);
  WindowNameEdit_->setGeometry(8, 16, 497, 21);
  connect(WindowNameEdit_, &QLineEdit::textEdited, this, [this] { WindowNameEditChange(); });
  RecentChangesLabel_ = new QLabel(QStringLiteral("Recent Changes:"), WindowNameTabSheet_);
  RecentChangesLabel_->move(8, 48);
  RecentChangesLabel_->hide();
  RecentChangesScrollBox_ = new QWidget(WindowNameTabSheet_);
  RecentChangesScrollBox_->setGeometry(8, 64, 497, 209);
  RecentChangesScrollBox_->hide();
}

void TConfigureAlertsForm::showEvent(QShowEvent* event) {
  OkayButton_->setEnabled(false);
  PleaseWaitPanel_->show();
  PleaseWaitPanel_->raise();
  QDialog::showEvent(event);
}

void TConfigureAlertsForm::hideEvent(QHideEvent* event) {
  if (FRequestId != 0)
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance())
      connection->CancelRequest(FRequestId);
  FRequestId = 0;
  Timer1_->stop();
  QDialog::hideEvent(event);
}

// The tab bar tells us of a user's switch before it happens.
bool TConfigureAlertsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PageControl1_->tabBar() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
    PageControl1Changing(PageControl1_->currentIndex());
  return QDialog::eventFilter(watched, event);
}

// ---- the exchange with the server ---------------------------------------------------------

void TConfigureAlertsForm::SetConfig(const std::string& config) {
  FConfig = config;
  RequestConfigData();
}

void TConfigureAlertsForm::RequestConfigData() {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) return;
  if (FRequestId != 0) connection->CancelRequest(FRequestId);
  FRequestId = 0;
  const TMessageToServer message =
      MakeMessageToServer({"command", "edit_config_new", "config", FConfig, "disabled_supported", "1",
                           "which_samples", connection->ReplacementSamplesUrl});
  QPointer<TConfigureAlertsForm> self(this);
  const int32_t id = connection->SendRequest(
      message, [self](bool success, const std::string& body, const TMessageToServer& request) {
        if (self) self->ReceiveAlertConfigData(success, body, request);
      });
  if (self) FRequestId = id;
}

void TConfigureAlertsForm::ReceiveAlertConfigData(bool success, const std::string& body,
                                                  const TMessageToServer&) {
  FRequestId = 0;
  if (!success) return RetryLater();
  QPointer<TConfigureAlertsForm> self(this);
  try {
    const IXmlNodePtr root = ParseXml(body);
    if (!ReadChoices(FindXmlNode(root, {0, "CONFIG"}))) return RetryLater();
    BuildSymbolListControls();
    TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
    const int64_t resetCount = connection ? connection->ResetCount : 0;
    // Rows are matched to choices by position: a reply that offers other counts than the
    // rows were built for gets new rows, so that no choice is left without its controls.
    if (FChoicesSession != resetCount || builtRowCounts_ != RowCounts()) {
      BuildChoiceControls();
      FChoicesSession = resetCount;
    }
    SetChangeDelay(0);
    LoadStrategies(FindXmlNode(root, {0, "STRATEGIES"}));
    ShowStrategiesPage();
    SetChangeDelay(90);
  } catch (const std::exception& e) {
    ReportException(e, "AlertWindowConfig, TConfigureAlertsForm.ReceiveAlertConfigData, \"" + body + "\"");
    if (!self) return;
    // Leave the controls usable whatever step failed.
    FLoading = false;
    StrategyTreeView_->setUpdatesEnabled(true);
    SetChangeDelay(90);
    RetryLater();
  }
}

void TConfigureAlertsForm::RetryLater() { Timer1_->start(); }

void TConfigureAlertsForm::Timer1Timer() {
  Timer1_->stop();
  Timer1_->setInterval(std::min(Timer1_->interval() + kRetryStepMs, kLongestRetryMs));
  RequestConfigData();
}

void TConfigureAlertsForm::ShowStrategiesPage() {
  PageControl1_->setCurrentWidget(StrategiesTabSheet_);
  PleaseWaitPanel_->hide();
}

// ---- reading the choices ------------------------------------------------------------------

bool TConfigureAlertsForm::ReadChoices(const IXmlNodePtr& config) {
  try {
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
  choices.resize(node ? static_cast<size_t>(node->GetChildCount()) : 0);
  return node;
}

std::string Attribute(const IXmlNodePtr& node, const char* name) { return node->GetAttributes().Value(name); }

}  // namespace

void TConfigureAlertsForm::ReadChoiceGroups(const IXmlNodePtr& config) {
  const IXmlNodePtr types = ResizeToGroup(FChoices.AlertTypeChoices, config, "ALERT_TYPES");
  for (size_t i = 0; i < FChoices.AlertTypeChoices.size(); ++i) {
    const IXmlNodePtr child = types->GetChild(static_cast<int>(i));
    TAlertTypeChoice& choice = FChoices.AlertTypeChoices[i];
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.QualityName = Attribute(child, "QUALITY_NAME");
  }
  const IXmlNodePtr filters = ResizeToGroup(FChoices.FilterChoices, config, "WINDOW_SPECIFIC_FILTERS");
  for (size_t i = 0; i < FChoices.FilterChoices.size(); ++i) {
    const IXmlNodePtr child = filters->GetChild(static_cast<int>(i));
    TFilterChoice& choice = FChoices.FilterChoices[i];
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
  const IXmlNodePtr exchanges = ResizeToGroup(FChoices.ExchangeChoices, config, "EXCHANGES");
  for (size_t i = 0; i < FChoices.ExchangeChoices.size(); ++i) {
    const IXmlNodePtr child = exchanges->GetChild(static_cast<int>(i));
    TExchangeChoice& choice = FChoices.ExchangeChoices[i];
    choice.Code = child->GetName();
    choice.Description = Attribute(child, "DESCRIPTION");
    choice.Disabled = Attribute(child, "DISABLED") == "1";
  }
  const IXmlNodePtr lists = ResizeToGroup(FChoices.SymbolListChoices, config, "SYMBOL_LISTS");
  for (size_t i = 0; i < FChoices.SymbolListChoices.size(); ++i) {
    const IXmlNodePtr child = lists->GetChild(static_cast<int>(i));
    FChoices.SymbolListChoices[i].Id = child->GetName();
    FChoices.SymbolListChoices[i].Name = Attribute(child, "NAME");
  }
}
