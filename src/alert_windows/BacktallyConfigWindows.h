#pragma once
// The backtally dialog: composes the "backtally_new_request" that starts a backtally run
// of an alert window. The window's alert configuration is the entry condition; the
// dialog adds the success criterion, the entry time span, the time exit and an optional
// second exit (a trailing stop, or an alert configuration edited in the shared
// configuration dialog). The edits take free text and it goes to the server as typed.
//
// The grid creates one per window on first use and keeps it, so every choice stays from
// one run to the next. Shown modally; OK and Cancel only close it.
#include <string>

#include <QDialog>

#include "server_connection/MessageToServer.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TBacktallyConfigWindow : public QDialog {
public:
  explicit TBacktallyConfigWindow(QWidget* owner = nullptr);

  // The request for a run of the window whose alert configuration is config and whose id
  // towards the server is windowId: twelve pairs in a fixed order, empty values included.
  TMessageToServer GetRequest(const std::string& config, const std::string& windowId) const;

  // The Configure button: edits the "Another alert" exit condition in the shared
  // configuration dialog. Accepted: stores its string, enables and checks "Another
  // alert". Refused (or the dialog went away): nothing changes. Returns at once when
  // this window was freed inside the modal loop.
  void ExitCondConfigureButtonClick();

  // The "Another alert" exit condition; empty until a Configure was accepted.
  const std::string& ExitAlertConfig() const { return exitAlertConfig_; }

  // 0 for "Up", 1 for "Down".
  int PriceMovesItemIndex() const;

  QGroupBox* SuccessGroupBox;
  QGroupBox* PriceMovesRadioGroup;
  QRadioButton* PriceMovesUpRadioButton;
  QRadioButton* PriceMovesDownRadioButton;
  QGroupBox* ByAtLeastGroupBox;
  QRadioButton* ByAtLeastDollarsRadioButton;
  QLineEdit* ByAtLeastDollarsEdit;
  QRadioButton* ByAtLeastPercentRadioButton;
  QLineEdit* ByAtLeastPercentEdit;
  QGroupBox* EntryTimeGroupBox;
  QLabel* EntryTimeStartLabel;
  QLineEdit* EntryTimeStartEdit;
  QLabel* EntryTimeAfterOpenLabel;
  QLabel* EntryTimeEndLabel;
  QLineEdit* EntryTimeEndEdit;
  QLabel* EntryTimeBeforeCloseLabel;
  QGroupBox* ExitTimeGroupBox;
  QRadioButton* ExitTimeMinutesAfterRadioButton;
  QLineEdit* ExitTimeMinutesAfterEdit;
  QRadioButton* ExitTimeAtTheCloseRadioButton;
  QRadioButton* ExitTimeAtTheOpenRadioButton;
  QGroupBox* OtherExitConditionGroupBox;
  QRadioButton* ExitCondPercentRadioButton;
  QLineEdit* ExitCondPercentEdit;
  QRadioButton* ExitCondBarsRadioButton;
  QLineEdit* ExitCondBarsEdit;
  QRadioButton* ExitCondAnotherAlertRadioButton;
  QPushButton* ExitCondConfigureButton;
  QRadioButton* ExitCondNoneRadioButton;
  QPushButton* OkayButton;
  QPushButton* CancelButton;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void BuildSuccessGroup();
  void BuildEntryTimeGroup();
  void BuildExitTimeGroup();
  void BuildOtherExitGroup();
  void BuildButtons();
  void SetTabOrder();
  // The exit condition and its type ("auto", "manual" or "none").
  void ExitCondition(bool up, std::string& condition, std::string& type) const;

  std::string exitAlertConfig_;
};
