#include "alert_windows/ConfigSettingsPages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

#include "alert_data/AlertIcons.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/IconBox.h"
#include "platform/TextConversions.h"
#include "platform/UrlEncode.h"

namespace {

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

QCheckBox* MakeCheckBox(QWidget* box, int i, const std::string& caption, const std::string& hint, int left,
                        int top, int width) {
  auto* check = new QCheckBox(Latin1(EscapeAmpersands(caption)), box);
  check->setGeometry(left, top, width, 17);
  check->setToolTip(PlainHint(hint));
  check->setProperty("tag", i);
  check->show();
  return check;
}

QLineEdit* MakeEdit(QWidget* box, int i, int left, int top) {
  auto* edit = new QLineEdit(box);
  edit->setGeometry(left, top, 49, 21);
  edit->setProperty("tag", i);
  edit->show();
  return edit;
}

QLabel* MakeLabel(QWidget* box, int i, const std::string& caption, int left, int top, int width) {
  auto* label = new QLabel(Latin1(caption), box);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(left, top, width, 14);
  label->setToolTip(PlainHint(caption));
  label->setProperty("tag", i);
  label->show();
  return label;
}

// The content widget of a scroll box, sized to hold `rows` rows `pitch` apart.
QWidget* Rows(QScrollArea* scrollBox, size_t rows, int pitch) {
  QWidget* content = scrollBox->widget();
  content->resize(content->width(), static_cast<int>(rows) * pitch + 8);
  return content;
}

void Join(std::string& config, const std::string& piece) {
  if (config.empty()) config = piece;
  else config += "&" + piece;
}

}  // namespace

TConfigSettingsPages::TConfigSettingsPages(TConfigureAlertsForm& form, TAlertConfigRecord& choices,
                                           const TConfigPages& pages)
    : form_(form), choices_(choices), pages_(pages) {
  selectAlertsScrollBox_ = MakeScrollBox(pages.SelectAlerts, 8, 8, 497, 265);
  windowSpecificFiltersScrollBox_ = MakeScrollBox(pages.WindowSpecificFilters, 8, 8, 497, 265);
  exchangesScrollBox_ = MakeScrollBox(pages.Exchanges, 8, 8, 497, 265);

  allSymbolsRadioButton_ = new QRadioButton(QStringLiteral("All Symbols"), pages.SymbolLists);
  allSymbolsRadioButton_->setGeometry(8, 8, 113, 17);
  allSymbolsRadioButton_->setChecked(true);
  symbolsFromListsRadioButton_ =
      new QRadioButton(QStringLiteral("Only symbols from the following lists:"), pages.SymbolLists);
  symbolsFromListsRadioButton_->setGeometry(128, 8, 233, 17);
  QObject::connect(allSymbolsRadioButton_, &QRadioButton::clicked, &form, [this] { form_.ExchangeClick(); });
  QObject::connect(symbolsFromListsRadioButton_, &QRadioButton::clicked, &form, [this] { form_.ExchangeClick(); });
  symbolListsScrollBox_ = MakeScrollBox(pages.SymbolLists, 8, 32, 497, 241);

  windowNameEdit_ = new QLineEdit(pages.WindowName);
  windowNameEdit_->setGeometry(8, 16, 497, 21);
  QObject::connect(windowNameEdit_, &QLineEdit::textEdited, &form, [this] { form_.WindowNameEditChange(); });
}


void TConfigSettingsPages::BuildSymbolListControls() {
  QWidget* content = Rows(symbolListsScrollBox_, choices_.SymbolListChoices.size(), 24);
  FreeChildControls(content);
  pages_.Tabs->setTabVisible(pages_.Tabs->indexOf(pages_.SymbolLists), !choices_.SymbolListChoices.empty());
  for (size_t i = 0; i < choices_.SymbolListChoices.size(); ++i) AddSymbolListRow(content, static_cast<int>(i));
}

