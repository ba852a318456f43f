// The "Configure Alerts" dialog: the tracking of the user's changes, the recent-changes
// area, the icon boxes, the OK button and the focus on page switches.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <qdrawutil.h>

#include "alert_data/AlertIcons.h"
#include "alert_data/GetAlertData.h"
#include "alert_windows/AlertWindowConfig.h"

namespace {

// The text is escaped into rich text, so a "<" in a description shows as typed and Qt wraps a long
// tool tip, which it does not do for plain text.
QString PlainHint(const std::string& text) {
  return Qt::convertFromPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                                 Qt::WhiteSpaceNormal);
}

}  // namespace

// ---- icon boxes ---------------------------------------------------------------------------

TIconBox::TIconBox(TConfigureAlertsForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

// The tag is an index into choices_.AlertTypeChoices or choices_.FilterChoices, depending on kind.
// Nothing here asks for a repaint, so a caller that reuses a visible box has to call update()
// itself.
void TIconBox::SetKind(EKind kind, int tag, bool rightClickJumps) {
  kind_ = kind;
  tag_ = tag;
  rightClickJumps_ = rightClickJumps;
  setProperty("tag", tag);
}

void TIconBox::paintEvent(QPaintEvent*) { form_->PaintIconBox(*this); }

void TIconBox::mousePressEvent(QMouseEvent* event) {
  if (rightClickJumps_) form_->IconMouseDown(this, event->button());
}

void TIconBox::mouseReleaseEvent(QMouseEvent* event) {
  // The click handler may end with this box deleted, so the guard is tested before any member is
  // read again.
  QPointer<TIconBox> self(this);
  // A release outside the box cancels the click, as with an ordinary button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) form_->IconBoxClick(*this);
  if (self && rightClickJumps_) form_->IconMouseUp(this, event->button());
}

void TConfigureAlertsForm::PaintIconBox(TIconBox& box) {
  QPainter painter(&box);
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  // A negative tag becomes a huge size_t, so the range tests below reject it as well as one past
  // the end.
  const size_t tag = static_cast<size_t>(box.Tag());
  if (box.Kind() == TIconBox::EKind::AlertType) {
    qDrawWinPanel(&painter, box.rect(), box.palette(), true);
    if (tag >= choices_.AlertTypeChoices.size()) return;
    GetAlertIcon(choices_.AlertTypeChoices[tag].Code, graphic, status, false);
    // The 2 pixel offset clears the panel frame. Until the icon is loaded only the empty panel
    // shows.
    if (status == isLoaded && graphic) painter.drawImage(2, 2, *graphic);
  } else {
    if (tag >= choices_.FilterChoices.size()) return;
    GetIcon(FilterIconFileName(choices_.FilterChoices[tag].Name), ikFilter, graphic, status, false);
    if (status == isLoaded && graphic) painter.drawImage(0, 0, *graphic);
  }
}

// Left click on a box: alert types are looked up by code, filters by name. Without a connection or
// with a tag out of range the click does nothing.
void TConfigureAlertsForm::IconBoxClick(const TIconBox& box) {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  const size_t tag = static_cast<size_t>(box.Tag());
  if (!connection) return;
  if (box.Kind() == TIconBox::EKind::AlertType) {
    if (tag < choices_.AlertTypeChoices.size()) connection->ShowHelp(choices_.AlertTypeChoices[tag].Code);
  } else if (tag < choices_.FilterChoices.size()) {
    connection->ShowFilterHelp(choices_.FilterChoices[tag].Name);
  }
}

void TConfigureAlertsForm::IconMouseDown(TIconBox* box, Qt::MouseButton button) {
  // A press of any other button forgets the box, so a later right release cannot complete an older
  // press.
  pressedIcon_ = button == Qt::RightButton ? box : nullptr;
}

void TConfigureAlertsForm::IconMouseUp(TIconBox* box, Qt::MouseButton button) {
  if (button == Qt::RightButton && box == pressedIcon_) {
    const bool alertType = box->Kind() == TIconBox::EKind::AlertType;
    pages_->setCurrentWidget(alertType ? selectAlertsTabSheet_ : windowSpecificFiltersTabSheet_);
    QScrollArea* scrollBox = alertType ? selectAlertsScrollBox_ : windowSpecificFiltersScrollBox_;
    // This relies on row i starting 32 * i pixels down its page: tag 3 scrolls to 96. The scroll
    // bar clamps a value beyond its end.
    scrollBox->verticalScrollBar()->setValue(32 * box->Tag());
  }
  pressedIcon_ = nullptr;
}

// ---- change tracking ----------------------------------------------------------------------

TIconBox* TConfigureAlertsForm::AddRecentChangeBox() {
  // The number of direct child widgets is the next free slot, ten to a row. With 12 boxes present,
  // the new one goes to column 2, row 1, at (101, 34). Any other widget given this parent would
  // shift the slots.
  const int k = static_cast<int>(recentChangesScrollBox_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
  auto* box = new TIconBox(this, recentChangesScrollBox_);
  box->move((k % 10) * 47 + 7, (k / 10) * 27 + 7);
  box->show();
  return box;
}

void TConfigureAlertsForm::AlertTypeChanged(int index) {
  if (loading_ || index < 0 || static_cast<size_t>(index) >= choices_.AlertTypeChoices.size()) return;
  TAlertTypeChoice& choice = choices_.AlertTypeChoices[static_cast<size_t>(index)];
  // One box per alert type is enough; Changed stays set until ClearRecentChanges.
  if (choice.Changed) return;
  okayButton_->setEnabled(true);
  settingsChanged_ = true;
  UnmarkCurrentStrategy();
  TIconBox* box = AddRecentChangeBox();
  box->SetKind(TIconBox::EKind::AlertType, index, true);
  box->setToolTip(PlainHint(choice.Description));
  // The framed box is 2 pixels larger on each side than a 40 x 20 filter box. Moving it up and
  // left by 2 keeps the icons of both kinds aligned in the row.
  box->setGeometry(box->x() - 2, box->y() - 2, 44, 24);
  recentChangesLabel_->show();
  recentChangesScrollBox_->show();
  choice.Changed = true;
}

void TConfigureAlertsForm::FilterChanged(int index) {
  if (loading_ || index < 0 || static_cast<size_t>(index) >= choices_.FilterChoices.size()) return;
  // This comes before the Changed test, so a repeated edit of the same filter enables OK too.
  okayButton_->setEnabled(true);
  TFilterChoice& choice = choices_.FilterChoices[static_cast<size_t>(index)];
  if (choice.Changed) return;
  settingsChanged_ = true;
  UnmarkCurrentStrategy();
  TIconBox* box = AddRecentChangeBox();
  box->SetKind(TIconBox::EKind::Filter, index, true);
  box->setToolTip(PlainHint(choice.Description));
  box->resize(40, 20);
  recentChangesLabel_->show();
  recentChangesScrollBox_->show();
  choice.Changed = true;
}

// While loading_ only the OK button is left alone; the flag is set and the strategy marker removed
// regardless. LoadStrategies and LoadSettingsButtonClick therefore set the marker after
// LoadSettings, not before.
void TConfigureAlertsForm::ExchangeClick() {
  if (!loading_) okayButton_->setEnabled(true);
  settingsChanged_ = true;
  UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::SymbolListClick() {
  if (!loading_) okayButton_->setEnabled(true);
  // Choosing a list implies taking the symbols from lists, so the radio button follows the click.
  symbolsFromListsRadioButton_->setChecked(true);
  settingsChanged_ = true;
  UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::WindowNameEditChange() {
  if (!loading_) okayButton_->setEnabled(true);
  // A separate flag from settingsChanged_, because a new name lets OkayButtonClick accept without
  // the detour to the name page.
  windowNameChanged_ = true;
  UnmarkCurrentStrategy();
}

// Boxes and Changed flags are reset together. A flag left set would keep the next change of that
// choice from getting a box, and freeing the boxes restarts the slot count of AddRecentChangeBox.
void TConfigureAlertsForm::ClearRecentChanges() {
  recentChangesLabel_->hide();
  recentChangesScrollBox_->hide();
  FreeChildControls(recentChangesScrollBox_);
  for (TAlertTypeChoice& choice : choices_.AlertTypeChoices) choice.Changed = false;
  for (TFilterChoice& choice : choices_.FilterChoices) choice.Changed = false;
}

// ---- OK and page switches -----------------------------------------------------------------

void TConfigureAlertsForm::OkayButtonClick() {
  // With changed settings and an untouched name, the first OK only turns to the name page. A
  // second OK finds that page current and accepts, even if the name is still the same.
  if (!settingsChanged_ || windowNameChanged_ || pages_->currentWidget() == windowNameTabSheet_) {
    done(QDialog::Accepted);
    return;
  }
  pages_->setCurrentWidget(windowNameTabSheet_);
}

void TConfigureAlertsForm::PageChanging(int leavingIndex) {
  if (pages_->widget(leavingIndex) == windowNameTabSheet_) {
    windowNameEdit_->setFocus();
    return;
  }
  QWidget* focused = focusWidget();
  // Focus moves only when it rests on the tabs or Cancel, so a control the user is working in
  // keeps it. A disabled OK button cannot take focus, hence the fallback to Cancel.
  if (focused == pages_ || focused == static_cast<QWidget*>(pages_->tabBar()) || focused == cancelButton_)
    (okayButton_->isEnabled() ? static_cast<QWidget*>(okayButton_) : cancelButton_)->setFocus();
}
