#include "alert_windows/SelectHistoryRange.h"

#include <algorithm>
#include <cmath>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>

#include "alert_data/LocalTime.h"
#include "platform/TextConversions.h"

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kHalfSecond = 0.5 / 86400.0;
constexpr int kSelectableDays = 20;  // before the day the dialog was made

const QDate& DayZero() {
  static const QDate day(1899, 12, 30);
  return day;
}

// A picked date and time as a local date-time, without any time-zone adjustment.
double Combine(const QDate& date, const QTime& time) {
  return static_cast<double>(DayZero().daysTo(date)) + time.msecsSinceStartOfDay() / kMillisecondsPerDay;
}

QDate DateOf(double dateTime) { return DayZero().addDays(static_cast<qint64>(std::floor(dateTime))); }

QTime TimeOf(double dateTime) {
  const double fraction = dateTime - std::floor(dateTime);
  const int ms = static_cast<int>(std::llround(fraction * kMillisecondsPerDay));
  return QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
}

QString DaysAgoCaption(int days) {
  if (days == 0) return QStringLiteral("This morning (0 days ago)");
  if (days == 1) return QStringLiteral("Yesterday morning (1 day ago)");
  return QStringLiteral("%1 days ago").arg(days);
}

QDateEdit* MakeDatePicker(QWidget* parent, int left, int top) {
  auto* picker = new QDateEdit(parent);
  picker->setGeometry(left, top, 90, 21);
  picker->setCalendarPopup(true);
  return picker;
}

QTimeEdit* MakeTimePicker(QWidget* parent, int top) {
  auto* picker = new QTimeEdit(parent);
  picker->setGeometry(128, top, 105, 21);
  picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return picker;
}

}  // namespace

TSelectHistoryRangeForm::TSelectHistoryRangeForm(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Select History Range"));
  setFixedSize(265, 217);
  BuildStartGroup();
  BuildEndGroup();
  BuildButtons();
  FormCreate();
  ConnectChanges();  // after FormCreate: setting the first values is no change
}

void TSelectHistoryRangeForm::BuildStartGroup() {
  StartGroupBox = new QGroupBox(QStringLiteral("Start"), this);
  StartGroupBox->setGeometry(8, 8, 249, 73);
  StartGroupBox->setToolTip(QStringLiteral("The most recent alerts you want to see."));
  StartNowRadioButton = new QRadioButton(QStringLiteral("Now"), StartGroupBox);
  StartNowRadioButton->setGeometry(16, 16, 49, 17);
  StartNowRadioButton->setChecked(true);
  StartSelectRadioButton = new QRadioButton(StartGroupBox);
  StartSelectRadioButton->setGeometry(16, 40, 25, 17);
  StartDatePicker = MakeDatePicker(StartGroupBox, 32, 40);
  StartTimePicker = MakeTimePicker(StartGroupBox, 40);
  setTabOrder(StartNowRadioButton, StartSelectRadioButton);
  setTabOrder(StartSelectRadioButton, StartDatePicker);
  setTabOrder(StartDatePicker, StartTimePicker);
}

void TSelectHistoryRangeForm::BuildEndGroup() {
  EndGroupBox = new QGroupBox(QStringLiteral("End"), this);
  EndGroupBox->setGeometry(8, 88, 249, 89);
  EndGroupBox->setToolTip(QStringLiteral("The oldest alerts you want to see."));
  EndDaysRadioButton = new QRadioButton(EndGroupBox);
  EndDaysRadioButton->setGeometry(16, 20, 49, 17);
  EndDaysRadioButton->setChecked(true);
  EndDaysComboBox = new QComboBox(EndGroupBox);
  EndDaysComboBox->setGeometry(32, 16, 201, 21);
  for (int days = 0; days <= 14; ++days) EndDaysComboBox->addItem(DaysAgoCaption(days));
  EndDaysComboBox->setCurrentIndex(0);
  EndSelectRadioButton = new QRadioButton(EndGroupBox);
  EndSelectRadioButton->setGeometry(16, 56, 25, 17);
  EndDatePicker = MakeDatePicker(EndGroupBox, 31, 52);
  EndTimePicker = MakeTimePicker(EndGroupBox, 52);
  setTabOrder(StartTimePicker, EndDaysRadioButton);
  setTabOrder(EndDaysRadioButton, EndSelectRadioButton);
  setTabOrder(EndSelectRadioButton, EndDaysComboBox);
  setTabOrder(EndDaysComboBox, EndDatePicker);
  setTabOrder(EndDatePicker, EndTimePicker);
}

void TSelectHistoryRangeForm::BuildButtons() {
  ButtonPanel = new QWidget(this);
  ButtonPanel->setGeometry(8, 180, 249, 33);
  OkayButton = new QPushButton(QStringLiteral("OK"), ButtonPanel);
  OkayButton->setGeometry(36, 4, 75, 25);
  OkayButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), ButtonPanel);
  CancelButton->setGeometry(140, 4, 75, 25);
  connect(OkayButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(EndTimePicker, OkayButton);
  setTabOrder(OkayButton, CancelButton);
}

void TSelectHistoryRangeForm::FormCreate() {
  const double now = std::floor(LocalNow() * 86400.0) / 86400.0;  // whole seconds
  const QDate today = DateOf(now);
  for (QDateEdit* picker : {StartDatePicker, EndDatePicker}) {
    picker->setDateRange(today.addDays(-kSelectableDays), today);
    picker->setDate(today);
  }
  StartTimePicker->setTime(TimeOf(now));
  EndTimePicker->setTime(QTime(0, 0, 0));
}

void TSelectHistoryRangeForm::ConnectChanges() {
  const auto checkAfter = [this](QRadioButton* radio) {
    return [this, radio] {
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
  if (EndDaysRadioButton->isChecked()) return std::floor(LocalNow()) - EndDaysComboBox->currentIndex();
  return EndDateTime();
}

void TSelectHistoryRangeForm::CheckRange() {
  QString message;
  bool invalid = false;
  const double now = LocalNow();
  const double start = StartNowRadioButton->isChecked() ? now : StartDateTime();
  double end = 0;
  if (EndDaysRadioButton->isChecked()) {
    const int index = EndDaysComboBox->currentIndex();
    if (index < 0 || index > 99) {
      message = Latin1(kInvalidDaysText);
      invalid = true;
    } else {
      end = std::floor(now) - index;
    }
  } else {
    end = EndDateTime();
  }
  if (!(start - kHalfSecond > end)) {
    if (!invalid) message = Latin1(kStartNotAfterEndText);
    invalid = true;
  }
  OkayButton->setEnabled(!invalid);
  ButtonPanel->setToolTip(message);
}
