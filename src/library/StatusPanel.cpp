/*
 * Builds the status window's content: the colour goes in through the palette, which a child widget
 * paints only with auto-fill on, and a layout without margins stretches the frame over the panel.
 */
#include "library/StatusPanel.h"

#include <QColor>
#include <QPalette>
#include <QVBoxLayout>

#include "alert_windows/StatusFrames.h"

namespace {

const QColor kStatusPanelColor(0x10, 0x20, 0xFF);

}  // namespace

TStatusPanel::TStatusPanel() {
  setAutoFillBackground(true);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, kStatusPanelColor);
  setPalette(colors);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frame_ = new TStatusFrame(this);
  layout->addWidget(frame_);
  frame_->show();
}
