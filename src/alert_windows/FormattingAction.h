#pragma once
// An item of the alert grid's "Colors" submenu.
#include <string>
#include <QAction>

// Chooses the formatting set named FormattingName.
class TFormattingAction : public QAction {
public:
  using QAction::QAction;
  std::string FormattingName;
};
