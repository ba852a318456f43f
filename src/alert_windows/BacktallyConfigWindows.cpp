/*
 * Builds a dialog of four group boxes and turns the state of its controls into one server request.
 * The constructor creates the groups and buttons first, then arranges them and chains the tab
 * order, since both steps need the finished widgets. Pressing OK copies nothing: GetRequest reads
 * the controls when it is called, with the help of PriceMovesItemIndex and ExitCondition. The one
 * choice kept outside the controls is exitAlertConfig_, which ExitCondConfigureButtonClick stores
 * from the shared configuration dialog and ExitCondition sends on.
 */
#include "alert_windows/BacktallyConfigWindows.h"

#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/DialogSizing.h"
#include "alert_windows/GridCommands.h"
#include "platform/TextConversions.h"
#include "platform/UrlEncode.h"

namespace {

QLabel* Caption(QWidget* parent, const char* text) {
  auto* label = new QLabel(Latin1(text), parent);
  // Without this, QLabel guesses from the content whether a text is markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* text) {
  auto* edit = new QLineEdit(Latin1(text), parent);
  // Room for five characters in the edit's current font plus 10 pixels, but at least 33. Longer
  // input is still accepted and scrolls. The font is measured once, here, so it has to be final by
  // now.
  const int digits = edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00")) + 10;
  edit->setFixedWidth(std::max(33, digits));
  return edit;
}

QGroupBox* Group(QWidget* parent, const char* caption) { return new QGroupBox(Latin1(caption), parent); }

// A radio button, the edit it chooses and the caption that reads on after the edit.
QRadioButton* RadioWithEdit(QGridLayout& grid, int row, QLineEdit* edit, const char* caption) {
  // The radio button gets the edit's parent because Qt makes radio buttons with the same parent
  // exclusive. The edit must therefore already sit in the group box whose choices it belongs to.
  auto* radio = new QRadioButton(edit->parentWidget());
  grid.addWidget(radio, row, 0);
  grid.addWidget(edit, row, 1);
  grid.addWidget(Caption(edit->parentWidget(), caption), row, 2);
  return radio;
}

QRadioButton* Radio(QGridLayout& grid, int row, QWidget* parent, const char* caption) {
  auto* radio = new QRadioButton(Latin1(caption), parent);
  // Spans all three columns, so a long caption does not widen the narrow radio button column of
  // the RadioWithEdit rows.
  grid.addWidget(radio, row, 0, 1, 3);
  return radio;
}

std::string Text(const QLineEdit* edit) { return Bytes(edit->text()); }

}  // namespace

