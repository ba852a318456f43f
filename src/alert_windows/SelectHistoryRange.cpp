/*
 * Lets the user pick a span of past alerts and allows OK only while the start lies after the end.
 * The constructor builds the controls, gives them their first values and only then connects their
 * signals. From then on a change in a picker or the day list first checks the radio button of its
 * row and then runs CheckRange, which sets the OK button and the tooltip. GetStartTime and
 * GetEndTime read the controls when called, and the radio buttons decide which of them count.
 */
#include "alert_windows/SelectHistoryRange.h"

#include <algorithm>
#include <cmath>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include "alert_data/LocalTime.h"
#include "alert_windows/DialogSizing.h"
#include "platform/TextConversions.h"

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// Half of the pickers' one-second step, in days: small enough to let a one-second span pass, large
// enough to absorb floating-point noise.
constexpr double kHalfSecond = 0.5 / 86400.0;
constexpr int kSelectableDays = 20;  // before the day the dialog was made

const QDate& DayZero() {
  static const QDate day(1899, 12, 30);
  return day;
}

// A picked date and time as a local date-time, without any time-zone adjustment.
double Combine(const QDate& date, const QTime& time) {
  // The time becomes a fraction of the day: 18:00 is 64800000 ms and adds 0.75.
  return static_cast<double>(DayZero().daysTo(date)) + time.msecsSinceStartOfDay() / kMillisecondsPerDay;
}

// Floor, not truncation, so that a value before day zero also falls on its own day.
QDate DateOf(double dateTime) { return DayZero().addDays(static_cast<qint64>(std::floor(dateTime))); }

QTime TimeOf(double dateTime) {
  const double fraction = dateTime - std::floor(dateTime);
  // Rounding to the nearest millisecond recovers whole seconds that the fraction holds only
  // approximately. Just before midnight it can reach 86400000, which is no valid time, hence the
  // cap at the day's last millisecond.
  const int ms = static_cast<int>(std::llround(fraction * kMillisecondsPerDay));
  return QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
}

QString DaysAgoCaption(int days) {
  if (days == 0) return QStringLiteral("This morning (0 days ago)");
  if (days == 1) return QStringLiteral("Yesterday morning (1 day ago)");
  return QStringLiteral("%1 days ago").arg(days);
}

// The locale's short date with the year in four digits, so that no locale loses it.
QString FourDigitYearFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::ShortFormat);
  // The lookarounds match exactly two y's: "M/d/yy" becomes "M/d/yyyy", and a format that already
  // has four is left alone.
  static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
  format.replace(twoDigitYear, QStringLiteral("yyyy"));
  return format;
}

QDateEdit* MakeDatePicker(QWidget* parent) {
  auto* picker = new QDateEdit(parent);
  picker->setDisplayFormat(FourDigitYearFormat(picker->locale()));
  picker->setMinimumWidth(90);
  picker->setCalendarPopup(true);
  return picker;
}

QTimeEdit* MakeTimePicker(QWidget* parent) {
  auto* picker = new QTimeEdit(parent);
  picker->setMinimumWidth(105);
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return picker;
}

// A row of a group: its radio button, then the controls the button chooses.
void AddRow(QGridLayout& grid, int row, QRadioButton* radio, std::initializer_list<QWidget*> controls) {
  grid.addWidget(radio, row, 0);
  int col = 1;
  // A lone control spans both columns, so it lines up with the rows that hold a date and a time.
  for (QWidget* control : controls) grid.addWidget(control, row, col++, 1, controls.size() == 1 ? 2 : 1);
}

}  // namespace

TSelectHistoryRangeForm::TSelectHistoryRangeForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Select History Range"));
  QFont dialogFont = font();
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  // The order matters: the end group's tab order starts from the start group's time picker, and
  // the buttons' from the end group's, so those must exist by then.
  BuildStartGroup();
  BuildEndGroup();
  BuildButtons();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 4);
  outer->addWidget(StartGroupBox);
  outer->addWidget(EndGroupBox);
  outer->addWidget(ButtonPanel);
  StartAtLeast(*this, QSize(265, 217));
  FormCreate();
  ConnectChanges();  // after FormCreate: setting the first values is no change
}

void TSelectHistoryRangeForm::BuildStartGroup() {
  StartGroupBox = new QGroupBox(QStringLiteral("Start"), this);
  StartGroupBox->setToolTip(QStringLiteral("The most recent alerts you want to see."));
  // Radio buttons with the same parent exclude one another, so each group box keeps its own choice
  // independent of the other's.
  StartNowRadioButton = new QRadioButton(QStringLiteral("Now"), StartGroupBox);
  StartNowRadioButton->setChecked(true);
  StartSelectRadioButton = new QRadioButton(StartGroupBox);
  StartDatePicker = MakeDatePicker(StartGroupBox);
  StartTimePicker = MakeTimePicker(StartGroupBox);
  auto* grid = new QGridLayout(StartGroupBox);
  grid->addWidget(StartNowRadioButton, 0, 0, 1, 3);
  AddRow(*grid, 1, StartSelectRadioButton, {StartDatePicker, StartTimePicker});
  setTabOrder(StartNowRadioButton, StartSelectRadioButton);
  setTabOrder(StartSelectRadioButton, StartDatePicker);
  setTabOrder(StartDatePicker, StartTimePicker);
}

