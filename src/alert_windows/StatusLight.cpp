/*
 * Draws one fixed picture and passes a left double click on to its owner's callback.
 */
#include "alert_windows/StatusLight.h"

#include <utility>
#include <QMouseEvent>
#include <QPainter>

TStatusLight::TStatusLight(QWidget* parent, QImage picture)
    : QWidget(parent), picture_(std::move(picture)) {
  // The picture must cover the whole widget, as nothing erases the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusLight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TStatusLight::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDoubleClick) OnDoubleClick();
}