void TConfigSettingsPages::BuildChoiceControls() {
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  for (const TAlertTypeChoice& choice : choices_.AlertTypeChoices) GetAlertIcon(choice.Code, graphic, status, true);
  for (const TFilterChoice& choice : choices_.FilterChoices)
    GetIcon(FilterIconFileName(choice.Name), ikFilter, graphic, status, true);

  selectAlertsScrollBox_->hide();
  QWidget* types = Rows(selectAlertsScrollBox_, choices_.AlertTypeChoices.size(), 32);
  FreeChildControls(types);
  for (size_t i = 0; i < choices_.AlertTypeChoices.size(); ++i) AddAlertTypeRow(types, static_cast<int>(i));
  selectAlertsScrollBox_->show();

  QWidget* filters = Rows(windowSpecificFiltersScrollBox_, choices_.FilterChoices.size(), 32);
  FreeChildControls(filters);
  for (size_t i = 0; i < choices_.FilterChoices.size(); ++i) AddFilterRow(filters, static_cast<int>(i));

  QWidget* exchanges = Rows(exchangesScrollBox_, choices_.ExchangeChoices.size(), 24);
  FreeChildControls(exchanges);
  for (size_t i = 0; i < choices_.ExchangeChoices.size(); ++i) AddExchangeRow(exchanges, static_cast<int>(i));
  builtRowsSource_ = RowsSource();
}

std::vector<std::string> TConfigSettingsPages::RowsSource() const {
  std::vector<std::string> source;
  for (const TAlertTypeChoice& c : choices_.AlertTypeChoices)
    source.insert(source.end(), {"T", c.Code, c.Description, c.QualityName});
  for (const TFilterChoice& c : choices_.FilterChoices)
    source.insert(source.end(), {c.Kind == EFilterKind::YesNo ? "B" : "D", c.Name, c.Description, c.Units});
  for (const TExchangeChoice& c : choices_.ExchangeChoices)
    source.insert(source.end(), {"E", c.Code, c.Description, c.Disabled ? "1" : "0"});
  return source;
}

void TConfigSettingsPages::AddAlertTypeRow(QWidget* box, int i) {
  TAlertTypeChoice& choice = choices_.AlertTypeChoices[static_cast<size_t>(i)];
  const int y = 32 * i + 8;
  const bool hasQuality = !choice.QualityName.empty();
  auto* icon = new TIconBox(&form_, box);
  icon->setGeometry(8, y - 1, 44, 24);
  icon->SetKind(TIconBox::EKind::AlertType, i, false);
  icon->setToolTip(PlainHint(choice.Description));
  icon->show();
  choice.CheckBox = MakeCheckBox(box, i, choice.Description, choice.Description, 56, y + 3, hasQuality ? 161 : 417);
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this, i] { form_.AlertTypeChanged(i); });
  choice.QualityEdit = nullptr;
  if (!hasQuality) return;
  choice.QualityEdit = MakeEdit(box, i, 224, y);
  QObject::connect(choice.QualityEdit, &QLineEdit::textEdited, &form_, [this, i] { form_.AlertTypeChanged(i); });
  MakeLabel(box, i, choice.QualityName, 280, y + 4, 193);
}

void TConfigSettingsPages::AddFilterRow(QWidget* box, int i) {
  TFilterChoice& choice = choices_.FilterChoices[static_cast<size_t>(i)];
  const int y = 32 * i + 8;
  if (choice.Kind == EFilterKind::YesNo) {
    auto* check = MakeCheckBox(box, i, choice.Description, choice.Description, 8, y + 3, 418);
    QObject::connect(check, &QCheckBox::clicked, &form_, [this, i] { form_.FilterChanged(i); });
    choice.Control = check;
    return;
  }
  QLabel* description = MakeLabel(box, i, choice.Description, 8, y + 4, 217);
  description->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* icon = new TIconBox(&form_, box);
  icon->setGeometry(232, y, 40, 20);
  icon->SetKind(TIconBox::EKind::Filter, i, false);
  icon->setToolTip(PlainHint(choice.Description));
  icon->show();
  QLineEdit* edit = MakeEdit(box, i, 278, y);
  QObject::connect(edit, &QLineEdit::textEdited, &form_, [this, i] { form_.FilterChanged(i); });
  choice.Control = edit;
  MakeLabel(box, i, choice.Units, 335, y + 4, 138);
}

void TConfigSettingsPages::AddExchangeRow(QWidget* box, int i) {
  TExchangeChoice& choice = choices_.ExchangeChoices[static_cast<size_t>(i)];
  choice.CheckBox = MakeCheckBox(box, i, choice.Description, choice.Description, 8, 24 * i + 6, 457);
  choice.CheckBox->setEnabled(!choice.Disabled);
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this] { form_.ExchangeClick(); });
}

