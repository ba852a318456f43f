// The history range dialog: its first state, the range it returns, and the validation
// after every change (OK's state and the button panel's tooltip).
#include <cmath>
#include <functional>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "alert_data/LocalTime.h"
#include "alert_windows/SelectHistoryRange.h"

namespace {

// Drives the real history range dialog against a fixed clock and checks which range it returns and
// when it lets the user accept. Times are day counts with the time of day as the fraction, so one
// hour is 1.0 / 24. Tests change the dialog's own controls and then read OK's state, the panel's
// tooltip and the two getters, so the form's signal handling is covered too. The clock must be set
// before a form is built, which the fixture does.
constexpr double kNow = 45000.5;  // 2023-03-15 12:00:00.000
const QDate kToday(2023, 3, 15);
constexpr double kSecond = 1.0 / 86400;

class SelectHistoryRangeTest : public ::testing::Test {
protected:
  // The extra 0.4 s makes dropped fractions visible: the start picker must still read exactly
  // 12:00:00.
  void SetUp() override { SetLocalClock([] { return kNow + 0.4 * kSecond; }); }  // milliseconds are dropped
  // The clock outlives a test, so the fixed one is taken out again here.
  void TearDown() override { SetLocalClock({}); }
};

TEST_F(SelectHistoryRangeTest, NewDialogGivesNowToThisMorning) {
  TSelectHistoryRangeForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Select History Range"));
  EXPECT_TRUE(form.StartNowRadioButton->isChecked());
  EXPECT_TRUE(form.EndDaysRadioButton->isChecked());
  ASSERT_EQ(form.EndDaysComboBox->count(), 15);
  EXPECT_EQ(form.EndDaysComboBox->itemText(0), QStringLiteral("This morning (0 days ago)"));
  EXPECT_EQ(form.EndDaysComboBox->itemText(1), QStringLiteral("Yesterday morning (1 day ago)"));
  EXPECT_EQ(form.EndDaysComboBox->itemText(14), QStringLiteral("14 days ago"));
  EXPECT_EQ(form.StartDatePicker->minimumDate(), kToday.addDays(-20));
  EXPECT_EQ(form.EndDatePicker->maximumDate(), kToday);
  EXPECT_EQ(form.StartTimePicker->time(), QTime(12, 0, 0));
  EXPECT_EQ(form.EndTimePicker->time(), QTime(0, 0, 0));
  EXPECT_TRUE(form.OkayButton->isEnabled());
  EXPECT_TRUE(form.OkayButton->toolTip().isEmpty());
  // A start of 0 stands for "now"; the end is a real day value, here 45000.0, midnight of the
  // fixed day.
  EXPECT_EQ(form.GetStartTime(), 0);
  EXPECT_EQ(form.GetEndTime(), std::floor(kNow));
}

// Each change ties its control to its radio button and validates the range.
TEST_F(SelectHistoryRangeTest, ChangesValidateTheRange) {
  using F = TSelectHistoryRangeForm;
  struct TCase {
    const char* Name;
    std::function<void(F&)> Change;
    const char* Message;  // null: valid
    double Start;
    // Compared only in valid cases; rows with a message are not checked against it.
    double End;
  };
  const double midnight = std::floor(kNow);
  const TCase cases[] = {
      {"yesterday morning", [](F& f) { f.EndDaysComboBox->setCurrentIndex(1); }, nullptr, 0, midnight - 1},
      {"end at the current moment",
       [](F& f) { f.EndTimePicker->setTime(QTime(12, 0, 0)); }, F::kStartNotAfterEndText, 0, kNow},
      {"end after the current moment",
       [](F& f) { f.EndTimePicker->setTime(QTime(13, 0, 0)); }, F::kStartNotAfterEndText, 0, kNow + 1.0 / 24},
      {"end a second before now", [](F& f) { f.EndTimePicker->setTime(QTime(11, 59, 59)); }, nullptr, 0,
       kNow - kSecond},
      {"start equal to end",
       [](F& f) {
         // The end moves first, while the start is still "now" at noon, so the range turns invalid
         // only with the next change, when both are 10:00.
         f.EndTimePicker->setTime(QTime(10, 0, 0));
         f.StartTimePicker->setTime(QTime(10, 0, 0));
       },
       F::kStartNotAfterEndText, midnight + 10.0 / 24, midnight + 10.0 / 24},
      {"start a second after end",
       [](F& f) {
         f.EndTimePicker->setTime(QTime(10, 0, 0));
         f.StartTimePicker->setTime(QTime(10, 0, 1));
       },
       nullptr, midnight + 10.0 / 24 + kSecond, midnight + 10.0 / 24},
      {"no day chosen",
       [](F& f) {
         // Yesterday noon (44999.5) also lies before the end, so this row expects the missing day
         // to be reported ahead of the wrong order.
         f.StartDatePicker->setDate(kToday.addDays(-1));
         f.EndDaysComboBox->setCurrentIndex(-1);
       },
       F::kInvalidDaysText, midnight - 1 + 0.5, midnight + 1},
      {"no day chosen and end after start",
       [](F& f) {
         f.EndDaysComboBox->setCurrentIndex(-1);
         f.EndSelectRadioButton->setChecked(true);
         f.EndTimePicker->setTime(QTime(13, 0, 0));
         // QComboBox signals only a changed index, so repeating -1 does not switch back to the
         // days choice; the click below does.
         f.EndDaysComboBox->setCurrentIndex(-1);
         f.EndDaysRadioButton->click();
       },
       F::kInvalidDaysText, 0, midnight + 1},
  };
  for (const TCase& c : cases) {
    F form;
    c.Change(form);
    EXPECT_EQ(form.OkayButton->isEnabled(), c.Message == nullptr) << c.Name;
    EXPECT_EQ(form.ButtonPanel->toolTip().toStdString(), c.Message ? c.Message : "") << c.Name;
    // The tolerance of 1e-9 day is about 0.09 ms, enough for rounding in the fractions yet far
    // below the one-second steps tested.
    EXPECT_NEAR(form.GetStartTime(), c.Start, 1e-9) << c.Name;
    if (c.Message == nullptr) {
      EXPECT_NEAR(form.GetEndTime(), c.End, 1e-9) << c.Name;
    }
  }
}

// Picking a start date checks the start-select button even when "Now" was checked; going
// back to "Now" validates again.
TEST_F(SelectHistoryRangeTest, PickersCheckTheirRadioButtons) {
  TSelectHistoryRangeForm form;
  form.StartDatePicker->setDate(kToday.addDays(-3));
  EXPECT_TRUE(form.StartSelectRadioButton->isChecked());
  EXPECT_FALSE(form.OkayButton->isEnabled());  // three days ago at noon is before this morning
  form.StartNowRadioButton->click();
  EXPECT_TRUE(form.OkayButton->isEnabled());
  form.EndDatePicker->setDate(kToday.addDays(-2));
  EXPECT_TRUE(form.EndSelectRadioButton->isChecked());
  // The end time is still 00:00, so two days back gives 44998 exactly.
  EXPECT_EQ(form.GetEndTime(), std::floor(kNow) - 2);
  // The index is the number of days back, so 4 gives 44996 and overrides the date picked above.
  form.EndDaysComboBox->setCurrentIndex(4);
  EXPECT_TRUE(form.EndDaysRadioButton->isChecked());
  EXPECT_EQ(form.GetEndTime(), std::floor(kNow) - 4);
}

}  // namespace
