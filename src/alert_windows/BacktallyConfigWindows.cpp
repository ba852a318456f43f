#include "alert_windows/BacktallyConfigWindows.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/GridCommands.h"
#include "platform/TextConversions.h"
#include "platform/UrlEncode.h"

namespace {

// Captions that start with room for the edit laid over them.
const QString kCoveredCaption = QStringLiteral("           ");

template <typename T>
T* Place(T* control, int left, int top, int width, int height) {
  control->setGeometry(left, top, width, height);
  return control;
}

QLabel* PlaceLabel(QWidget* parent, const char* text, int left, int top) {
  auto* label = new QLabel(Latin1(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QRadioButton* Radio(QWidget* parent, const QString& caption, int left, int top, int width,
                    int height) {
  return Place(new QRadioButton(caption, parent), left, top, width, height);
}

QLineEdit* Edit(QWidget* parent, const char* text, int left, int top) {
  return Place(new QLineEdit(Latin1(text), parent), left, top, 33, 21);
}

QGroupBox* Group(QWidget* parent, const char* caption, int left, int top, int width,
                 int height) {
  return Place(new QGroupBox(Latin1(caption), parent), left, top, width, height);
}

std::string Text(const QLineEdit* edit) { return Bytes(edit->text()); }

}  // namespace

TBacktallyConfigWindow::TBacktallyConfigWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Configure Backtally"));
  QFont dialogFont = font();
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  setFixedSize(417, 273);
  BuildSuccessGroup();
  BuildEntryTimeGroup();
  BuildExitTimeGroup();
  BuildOtherExitGroup();
  BuildButtons();
  SetTabOrder();
}

void TBacktallyConfigWindow::BuildSuccessGroup() {
  SuccessGroupBox = Group(this, "Success", 8, 8, 169, 121);
  PriceMovesRadioGroup = Group(SuccessGroupBox, "Price moves", 8, 16, 153, 41);
  PriceMovesUpRadioButton = Radio(PriceMovesRadioGroup, QStringLiteral("Up"), 8, 16, 68, 17);
  PriceMovesDownRadioButton =
      Radio(PriceMovesRadioGroup, QStringLiteral("Down"), 80, 16, 68, 17);
  PriceMovesUpRadioButton->setChecked(true);
  ByAtLeastGroupBox = Group(SuccessGroupBox, "by at least", 8, 64, 153, 49);
  ByAtLeastDollarsRadioButton = Radio(ByAtLeastGroupBox, QStringLiteral("$"), 8, 20, 25, 17);
  ByAtLeastDollarsRadioButton->setChecked(true);
  ByAtLeastDollarsEdit = Edit(ByAtLeastGroupBox, "0.01", 35, 16);
  ByAtLeastPercentRadioButton = Radio(ByAtLeastGroupBox, kCoveredCaption + "%", 80, 20, 65, 17);
  ByAtLeastPercentEdit = Edit(ByAtLeastGroupBox, "0.1", 98, 16);
}

void TBacktallyConfigWindow::BuildEntryTimeGroup() {
  EntryTimeGroupBox = Group(this, "Entry Time", 184, 8, 225, 97);
  EntryTimeStartLabel = PlaceLabel(EntryTimeGroupBox, "Start", 18, 28);
  EntryTimeStartEdit = Place(new QLineEdit(QStringLiteral("30"), EntryTimeGroupBox), 48, 24, 33, 21);
  EntryTimeAfterOpenLabel = PlaceLabel(EntryTimeGroupBox, "minutes after the open.", 88, 28);
  EntryTimeEndLabel = PlaceLabel(EntryTimeGroupBox, "End", 21, 60);
  EntryTimeEndEdit = Place(new QLineEdit(QStringLiteral("0"), EntryTimeGroupBox), 48, 56, 33, 21);
  EntryTimeBeforeCloseLabel = PlaceLabel(EntryTimeGroupBox, "minutes before the close.", 88, 60);
}

void TBacktallyConfigWindow::BuildExitTimeGroup() {
  ExitTimeGroupBox = Group(this, "Exit Time", 8, 136, 169, 97);
  ExitTimeMinutesAfterRadioButton =
      Radio(ExitTimeGroupBox, kCoveredCaption + "minutes after entry", 16, 24, 145, 17);
  ExitTimeMinutesAfterRadioButton->setChecked(true);
  ExitTimeMinutesAfterEdit = Edit(ExitTimeGroupBox, "30", 32, 24);
  ExitTimeAtTheCloseRadioButton =
      Radio(ExitTimeGroupBox, QStringLiteral("At the close"), 16, 48, 81, 17);
  ExitTimeAtTheOpenRadioButton =
      Radio(ExitTimeGroupBox, QStringLiteral("At next open"), 16, 72, 81, 17);
}

void TBacktallyConfigWindow::BuildOtherExitGroup() {
  QGroupBox* box = OtherExitConditionGroupBox =
      Group(this, "Other Exit Condition", 184, 112, 225, 121);
  ExitCondPercentRadioButton = Radio(box, kCoveredCaption + "% trailing stop", 16, 24, 129, 17);
  ExitCondPercentEdit = Edit(box, "0.5", 32, 24);
  ExitCondBarsRadioButton = Radio(box, kCoveredCaption + "bars trailing stop", 16, 48, 137, 17);
  ExitCondBarsEdit = Edit(box, "0.5", 32, 48);
  ExitCondAnotherAlertRadioButton = Radio(box, QStringLiteral("Another alert"), 16, 72, 85, 17);
  ExitCondAnotherAlertRadioButton->setEnabled(false);
  ExitCondConfigureButton =
      Place(new QPushButton(QStringLiteral("Configure"), box), 104, 69, 59, 23);
  ExitCondConfigureButton->setAutoDefault(false);
  connect(ExitCondConfigureButton, &QPushButton::clicked, this,
          [this] { ExitCondConfigureButtonClick(); });
  ExitCondNoneRadioButton = Radio(box, QStringLiteral("None"), 16, 96, 57, 17);
  ExitCondNoneRadioButton->setChecked(true);
}

void TBacktallyConfigWindow::BuildButtons() {
  OkayButton = Place(new QPushButton(QStringLiteral("OK"), this), 8, 240, 75, 25);
  OkayButton->setDefault(true);
  connect(OkayButton, &QPushButton::clicked, this, &QDialog::accept);
  CancelButton = Place(new QPushButton(QStringLiteral("Cancel"), this), 88, 240, 75, 25);
  CancelButton->setAutoDefault(false);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TBacktallyConfigWindow::SetTabOrder() {
  const QWidget* chain[] = {
      PriceMovesUpRadioButton, PriceMovesDownRadioButton, ByAtLeastDollarsRadioButton,
      ByAtLeastPercentRadioButton, ByAtLeastDollarsEdit, ByAtLeastPercentEdit,
      EntryTimeStartEdit, EntryTimeEndEdit, ExitTimeMinutesAfterRadioButton,
      ExitTimeAtTheCloseRadioButton, ExitTimeAtTheOpenRadioButton, ExitTimeMinutesAfterEdit,
      ExitCondPercentRadioButton, ExitCondBarsRadioButton, ExitCondAnotherAlertRadioButton,
      ExitCondNoneRadioButton, ExitCondPercentEdit, ExitCondBarsEdit, ExitCondConfigureButton,
      OkayButton, CancelButton};
  for (size_t i = 1; i < std::size(chain); ++i)
    setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));
}

void TBacktallyConfigWindow::showEvent(QShowEvent* event) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

int TBacktallyConfigWindow::PriceMovesItemIndex() const {
  return PriceMovesDownRadioButton->isChecked() ? 1 : 0;
}

void TBacktallyConfigWindow::ExitCondition(bool up, std::string& condition,
                                           std::string& type) const {
  const auto trailingStop = [&](const char* whenUp, const char* whenDown,
                                const QLineEdit* edit) {
    const std::string code = up ? whenUp : whenDown;
    condition = "form=1&Sh_" + code + "=on&Q" + code + "=" + UrlEncode(Text(edit));
    type = "auto";
  };
  if (ExitCondPercentRadioButton->isChecked()) {
    trailingStop("TSPD", "TSPU", ExitCondPercentEdit);
  } else if (ExitCondBarsRadioButton->isChecked()) {
    trailingStop("TSVD", "TSVU", ExitCondBarsEdit);
  } else if (ExitCondAnotherAlertRadioButton->isChecked() && !exitAlertConfig_.empty()) {
    condition = exitAlertConfig_;
    type = "manual";
  } else {
    condition.clear();
    type = "none";
  }
}

TMessageToServer TBacktallyConfigWindow::GetRequest(const std::string& config,
                                                    const std::string& windowId) const {
  const bool up = PriceMovesItemIndex() == 0;
  std::string exitCondition, exitType;
  ExitCondition(up, exitCondition, exitType);
  const bool percent = ByAtLeastPercentRadioButton->isChecked();
  const char* timeoutType = ExitTimeMinutesAfterRadioButton->isChecked() ? "minutes"
                            : ExitTimeAtTheCloseRadioButton->isChecked() ? "close"
                                                                         : "open";
  return MakeMessageToServer({
      "command", "backtally_new_request",
      "entry_condition", config,
      "success_direction", up ? "+" : "-",
      "success_type", percent ? "%" : "$",
      "success_min_move", Text(percent ? ByAtLeastPercentEdit : ByAtLeastDollarsEdit),
      "timeout_type", timeoutType,
      "timeout_minutes", Text(ExitTimeMinutesAfterEdit),
      "exit_condition_type", exitType,
      "exit_condition", exitCondition,
      "entry_time_start", Text(EntryTimeStartEdit),
      "entry_time_end", Text(EntryTimeEndEdit),
      "window_id", windowId,
  });
}

void TBacktallyConfigWindow::ExitCondConfigureButtonClick() {
  QPointer<TBacktallyConfigWindow> self(this);
  QPointer<TConfigureAlertsForm> form(GetConfigureAlertsForm());
  if (!form) return;
  form->SetConfig(exitAlertConfig_);
  const bool accepted = ExecAccepted(*form);
  if (!self || !form || !accepted) return;
  exitAlertConfig_ = form->GetConfigString();
  ExitCondAnotherAlertRadioButton->setEnabled(true);
  ExitCondAnotherAlertRadioButton->setChecked(true);
}
