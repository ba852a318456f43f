/*
 * Turns a mouse drag into a new height for a bottom control. A left press records the mouse
 * position and the control's height; moves and the release both work out the size from those two
 * values through SizeAt. Moves only place a rubber-band line, so SetControlHeight runs once, at
 * the release.
 */
#include "alert_windows/BottomSplitter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <QMouseEvent>
#include <QRubberBand>

TBottomSplitter::TBottomSplitter(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SplitVCursor);
  setFixedHeight(kHeight);
}

bool TBottomSplitter::SizeAt(int globalY, int& size) const {
  // The control may grow over the space above the splitter, down to an empty grid area.
  const int64_t most = int64_t(startHeight_) + std::max(0, y());
  // Dragging up enlarges: pressed at 500 with a height of 100, a mouse at 470 asks for 130.
  const int64_t wanted = int64_t(startHeight_) + pressGlobalY_ - globalY;
  size = static_cast<int>(std::clamp<int64_t>(wanted, 0, std::min<int64_t>(most, INT_MAX)));
  if (size < MinSize) size = 0;
  return !OnCanResize || OnCanResize(size);
}

void TBottomSplitter::ShowLineFor(int size) {
  if (!line_) line_ = new QRubberBand(QRubberBand::Line, parentWidget());
  const int64_t top = int64_t(y()) + startHeight_ - size;
  line_->setGeometry(0, static_cast<int>(std::clamp<int64_t>(top, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)),
                     width(), height());
  line_->show();
}

void TBottomSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  pressGlobalY_ = qRound(event->globalPosition().y());
  startHeight_ = ControlHeight ? ControlHeight() : 0;
}

void TBottomSplitter::mouseMoveEvent(QMouseEvent* event) {
  int size = 0;
  if (dragging_ && SizeAt(qRound(event->globalPosition().y()), size)) ShowLineFor(size);
}

void TBottomSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (line_) line_->hide();
  int size = 0;
  // A refused size ends the drag with the control unchanged and OnMoved not called.
  if (!SizeAt(qRound(event->globalPosition().y()), size)) return;
  if (SetControlHeight) SetControlHeight(size);
  if (OnMoved) OnMoved();
}
