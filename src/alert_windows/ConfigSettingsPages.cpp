/*
 * Builds the rows of the settings pages from the choice lists, fills them from a settings element
 * and turns their state into the configuration string. The choice records are the shared state:
 * each Add row method stores its new widgets in its choice, and the load and write methods reach
 * the widgets through those pointers. Rows therefore have to be built before settings are loaded,
 * and loaded again after a rebuild, since new controls start unchecked and empty. User changes go
 * to the form by row number or as a plain notice.
 */
#include "alert_windows/ConfigSettingsPages.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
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

constexpr int kPageMargin = 8;
constexpr int kColumnGap = 7;
constexpr int kWideRowPitch = 32;    // rows with an icon box
constexpr int kNarrowRowPitch = 24;  // rows of one check box
constexpr QSize kAlertIconSize(44, 24);
constexpr QSize kFilterIconSize(40, 20);
constexpr int kEditWidth = 49;

// A vertically scrolling box whose rows go into its content widget; `least` is where it
// starts and the least it shrinks to. A caption wider than the box scrolls sideways
// rather than being cut.
QScrollArea* MakeScrollBox(QWidget* parent, QSize least) {
  auto* box = new QScrollArea(parent);
  box->setMinimumSize(least);
  box->setWidgetResizable(true);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // One step scrolls a whole wide row, or one and a third narrow rows (32 / 24).
  box->verticalScrollBar()->setSingleStep(kWideRowPitch);
  // The scroll area owns this content widget. NewRows empties and reuses it rather than replacing
  // it.
  box->setWidget(new QWidget);
  return box;
}

QCheckBox* MakeCheckBox(QWidget* box, int i, const std::string& caption, const std::string& hint, int width) {
  // Qt takes a single "&" in a check box caption as the mark of a shortcut key, so the caption is
  // escaped while the hint is not.
  auto* check = new QCheckBox(Latin1(EscapeAmpersands(caption)), box);
  check->setMinimumWidth(width);
  check->setToolTip(PlainHint(hint));
  check->setProperty("tag", i);
  return check;
}

QLineEdit* MakeEdit(QWidget* box, int i) {
  auto* edit = new QLineEdit(box);
  edit->setFixedWidth(kEditWidth);
  edit->setProperty("tag", i);
  return edit;
}

QLabel* MakeLabel(QWidget* box, int i, const std::string& caption, int width) {
  auto* label = new QLabel(Latin1(caption), box);
  // Without this, Qt would guess the format and could render a caption that looks like markup as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(width);
  label->setToolTip(PlainHint(caption));
  label->setProperty("tag", i);
  return label;
}

TIconBox* MakeIconBox(TConfigureAlertsForm& form, QWidget* box, TIconBox::EKind kind, int i,
                      const std::string& hint) {
  auto* icon = new TIconBox(&form, box);
  icon->setFixedSize(kind == TIconBox::EKind::AlertType ? kAlertIconSize : kFilterIconSize);
  icon->SetKind(kind, i, false);
  icon->setToolTip(PlainHint(hint));
  return icon;
}

// Empties the content widget of a scroll box and gives it a new grid for `rows` rows, each
// at least `pitch` high, the rest of the room below the last one.
QGridLayout* NewRows(QScrollArea* scrollBox, size_t rows, int pitch) {
  QWidget* content = scrollBox->widget();
  // The old rows are destroyed here, so widget pointers still held by the choices are dangling
  // until the Add row calls set them again. Nothing may use them in between.
  FreeChildControls(content);
  // A widget has just one layout, and Qt would not install the new grid while the old one is in
  // place. The layout is no widget, so FreeChildControls leaves it behind.
  delete content->layout();
  auto* grid = new QGridLayout(content);
  // Rows are centred in their pitch: the first row's controls start where they were drawn.
  grid->setContentsMargins(kPageMargin, pitch / 8, 0, kPageMargin);
  grid->setHorizontalSpacing(kColumnGap);
  grid->setVerticalSpacing(0);
  for (size_t i = 0; i < rows; ++i) grid->setRowMinimumHeight(static_cast<int>(i), pitch);
  grid->setRowStretch(static_cast<int>(rows), 1);
  return grid;
}

