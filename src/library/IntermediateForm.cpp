/*
 * Builds a form without margins that its single panel fills, and finds the grid through that
 * panel.
 */
#include "library/IntermediateForm.h"

#include <QVBoxLayout>

#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "platform/Exceptions.h"

TIntermediateForm::TIntermediateForm() {
  setFocusPolicy(Qt::TabFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void TIntermediateForm::SetPanel(TAlertPanel* panel) {
  VQ_ASSERT_MSG(!panel_, "The form has a panel already.");
  panel_ = panel;
  panel->setParent(this);
  layout()->addWidget(panel);
  panel->show();
}

TAlertGrid* TIntermediateForm::Grid() const {
  // Null also when the panel's grid is of another type, so callers must check even after SetPanel.
  return panel_ ? qobject_cast<TAlertGrid*>(panel_->Grid()) : nullptr;
}