void TConfigSettingsPages::AddSymbolListRow(QWidget* box, int i) {
  TSymbolListChoice& choice = choices_.SymbolListChoices[static_cast<size_t>(i)];
  choice.CheckBox = MakeCheckBox(box, i, choice.Name, choice.Name, 8, 24 * i + 6, 457);
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this] { form_.SymbolListClick(); });
}

// ---- settings -----------------------------------------------------------------------------

void TConfigSettingsPages::LoadSettings(const IXmlNodePtr& config) {
  windowNameEdit_->setText(Latin1(config ? config->GetAttributes().Value("WINDOW_NAME") : std::string()));
  LoadAlertTypeSettings(config);
  LoadFilterSettings(config);
  const IXmlNodePtr exchanges = FindXmlNode(config, {"EXCHANGES"});
  for (TExchangeChoice& choice : choices_.ExchangeChoices)
    if (choice.CheckBox) choice.CheckBox->setChecked(!choice.Disabled && FindXmlNode(exchanges, {choice.Code}));
  LoadSymbolListSettings(config);
}

void TConfigSettingsPages::LoadAlertTypeSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr types = FindXmlNode(config, {"ALERT_TYPES"});
  for (TAlertTypeChoice& choice : choices_.AlertTypeChoices) {
    const IXmlNodePtr type = FindXmlNode(types, {choice.Code});
    if (choice.CheckBox) choice.CheckBox->setChecked(type != nullptr);
    if (choice.QualityEdit) choice.QualityEdit->setText(Latin1(type ? type->GetAttributes().Value("QUALITY") : ""));
  }
}

void TConfigSettingsPages::LoadFilterSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr filters = FindXmlNode(config, {"WINDOW_SPECIFIC_FILTERS"});
  for (TFilterChoice& choice : choices_.FilterChoices) {
    const std::string value = GetXmlAttribute(filters, {choice.Name}, "VALUE", "");
    if (auto* edit = qobject_cast<QLineEdit*>(choice.Control)) edit->setText(Latin1(value));
    else if (auto* check = qobject_cast<QCheckBox*>(choice.Control)) check->setChecked(IsFlagSet(value));
  }
}

void TConfigSettingsPages::LoadSymbolListSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr lists = FindXmlNode(config, {"SYMBOL_LISTS"});
  allSymbolsRadioButton_->setChecked(true);
  for (TSymbolListChoice& choice : choices_.SymbolListChoices) {
    const bool selected = FindXmlNode(lists, {choice.Id}) != nullptr;
    if (choice.CheckBox) choice.CheckBox->setChecked(selected);
    if (selected) symbolsFromListsRadioButton_->setChecked(true);
  }
}

// ---- the configuration string -------------------------------------------------------------

void TConfigSettingsPages::GetConfigString(std::string& config) const {
  config.clear();
  for (const TAlertTypeChoice& choice : choices_.AlertTypeChoices) {
    if (!choice.CheckBox || !choice.CheckBox->isChecked()) continue;
    Join(config, "Sh_" + choice.Code + "=ON");
    if (choice.QualityEdit && !choice.QualityEdit->text().isEmpty())
      Join(config, "Q" + choice.Code + "=" + UrlEncode(Bytes(choice.QualityEdit->text())));
  }
  for (const TFilterChoice& choice : choices_.FilterChoices) {
    if (auto* check = qobject_cast<QCheckBox*>(choice.Control)) {
      if (check->isChecked()) Join(config, choice.Name + "=ON");
    } else if (auto* edit = qobject_cast<QLineEdit*>(choice.Control)) {
      if (!edit->text().isEmpty()) Join(config, choice.Name + "=" + UrlEncode(Bytes(edit->text())));
    }
  }
  for (const TExchangeChoice& choice : choices_.ExchangeChoices)
    if (!choice.Disabled && choice.CheckBox && choice.CheckBox->isChecked()) Join(config, choice.Code + "=ON");
  if (symbolsFromListsRadioButton_->isChecked())
    for (const TSymbolListChoice& choice : choices_.SymbolListChoices)
      if (choice.CheckBox && choice.CheckBox->isChecked()) Join(config, choice.Id + "=ON");
  if (!windowNameEdit_->text().isEmpty()) Join(config, "WN=" + UrlEncode(Bytes(windowNameEdit_->text())));
}


QString PlainHint(const std::string& text) { return Qt::convertFromPlainText(Latin1(text), Qt::WhiteSpaceNormal); }

void FreeChildControls(QWidget* container) {
  if (!container) return;
  const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}