// A page whose contents stand in one column with the page's margins.
QVBoxLayout* PageColumn(QWidget* page, int top = kPageMargin) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(kPageMargin, top, kPageMargin, kPageMargin);
  return column;
}

void Join(std::string& config, const std::string& piece) {
  // The first piece goes in without a separator, so the string never starts with "&": "A=ON" and
  // then "B=ON" give "A=ON&B=ON".
  if (config.empty()) config = piece;
  else config += "&" + piece;
}

}  // namespace

TConfigSettingsPages::TConfigSettingsPages(TConfigureAlertsForm& form, TAlertConfigRecord& choices,
                                           const TConfigPages& pages)
    : form_(form), choices_(choices), pages_(pages) {
  const QSize pageBox(497, 265);
  selectAlertsScrollBox_ = MakeScrollBox(pages.SelectAlerts, pageBox);
  PageColumn(pages.SelectAlerts)->addWidget(selectAlertsScrollBox_);
  windowSpecificFiltersScrollBox_ = MakeScrollBox(pages.WindowSpecificFilters, pageBox);
  PageColumn(pages.WindowSpecificFilters)->addWidget(windowSpecificFiltersScrollBox_);
  exchangesScrollBox_ = MakeScrollBox(pages.Exchanges, pageBox);
  PageColumn(pages.Exchanges)->addWidget(exchangesScrollBox_);
  BuildSymbolListsPage(pages.SymbolLists);

  windowNameEdit_ = new QLineEdit(pages.WindowName);
  windowNameEdit_->setMinimumWidth(pageBox.width());
  QVBoxLayout* nameColumn = PageColumn(pages.WindowName, 16);
  nameColumn->addWidget(windowNameEdit_);
  nameColumn->addStretch(1);
  // textEdited fires for typing but not for setText, so loading a name does not report a user
  // change. The clicked signals of the check boxes and radio buttons likewise stay silent on
  // setChecked.
  QObject::connect(windowNameEdit_, &QLineEdit::textEdited, &form, [this] { form_.WindowNameEditChange(); });
}

void TConfigSettingsPages::BuildSymbolListsPage(QWidget* page) {
  allSymbolsRadioButton_ = new QRadioButton(QStringLiteral("All Symbols"), page);
  allSymbolsRadioButton_->setMinimumWidth(113);
  // Radio buttons with the same parent exclude each other, so checking one clears the other
  // without further code.
  allSymbolsRadioButton_->setChecked(true);
  symbolsFromListsRadioButton_ = new QRadioButton(QStringLiteral("Only symbols from the following lists:"), page);
  symbolsFromListsRadioButton_->setMinimumWidth(233);
  QObject::connect(allSymbolsRadioButton_, &QRadioButton::clicked, &form_, [this] { form_.ExchangeClick(); });
  QObject::connect(symbolsFromListsRadioButton_, &QRadioButton::clicked, &form_, [this] { form_.ExchangeClick(); });
  symbolListsScrollBox_ = MakeScrollBox(page, QSize(497, 241));
  // Made without a parent; addLayout below hands it to the page's column.
  auto* radios = new QHBoxLayout;
  radios->setSpacing(kColumnGap);
  radios->addWidget(allSymbolsRadioButton_);
  radios->addWidget(symbolsFromListsRadioButton_);
  radios->addStretch(1);
  QVBoxLayout* column = PageColumn(page);
  column->addLayout(radios);
  column->addWidget(symbolListsScrollBox_);
}

void TConfigSettingsPages::BuildSymbolListControls() {
  QGridLayout* rows = NewRows(symbolListsScrollBox_, choices_.SymbolListChoices.size(), kNarrowRowPitch);
  // Runs on every rebuild, so the tab also comes back when a list that was empty has entries
  // again.
  pages_.Tabs->setTabVisible(pages_.Tabs->indexOf(pages_.SymbolLists), !choices_.SymbolListChoices.empty());
  for (size_t i = 0; i < choices_.SymbolListChoices.size(); ++i) AddSymbolListRow(rows, static_cast<int>(i));
}

