#pragma once
// The alert window the host sees: borderless, reachable by Tab, filled by one panel.
#include "library/HostedWidget.h"

class TAlertGrid;
class TAlertPanel;

class TIntermediateForm : public THostedWidget {
public:
  TIntermediateForm();
  // Takes `panel` (the form owns it) and lets it fill the form. Once only: a form that has
  // a panel fails an assertion.
  void SetPanel(TAlertPanel* panel);
  TAlertPanel* Panel() const { return panel_; }
  // The panel's grid, or null.
  TAlertGrid* Grid() const;

private:
  TAlertPanel* panel_ = nullptr;
};
