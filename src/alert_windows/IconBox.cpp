/*
 * Draws one alert type or filter icon and turns mouse clicks on it into help requests or calls to
 * the form. The box stores only a kind and a tag; name, code and image are looked up at each paint
 * or click, so it follows the form's current choices. A tag without a choice draws no icon and
 * opens no help.
 */
#include "alert_windows/IconBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <qdrawutil.h>

#include "alert_data/AlertIcons.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/ConfigSettingsPages.h"
#include "alert_windows/ConfigureAlertsForm.h"

TIconBox::TIconBox(TConfigureAlertsForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

void TIconBox::SetKind(EKind kind, int tag, bool rightClickJumps) {
  kind_ = kind;
  tag_ = tag;
  rightClickJumps_ = rightClickJumps;
  setProperty("tag", tag);
}

void TIconBox::SetListEntry(EKind kind, int tag, const std::string& hint) {
  // The shift makes up for the 2 pixel offset of the image: a box moved to (10, 10) goes to (8,
  // 8), and its icon still lands on (10, 10). A second call would shift the box again.
  if (kind == EKind::AlertType) setGeometry(x() - 2, y() - 2, 44, 24);
  else resize(40, 20);
  SetKind(kind, tag, true);
  setToolTip(PlainHint(hint));
}

void TIconBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TAlertConfigRecord& choices = form_->Choices();
  const QImage* graphic = nullptr;
  TIconStatus status = isNotRequested;
  // A negative tag becomes a huge number here, so the single comparison with the size rejects it
  // too.
  const size_t tag = static_cast<size_t>(tag_);
  if (kind_ == EKind::AlertType) {
    qDrawWinPanel(&painter, rect(), palette(), true);
    if (tag >= choices.AlertTypeChoices.size()) return;
    GetAlertIcon(choices.AlertTypeChoices[tag].Code, graphic, status, false);
    if (status == isLoaded && graphic) painter.drawImage(2, 2, *graphic);
  } else {
    if (tag >= choices.FilterChoices.size()) return;
    GetIcon(FilterIconFileName(choices.FilterChoices[tag].Name), ikFilter, graphic, status, false);
    if (status == isLoaded && graphic) painter.drawImage(0, 0, *graphic);
  }
}

void TIconBox::ShowHelp() const {
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  const TAlertConfigRecord& choices = form_->Choices();
  const size_t tag = static_cast<size_t>(tag_);
  if (!connection) return;
  if (kind_ == EKind::AlertType) {
    if (tag < choices.AlertTypeChoices.size()) connection->ShowHelp(choices.AlertTypeChoices[tag].Code);
  } else if (tag < choices.FilterChoices.size()) {
    connection->ShowFilterHelp(choices.FilterChoices[tag].Name);
  }
}

void TIconBox::mousePressEvent(QMouseEvent* event) {
  if (rightClickJumps_) form_->IconMouseDown(this, event->button());
}

void TIconBox::mouseReleaseEvent(QMouseEvent* event) {
  // Opening help may destroy this box, so the guard is tested before any member is read again. A
  // left button released outside the box opens nothing.
  QPointer<TIconBox> self(this);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) ShowHelp();
  if (self && rightClickJumps_) form_->IconMouseUp(this, event->button());
}