void TConfigSettingsPages::BuildChoiceControls() {
  // These two just receive the results of the icon requests. Each call may overwrite them and
  // nothing here reads them.
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  for (const TAlertTypeChoice& choice : choices_.AlertTypeChoices) GetAlertIcon(choice.Code, graphic, status, true);
  for (const TFilterChoice& choice : choices_.FilterChoices)
    GetIcon(FilterIconFileName(choice.Name), ikFilter, graphic, status, true);

  // While hidden, the box is not painted as its old rows go and the new ones come in.
  selectAlertsScrollBox_->hide();
  QGridLayout* types = NewRows(selectAlertsScrollBox_, choices_.AlertTypeChoices.size(), kWideRowPitch);
  for (size_t i = 0; i < choices_.AlertTypeChoices.size(); ++i) AddAlertTypeRow(types, static_cast<int>(i));
  selectAlertsScrollBox_->show();

  QGridLayout* filters = NewRows(windowSpecificFiltersScrollBox_, choices_.FilterChoices.size(), kWideRowPitch);
  for (size_t i = 0; i < choices_.FilterChoices.size(); ++i) AddFilterRow(filters, static_cast<int>(i));

  QGridLayout* exchanges = NewRows(exchangesScrollBox_, choices_.ExchangeChoices.size(), kNarrowRowPitch);
  for (size_t i = 0; i < choices_.ExchangeChoices.size(); ++i) AddExchangeRow(exchanges, static_cast<int>(i));
  // Recorded after the rows are made, so RowsFitChoices compares later choices with what is really
  // on the pages. Symbol lists are left out because they are built by their own call.
  builtRowsSource_ = RowsSource();
}

std::vector<std::string> TConfigSettingsPages::RowsSource() const {
  // Each entry adds exactly four strings, led by a letter for its sort, so entries of different
  // lists cannot be mistaken for one another. A type without a quality still adds its empty name.
  // Any changed text, changed order, or switched filter kind or disabled flag makes the lists
  // differ.
  std::vector<std::string> source;
  for (const TAlertTypeChoice& c : choices_.AlertTypeChoices)
    source.insert(source.end(), {"T", c.Code, c.Description, c.QualityName});
  for (const TFilterChoice& c : choices_.FilterChoices)
    source.insert(source.end(), {c.Kind == EFilterKind::YesNo ? "B" : "D", c.Name, c.Description, c.Units});
  for (const TExchangeChoice& c : choices_.ExchangeChoices)
    source.insert(source.end(), {"E", c.Code, c.Description, c.Disabled ? "1" : "0"});
  return source;
}

// Columns of a row: icon box, check box, quality edit, quality name; a type without a
// quality has a check box across the last three.
void TConfigSettingsPages::AddAlertTypeRow(QGridLayout* rows, int i) {
  TAlertTypeChoice& choice = choices_.AlertTypeChoices[static_cast<size_t>(i)];
  QWidget* box = rows->parentWidget();
  const bool hasQuality = !choice.QualityName.empty();
  rows->addWidget(MakeIconBox(form_, box, TIconBox::EKind::AlertType, i, choice.Description), i, 0);
  // The wide check box takes the room of the three columns it spans: 161 + 7 + 49 + 7 + 193 = 417,
  // with the column gap counted twice.
  choice.CheckBox = MakeCheckBox(box, i, choice.Description, choice.Description, hasQuality ? 161 : 417);
  rows->addWidget(choice.CheckBox, i, 1, 1, hasQuality ? 1 : 3);
  // The handler keeps the row number, not the choice, so row i has to go on standing for choice i.
  // With the form as context, Qt drops the connection when the form is destroyed.
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this, i] { form_.AlertTypeChanged(i); });
  // Clears the pointer to an edit freed with the former rows. Null also tells the load and write
  // methods that this type has no quality.
  choice.QualityEdit = nullptr;
  if (!hasQuality) return;
  choice.QualityEdit = MakeEdit(box, i);
  rows->addWidget(choice.QualityEdit, i, 2);
  QObject::connect(choice.QualityEdit, &QLineEdit::textEdited, &form_, [this, i] { form_.AlertTypeChanged(i); });
  rows->addWidget(MakeLabel(box, i, choice.QualityName, 193), i, 3);
}

