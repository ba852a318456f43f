#pragma once
// The history range dialog: the span of past alerts that "Time Frame..." asks for. History
// runs backwards: the start is the most recent moment ("Now" or a date and time), the end
// the oldest (midnight a number of days ago, or a date and time). Every change validates
// the range; OK is enabled only for a valid one and the reason for an invalid one becomes
// the tooltip of the button panel (the OK button has none of its own, so it shows that).
//
// Times are local date-times (days since 1899-12-30 plus the fraction of the day); "now"
// is LocalNow(). The selectable dates are the 21 days ending on the day the dialog was
// made; a kept dialog keeps every choice and the OK state of its last change.
#include <QDialog>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTimeEdit;

class TSelectHistoryRangeForm : public QDialog {
public:
  explicit TSelectHistoryRangeForm(QWidget* owner = nullptr);

  // 0 (now) when "Now" is checked; else the start date plus the start time.
  double GetStartTime() const;
  // With the days choice: today's midnight minus the chosen number of days; else the end
  // date plus the end time.
  double GetEndTime() const;

  // Validates the range: OkayButton's enabled state and ButtonPanel's tooltip follow.
  void CheckRange();

  // The validation messages.
  static constexpr const char* kInvalidDaysText = "Invalid number of days ago.";
  static constexpr const char* kStartNotAfterEndText = "Start time must be more recent than end time.";

  QGroupBox* StartGroupBox;
  QRadioButton* StartNowRadioButton;
  QRadioButton* StartSelectRadioButton;
  QDateEdit* StartDatePicker;
  QTimeEdit* StartTimePicker;
  QGroupBox* EndGroupBox;
  QRadioButton* EndDaysRadioButton;
  QComboBox* EndDaysComboBox;
  QRadioButton* EndSelectRadioButton;
  QDateEdit* EndDatePicker;
  QTimeEdit* EndTimePicker;
  QWidget* ButtonPanel;
  QPushButton* OkayButton;
  QPushButton* CancelButton;

private:
  void BuildStartGroup();
  void BuildEndGroup();
  void BuildButtons();
  void FormCreate();
  void ConnectChanges();
  double StartDateTime() const;
  double EndDateTime() const;
};