void TSelectHistoryRangeForm::BuildEndGroup() {
  EndGroupBox = new QGroupBox(QStringLiteral("End"), this);
  EndGroupBox->setToolTip(QStringLiteral("The oldest alerts you want to see."));
  EndDaysRadioButton = new QRadioButton(EndGroupBox);
  EndDaysRadioButton->setChecked(true);
  EndDaysComboBox = new QComboBox(EndGroupBox);
  EndDaysComboBox->setMinimumWidth(201);
  // The items are added in order from 0, so an item's index is its number of days; GetEndTime and
  // CheckRange subtract the index directly.
  for (int days = 0; days <= 14; ++days) EndDaysComboBox->addItem(DaysAgoCaption(days));
  EndDaysComboBox->setCurrentIndex(0);
  EndSelectRadioButton = new QRadioButton(EndGroupBox);
  EndDatePicker = MakeDatePicker(EndGroupBox);
  EndTimePicker = MakeTimePicker(EndGroupBox);
  auto* grid = new QGridLayout(EndGroupBox);
  AddRow(*grid, 0, EndDaysRadioButton, {EndDaysComboBox});
  AddRow(*grid, 1, EndSelectRadioButton, {EndDatePicker, EndTimePicker});
  setTabOrder(StartTimePicker, EndDaysRadioButton);
  setTabOrder(EndDaysRadioButton, EndSelectRadioButton);
  setTabOrder(EndSelectRadioButton, EndDaysComboBox);
  setTabOrder(EndDaysComboBox, EndDatePicker);
  setTabOrder(EndDatePicker, EndTimePicker);
}

void TSelectHistoryRangeForm::BuildButtons() {
  ButtonPanel = new QWidget(this);
  OkayButton = new QPushButton(QStringLiteral("OK"), ButtonPanel);
  OkayButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), ButtonPanel);
  auto* row = new QHBoxLayout(ButtonPanel);
  row->addStretch();
  row->addWidget(OkayButton);
  row->addStretch();
  row->addWidget(CancelButton);
  row->addStretch();
  connect(OkayButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(EndTimePicker, OkayButton);
  setTabOrder(OkayButton, CancelButton);
}

void TSelectHistoryRangeForm::FormCreate() {
  // The time picker shows no fraction of a second, so none is put into it.
  const double now = std::floor(LocalNow() * 86400.0) / 86400.0;  // whole seconds
  const QDate today = DateOf(now);
  for (QDateEdit* picker : {StartDatePicker, EndDatePicker}) {
    picker->setDateRange(today.addDays(-kSelectableDays), today);
    picker->setDate(today);
  }
  StartTimePicker->setTime(TimeOf(now));
  // Together with today's date this is the same moment as the day list's first entry.
  EndTimePicker->setTime(QTime(0, 0, 0));
}

void TSelectHistoryRangeForm::ConnectChanges() {
  const auto checkAfter = [this](QRadioButton* radio) {
    return [this, radio] {
      // The radio button comes first because CheckRange reads it to choose between the controls.
      // Setting it from code emits no clicked signal, so the range is checked once.
      radio->setChecked(true);
      CheckRange();
    };
  };
  connect(StartDatePicker, &QDateEdit::dateChanged, this, checkAfter(StartSelectRadioButton));
  connect(StartTimePicker, &QTimeEdit::timeChanged, this, checkAfter(StartSelectRadioButton));
  connect(EndDatePicker, &QDateEdit::dateChanged, this, checkAfter(EndSelectRadioButton));
  connect(EndTimePicker, &QTimeEdit::timeChanged, this, checkAfter(EndSelectRadioButton));
  connect(EndDaysComboBox, &QComboBox::currentIndexChanged, this, checkAfter(EndDaysRadioButton));
  for (QRadioButton* radio : {StartNowRadioButton, StartSelectRadioButton, EndDaysRadioButton, EndSelectRadioButton})
    connect(radio, &QRadioButton::clicked, this, &TSelectHistoryRangeForm::CheckRange);
}

double TSelectHistoryRangeForm::StartDateTime() const {
  return Combine(StartDatePicker->date(), StartTimePicker->time());
}

double TSelectHistoryRangeForm::EndDateTime() const { return Combine(EndDatePicker->date(), EndTimePicker->time()); }

double TSelectHistoryRangeForm::GetStartTime() const {
  return StartNowRadioButton->isChecked() ? 0 : StartDateTime();
}

double TSelectHistoryRangeForm::GetEndTime() const {
  // The clock is read at the call, so a dialog kept open past midnight counts from the new day. At
  // 45000.6 with "2 days ago" the result is 45000 - 2 = 44998.
  if (EndDaysRadioButton->isChecked()) return std::floor(LocalNow()) - EndDaysComboBox->currentIndex();
  return EndDateTime();
}

void TSelectHistoryRangeForm::CheckRange() {
  QString message;
  bool invalid = false;
  // Read once, so that "Now" and today's midnight come from the same moment.
  const double now = LocalNow();
  const double start = StartNowRadioButton->isChecked() ? now : StartDateTime();
  double end = 0;
  if (EndDaysRadioButton->isChecked()) {
    const int index = EndDaysComboBox->currentIndex();
    // The index is -1 when nothing is selected. The end then stays 0, and the flag alone makes the
    // range invalid.
    if (index < 0 || index > 99) {
      message = Latin1(kInvalidDaysText);
      invalid = true;
    } else {
      end = std::floor(now) - index;
    }
  } else {
    end = EndDateTime();
  }
  // Equal times fail and a start one second later passes. "Now" with 0 days ago also fails during
  // the first half second after midnight.
  if (!(start - kHalfSecond > end)) {
    // An invalid day count keeps its own message, since the comparison says nothing useful then.
    if (!invalid) message = Latin1(kStartNotAfterEndText);
    invalid = true;
  }
  OkayButton->setEnabled(!invalid);
  ButtonPanel->setToolTip(message);
}