// Columns of a value filter: description (right-aligned), icon box, edit, units; a yes/no
// filter has a check box across all four.
void TConfigSettingsPages::AddFilterRow(QGridLayout* rows, int i) {
  TFilterChoice& choice = choices_.FilterChoices[static_cast<size_t>(i)];
  QWidget* box = rows->parentWidget();
  if (choice.Kind == EFilterKind::YesNo) {
    auto* check = MakeCheckBox(box, i, choice.Description, choice.Description, 418);
    rows->addWidget(check, i, 0, 1, 4);
    QObject::connect(check, &QCheckBox::clicked, &form_, [this, i] { form_.FilterChanged(i); });
    // Control holds either a check box or an edit. Loading and writing tell them apart by casting,
    // not by looking at Kind again.
    choice.Control = check;
    return;
  }
  QLabel* description = MakeLabel(box, i, choice.Description, 217);
  description->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rows->addWidget(description, i, 0);
  rows->addWidget(MakeIconBox(form_, box, TIconBox::EKind::Filter, i, choice.Description), i, 1);
  QLineEdit* edit = MakeEdit(box, i);
  rows->addWidget(edit, i, 2);
  QObject::connect(edit, &QLineEdit::textEdited, &form_, [this, i] { form_.FilterChanged(i); });
  choice.Control = edit;
  rows->addWidget(MakeLabel(box, i, choice.Units, 138), i, 3);
}

void TConfigSettingsPages::AddExchangeRow(QGridLayout* rows, int i) {
  TExchangeChoice& choice = choices_.ExchangeChoices[static_cast<size_t>(i)];
  choice.CheckBox = MakeCheckBox(rows->parentWidget(), i, choice.Description, choice.Description, 457);
  // A disabled exchange keeps its row but cannot be clicked; LoadSettings leaves it unchecked and
  // GetConfigString passes it over.
  choice.CheckBox->setEnabled(!choice.Disabled);
  rows->addWidget(choice.CheckBox, i, 0);
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this] { form_.ExchangeClick(); });
}

void TConfigSettingsPages::AddSymbolListRow(QGridLayout* rows, int i) {
  TSymbolListChoice& choice = choices_.SymbolListChoices[static_cast<size_t>(i)];
  choice.CheckBox = MakeCheckBox(rows->parentWidget(), i, choice.Name, choice.Name, 457);
  rows->addWidget(choice.CheckBox, i, 0);
  // No row number is passed, unlike for alert types and filters: the form just learns that some
  // list was clicked.
  QObject::connect(choice.CheckBox, &QCheckBox::clicked, &form_, [this] { form_.SymbolListClick(); });
}

// ---- settings -----------------------------------------------------------------------------

void TConfigSettingsPages::LoadSettings(const IXmlNodePtr& config) {
  windowNameEdit_->setText(Latin1(config ? config->GetAttributes().Value("WINDOW_NAME") : std::string()));
  LoadAlertTypeSettings(config);
  LoadFilterSettings(config);
  // An exchange is on when a node for its code is found, whatever that node contains.
  const IXmlNodePtr exchanges = FindXmlNode(config, {"EXCHANGES"});
  for (TExchangeChoice& choice : choices_.ExchangeChoices)
    if (choice.CheckBox) choice.CheckBox->setChecked(!choice.Disabled && FindXmlNode(exchanges, {choice.Code}));
  LoadSymbolListSettings(config);
}