TBacktallyConfigWindow::TBacktallyConfigWindow(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Configure Backtally"));
  QFont dialogFont = font();
  dialogFont.setPointSize(8);
  // Set before the groups are built: their widgets inherit the font, and Edit measures its width
  // with it.
  setFont(dialogFont);
  BuildSuccessGroup();
  BuildEntryTimeGroup();
  BuildExitTimeGroup();
  BuildOtherExitGroup();
  BuildButtons();
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->addWidget(SuccessGroupBox, 0, 0);
  grid->addWidget(EntryTimeGroupBox, 0, 1);
  grid->addWidget(ExitTimeGroupBox, 1, 0);
  grid->addWidget(OtherExitConditionGroupBox, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(OkayButton);
  buttons->addWidget(CancelButton);
  buttons->addStretch();
  grid->addLayout(buttons, 2, 0, 1, 2);
  StartAtLeast(*this, QSize(417, 273));
  SetTabOrder();
}

// Direction and amount are two independent choices, so each pair of radio buttons has a group box
// of its own. Under one parent, choosing "$" would uncheck "Up".
void TBacktallyConfigWindow::BuildSuccessGroup() {
  SuccessGroupBox = Group(this, "Success");
  PriceMovesRadioGroup = Group(SuccessGroupBox, "Price moves");
  PriceMovesUpRadioButton = new QRadioButton(QStringLiteral("Up"), PriceMovesRadioGroup);
  PriceMovesDownRadioButton = new QRadioButton(QStringLiteral("Down"), PriceMovesRadioGroup);
  PriceMovesUpRadioButton->setChecked(true);
  auto* moves = new QHBoxLayout(PriceMovesRadioGroup);
  moves->addWidget(PriceMovesUpRadioButton);
  moves->addWidget(PriceMovesDownRadioButton);
  ByAtLeastGroupBox = Group(SuccessGroupBox, "by at least");
  ByAtLeastDollarsRadioButton = new QRadioButton(QStringLiteral("$"), ByAtLeastGroupBox);
  // Dollars is the initial choice. Both edits stay usable whichever is checked, and GetRequest
  // sends only the checked one's text.
  ByAtLeastDollarsRadioButton->setChecked(true);
  ByAtLeastDollarsEdit = Edit(ByAtLeastGroupBox, "0.01");
  ByAtLeastPercentRadioButton = new QRadioButton(ByAtLeastGroupBox);
  ByAtLeastPercentEdit = Edit(ByAtLeastGroupBox, "0.1");
  auto* amount = new QHBoxLayout(ByAtLeastGroupBox);
  amount->addWidget(ByAtLeastDollarsRadioButton);
  amount->addWidget(ByAtLeastDollarsEdit);
  amount->addWidget(ByAtLeastPercentRadioButton);
  amount->addWidget(ByAtLeastPercentEdit);
  amount->addWidget(Caption(ByAtLeastGroupBox, "%"));
  amount->addStretch();
  auto* column = new QVBoxLayout(SuccessGroupBox);
  column->addWidget(PriceMovesRadioGroup);
  column->addWidget(ByAtLeastGroupBox);
}

// The span is given by distances from the two ends of the trading day: the initial 30 and 0 mean
// from half an hour after the open until the close itself.
void TBacktallyConfigWindow::BuildEntryTimeGroup() {
  EntryTimeGroupBox = Group(this, "Entry Time");
  EntryTimeStartLabel = Caption(EntryTimeGroupBox, "Start");
  EntryTimeStartEdit = Edit(EntryTimeGroupBox, "30");
  EntryTimeAfterOpenLabel = Caption(EntryTimeGroupBox, "minutes after the open.");
  EntryTimeEndLabel = Caption(EntryTimeGroupBox, "End");
  EntryTimeEndEdit = Edit(EntryTimeGroupBox, "0");
  EntryTimeBeforeCloseLabel = Caption(EntryTimeGroupBox, "minutes before the close.");
  auto* grid = new QGridLayout(EntryTimeGroupBox);
  grid->addWidget(EntryTimeStartLabel, 0, 0, Qt::AlignRight);
  grid->addWidget(EntryTimeStartEdit, 0, 1);
  grid->addWidget(EntryTimeAfterOpenLabel, 0, 2);
  grid->addWidget(EntryTimeEndLabel, 1, 0, Qt::AlignRight);
  grid->addWidget(EntryTimeEndEdit, 1, 1);
  grid->addWidget(EntryTimeBeforeCloseLabel, 1, 2);
}

void TBacktallyConfigWindow::BuildExitTimeGroup() {
  ExitTimeGroupBox = Group(this, "Exit Time");
  auto* grid = new QGridLayout(ExitTimeGroupBox);
  // The edit is created before its radio button, which takes its parent from it.
  ExitTimeMinutesAfterEdit = Edit(ExitTimeGroupBox, "30");
  ExitTimeMinutesAfterRadioButton = RadioWithEdit(*grid, 0, ExitTimeMinutesAfterEdit, "minutes after entry");
  ExitTimeMinutesAfterRadioButton->setChecked(true);
  ExitTimeAtTheCloseRadioButton = Radio(*grid, 1, ExitTimeGroupBox, "At the close");
  // GetRequest has no test for this button: it reports "open" when neither of the other two is
  // checked.
  ExitTimeAtTheOpenRadioButton = Radio(*grid, 2, ExitTimeGroupBox, "At next open");
}

void TBacktallyConfigWindow::BuildOtherExitGroup() {
  QGroupBox* box = OtherExitConditionGroupBox = Group(this, "Other Exit Condition");
  auto* grid = new QGridLayout(box);
  ExitCondPercentEdit = Edit(box, "0.5");
  ExitCondPercentRadioButton = RadioWithEdit(*grid, 0, ExitCondPercentEdit, "% trailing stop");
  ExitCondBarsEdit = Edit(box, "0.5");
  ExitCondBarsRadioButton = RadioWithEdit(*grid, 1, ExitCondBarsEdit, "bars trailing stop");
  ExitCondAnotherAlertRadioButton = new QRadioButton(QStringLiteral("Another alert"), box);
  // There is no alert configuration to use yet; ExitCondConfigureButtonClick enables the choice
  // once one was accepted.
  ExitCondAnotherAlertRadioButton->setEnabled(false);
  ExitCondConfigureButton = new QPushButton(QStringLiteral("Configure"), box);
  // Push buttons in a QDialog are auto-default, so Enter could press this one in place of OK.
  ExitCondConfigureButton->setAutoDefault(false);
  // The button row is a nested layout, but the radio button's parent is still the group box, so it
  // stays exclusive with the other exit conditions.
  auto* another = new QHBoxLayout;
  another->addWidget(ExitCondAnotherAlertRadioButton);
  another->addWidget(ExitCondConfigureButton);
  another->addStretch();
  grid->addLayout(another, 2, 0, 1, 3);
  connect(ExitCondConfigureButton, &QPushButton::clicked, this,
          [this] { ExitCondConfigureButtonClick(); });
  ExitCondNoneRadioButton = Radio(*grid, 3, box, "None");
  // With this checked, a request carries the type "none" and an empty condition until the user
  // picks another exit.
  ExitCondNoneRadioButton->setChecked(true);
}

void TBacktallyConfigWindow::BuildButtons() {
  OkayButton = new QPushButton(QStringLiteral("OK"), this);
  OkayButton->setDefault(true);
  connect(OkayButton, &QPushButton::clicked, this, &QDialog::accept);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setAutoDefault(false);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Needed because the widgets were not created in this order. Within a group the radio buttons come
// before the edits, although on screen each edit stands beside its button. A new control has to be
// added to the chain at its place.
void TBacktallyConfigWindow::SetTabOrder() {
  const QWidget* chain[] = {
      PriceMovesUpRadioButton, PriceMovesDownRadioButton, ByAtLeastDollarsRadioButton,
      ByAtLeastPercentRadioButton, ByAtLeastDollarsEdit, ByAtLeastPercentEdit,
      EntryTimeStartEdit, EntryTimeEndEdit, ExitTimeMinutesAfterRadioButton,
      ExitTimeAtTheCloseRadioButton, ExitTimeAtTheOpenRadioButton, ExitTimeMinutesAfterEdit,
      ExitCondPercentRadioButton, ExitCondBarsRadioButton, ExitCondAnotherAlertRadioButton,
      ExitCondNoneRadioButton, ExitCondPercentEdit, ExitCondBarsEdit, ExitCondConfigureButton,
      OkayButton, CancelButton};
  // Each call links one neighbouring pair, so the pairs have to be set from first to last. The
  // const_cast is needed because the array holds const pointers while QWidget::setTabOrder takes
  // mutable ones.
  for (size_t i = 1; i < std::size(chain); ++i)
    setTabOrder(const_cast<QWidget*>(chain[i - 1]), const_cast<QWidget*>(chain[i]));
}

void TBacktallyConfigWindow::showEvent(QShowEvent* event) {
  // The dialog is kept between runs, so it returns to the middle of the primary screen's usable
  // area when shown again, even if the user had moved it. Without a screen the position is left
  // alone.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

int TBacktallyConfigWindow::PriceMovesItemIndex() const {
  return PriceMovesDownRadioButton->isChecked() ? 1 : 0;
}

// Fills both outputs in each branch, so nothing the caller passed in survives. up is the direction
// that counts as success.
void TBacktallyConfigWindow::ExitCondition(bool up, std::string& condition,
                                           std::string& type) const {
  const auto trailingStop = [&](const char* whenUp, const char* whenDown,
                                const QLineEdit* edit) {
    const std::string code = up ? whenUp : whenDown;
    // Builds a small alert configuration as a query string. With "Up", the percent stop and 0.5 it
    // is "form=1&Sh_TSPD=on&QTSPD=" followed by the encoded 0.5. Encoding keeps a typed "&" or "="
    // from being read as part of the query.
    condition = "form=1&Sh_" + code + "=on&Q" + code + "=" + UrlEncode(Text(edit));
    type = "auto";
  };
  if (ExitCondPercentRadioButton->isChecked()) {
    // The code ending in D serves a success direction of up, the one ending in U down: the stop
    // watches for a move against the hoped-for direction.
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
  // Names and values alternate in the list, so an entry must be added or removed together with its
  // partner.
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
  // The configuration dialog runs its own event loop, in which this window or the form may be
  // deleted. Both are held by guarded pointers and tested again afterwards.
  QPointer<TBacktallyConfigWindow> self(this);
  QPointer<TConfigureAlertsForm> form(GetConfigureAlertsForm());
  // The form is shared, so it must not be filled with this configuration while it is already open
  // for something else.
  if (!form || RefuseWhileOpen(*form)) return;
  // Starts from the condition stored last time, so a second Configure continues the earlier edit.
  form->SetConfig(exitAlertConfig_);
  const bool accepted = ExecAccepted(*form);
  // No member may be touched before this test. Cancelling also leaves here, with the old condition
  // and the checked button as they were.
  if (!self || !form || !accepted) return;
  exitAlertConfig_ = form->GetConfigString();
  ExitCondAnotherAlertRadioButton->setEnabled(true);
  // Checking it unchecks the other exit conditions in the group, so the configuration just
  // accepted takes effect without a further click.
  ExitCondAnotherAlertRadioButton->setChecked(true);
}
