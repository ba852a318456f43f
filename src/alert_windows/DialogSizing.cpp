/*
 * Settles a dialog's minimum and starting size from its drawn size and its layout's needs.
 */
#include "alert_windows/DialogSizing.h"

#include <algorithm>
#include <QLayout>
#include <QWidget>

void StartAtLeast(QWidget& dialog, QSize startSize) {
  if (QLayout* layout = dialog.layout()) layout->activate();
  QSize needed = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
  if (QLayout* layout = dialog.layout(); layout && layout->hasHeightForWidth()) {
    // Wrapped text needs more height when narrow, so the height is asked for at the final width.
    const int width = std::max(startSize.width(), needed.width());
    needed.setHeight(std::max(needed.height(), layout->totalHeightForWidth(width)));
  }
  dialog.setMinimumSize(startSize.expandedTo(dialog.minimumSizeHint()));
  dialog.resize(startSize.expandedTo(needed));
}