void TConfigSettingsPages::LoadAlertTypeSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr types = FindXmlNode(config, {"ALERT_TYPES"});
  for (TAlertTypeChoice& choice : choices_.AlertTypeChoices) {
    const IXmlNodePtr type = FindXmlNode(types, {choice.Code});
    // Both controls are set for types that are not found too, so nothing from earlier settings
    // remains: the box is unchecked and the quality emptied.
    if (choice.CheckBox) choice.CheckBox->setChecked(type != nullptr);
    if (choice.QualityEdit) choice.QualityEdit->setText(Latin1(type ? type->GetAttributes().Value("QUALITY") : ""));
  }
}

void TConfigSettingsPages::LoadFilterSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr filters = FindXmlNode(config, {"WINDOW_SPECIFIC_FILTERS"});
  for (TFilterChoice& choice : choices_.FilterChoices) {
    // A filter without a stored value yields the empty default, which clears its edit instead of
    // leaving the former text.
    const std::string value = GetXmlAttribute(filters, {choice.Name}, "VALUE", "");
    if (auto* edit = qobject_cast<QLineEdit*>(choice.Control)) edit->setText(Latin1(value));
    else if (auto* check = qobject_cast<QCheckBox*>(choice.Control)) check->setChecked(IsFlagSet(value));
  }
}

void TConfigSettingsPages::LoadSymbolListSettings(const IXmlNodePtr& config) {
  const IXmlNodePtr lists = FindXmlNode(config, {"SYMBOL_LISTS"});
  // All Symbols is the starting point; the first selected list found below switches to the other
  // button. Settings without any known list thus end on All Symbols.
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
    // An unchecked type writes nothing, and a quality typed beside it is dropped as well. A
    // checked type with code X and quality 5 gives "Sh_X=ON&QX=5".
    if (!choice.CheckBox || !choice.CheckBox->isChecked()) continue;
    Join(config, "Sh_" + choice.Code + "=ON");
    if (choice.QualityEdit && !choice.QualityEdit->text().isEmpty())
      Join(config, "Q" + choice.Code + "=" + UrlEncode(Bytes(choice.QualityEdit->text())));
  }
  for (const TFilterChoice& choice : choices_.FilterChoices) {
    if (auto* check = qobject_cast<QCheckBox*>(choice.Control)) {
      // There is no "off" piece: an unchecked filter is simply absent from the string, as is an
      // empty value below.
      if (check->isChecked()) Join(config, choice.Name + "=ON");
    } else if (auto* edit = qobject_cast<QLineEdit*>(choice.Control)) {
      if (!edit->text().isEmpty()) Join(config, choice.Name + "=" + UrlEncode(Bytes(edit->text())));
    }
  }
  for (const TExchangeChoice& choice : choices_.ExchangeChoices)
    if (!choice.Disabled && choice.CheckBox && choice.CheckBox->isChecked()) Join(config, choice.Code + "=ON");
  // With All Symbols chosen, lists that are still checked have no effect on the string.
  if (symbolsFromListsRadioButton_->isChecked())
    for (const TSymbolListChoice& choice : choices_.SymbolListChoices)
      if (choice.CheckBox && choice.CheckBox->isChecked()) Join(config, choice.Id + "=ON");
  // Typed text is encoded so that an "&" or "=" in it cannot be read as the end of a piece or of a
  // key.
  if (!windowNameEdit_->text().isEmpty()) Join(config, "WN=" + UrlEncode(Bytes(windowNameEdit_->text())));
}


// Tooltips guess whether their text is rich, so the text is turned into escaped rich text. Normal
// white space lets Qt wrap long hints.
QString PlainHint(const std::string& text) { return Qt::convertFromPlainText(Latin1(text), Qt::WhiteSpaceNormal); }

void FreeChildControls(QWidget* container) {
  if (!container) return;
  // The list is a copy, so deleting a child, which takes it out of the container, does not disturb
  // the walk. Only direct children are listed because each one deletes its own descendants;
  // listing those too would delete them twice.
  const QList<QWidget*> children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
}
