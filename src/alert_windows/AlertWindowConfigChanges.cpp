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

QString PlainHint(const std::string& text) {
  return Qt::convertFromPlainText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                                 Qt::WhiteSpaceNormal);
}

}  // namespace

// ---- icon boxes ---------------------------------------------------------------------------

TIconBox::TIconBox(TConfigureAlertsForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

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
  QPointer<TIconBox> self(this);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) form_->IconBoxClick(*this);
  if (self && rightClickJumps_) form_->IconMouseUp(this, event->button());
}

void TConfigureAlertsForm::PaintIconBox(TIconBox& box) {
  QPainter painter(&box);
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  const size_t tag = static_cast<size_t>(box.Tag());
  if (box.Kind() == TIconBox::EKind::AlertType) {
    qDrawWinPanel(&painter, box.rect(), box.palette(), true);
    if (tag >= FChoices.AlertTypeChoices.size()) return;
    GetAlertIcon(FChoices.AlertTypeChoices[tag].Code, graphic, status, false);
    if (status == isLoaded && graphic) painter.drawImage(2, 2, *graphic);
  } else {
    if (tag >= FChoices.FilterChoices.size()) return;
    GetIcon(FilterIconFileName(FChoices.FilterChoices[tag].Name), ikFilter, graphic, status, false);
    if (status == isLoaded && graphic) painter.drawImage(0, 0, *graphic);
  }
}

void TConfigureAlertsForm::IconBoxClick(const TIconBox& box) {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  const size_t tag = static_cast<size_t>(box.Tag());
  if (!connection) return;
  if (box.Kind() == TIconBox::EKind::AlertType) {
    if (tag < FChoices.AlertTypeChoices.size()) connection->ShowHelp(FChoices.AlertTypeChoices[tag].Code);
  } else if (tag < FChoices.FilterChoices.size()) {
    connection->ShowFilterHelp(FChoices.FilterChoices[tag].Name);
  }
}

void TConfigureAlertsForm::IconMouseDown(TIconBox* box, Qt::MouseButton button) {
  FPressedIcon = button == Qt::RightButton ? box : nullptr;
}

void TConfigureAlertsForm::IconMouseUp(TIconBox* box, Qt::MouseButton button) {
  if (button == Qt::RightButton && box == FPressedIcon) {
    const bool alertType = box->Kind() == TIconBox::EKind::AlertType;
    PageControl1_->setCurrentWidget(alertType ? SelectAlertsTabSheet_ : WindowSpecificFiltersTabSheet_);
    QScrollArea* scrollBox = alertType ? SelectAlertsScrollBox_ : WindowSpecificFiltersScrollBox_;
    scrollBox->verticalScrollBar()->setValue(32 * box->Tag());
  }
  FPressedIcon = nullptr;
}

// ---- change tracking ----------------------------------------------------------------------

TIconBox* TConfigureAlertsForm::AddRecentChangeBox() {
  const int k = static_cast<int>(RecentChangesScrollBox_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
  auto* box = new TIconBox(this, RecentChangesScrollBox_);
  box->move((k % 10) * 47 + 7, (k / 10) * 27 + 7);
  box->show();
  return box;
}

void TConfigureAlertsForm::AlertTypeChanged(int index) {
  if (FLoading || index < 0 || static_cast<size_t>(index) >= FChoices.AlertTypeChoices.size()) return;
  TAlertTypeChoice& choice = FChoices.AlertTypeChoices[static_cast<size_t>(index)];
  if (choice.Changed) return;
  OkayButton_->setEnabled(true);
  FSettingsChanged = true;
  UnmarkCurrentStrategy();
  TIconBox* box = AddRecentChangeBox();
  box->SetKind(TIconBox::EKind::AlertType, index, true);
  box->setToolTip(PlainHint(choice.Description));
  box->setGeometry(box->x() - 2, box->y() - 2, 44, 24);
  RecentChangesLabel_->show();
  RecentChangesScrollBox_->show();
  choice.Changed = true;
}

void TConfigureAlertsForm::FilterChanged(int index) {
  if (FLoading || index < 0 || static_cast<size_t>(index) >= FChoices.FilterChoices.size()) return;
  OkayButton_->setEnabled(true);
  TFilterChoice& choice = FChoices.FilterChoices[static_cast<size_t>(index)];
  if (choice.Changed) return;
  FSettingsChanged = true;
  UnmarkCurrentStrategy();
  TIconBox* box = AddRecentChangeBox();
  box->SetKind(TIconBox::EKind::Filter, index, true);
  box->setToolTip(PlainHint(choice.Description));
  box->resize(40, 20);
  RecentChangesLabel_->show();
  RecentChangesScrollBox_->show();
  choice.Changed = true;
}

void TConfigureAlertsForm::ExchangeClick() {
  if (!FLoading) OkayButton_->setEnabled(true);
  FSettingsChanged = true;
  UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::SymbolListClick() {
  if (!FLoading) OkayButton_->setEnabled(true);
  SymbolsFromListsRadioButton_->setChecked(true);
  FSettingsChanged = true;
  UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::WindowNameEditChange() {
  if (!FLoading) OkayButton_->setEnabled(true);
  FWindowNameChanged = true;
  UnmarkCurrentStrategy();
}

void TConfigureAlertsForm::ClearRecentChanges() {
  RecentChangesLabel_->hide();
  RecentChangesScrollBox_->hide();
  FreeChildControls(RecentChangesScrollBox_);
  for (TAlertTypeChoice& choice : FChoices.AlertTypeChoices) choice.Changed = false;
  for (TFilterChoice& choice : FChoices.FilterChoices) choice.Changed = false;
}

// ---- OK and page switches -----------------------------------------------------------------

void TConfigureAlertsForm::OkayButtonClick() {
  if (!FSettingsChanged || FWindowNameChanged || PageControl1_->currentWidget() == WindowNameTabSheet_) {
    done(QDialog::Accepted);
    return;
  }
  PageControl1_->setCurrentWidget(WindowNameTabSheet_);
}

void TConfigureAlertsForm::PageControl1Changing(int leavingIndex) {
  if (PageControl1_->widget(leavingIndex) == WindowNameTabSheet_) {
    WindowNameEdit_->setFocus();
    return;
  }
  QWidget* focused = focusWidget();
  if (focused == PageControl1_ || focused == static_cast<QWidget*>(PageControl1_->tabBar()) || focused == CancelButton_)
    (OkayButton_->isEnabled() ? static_cast<QWidget*>(OkayButton_) : CancelButton_)->setFocus();
}
