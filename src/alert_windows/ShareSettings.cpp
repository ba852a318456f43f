/*
 * Builds a modest dialog around one editable line: an explanation and the edit field inside a
 * frame, with OK and Cancel below. The buttons only accept or reject, and the text stays in
 * SettingsEdit, so whoever opens the dialog fills it beforehand and reads it after acceptance.
 * Nothing here checks what was entered.
 */
#include "alert_windows/ShareSettings.h"

#include <limits>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "alert_windows/DialogSizing.h"

TShareSettingsDlg::TShareSettingsDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Collaboration"));
  BorderFrame = new QFrame(this);
  BorderFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  ExplanationLabel = new QLabel(BorderFrame);
  // Fixes the format, so Qt does not try to detect rich text in the label.
  ExplanationLabel->setTextFormat(Qt::PlainText);
  ExplanationLabel->setWordWrap(true);
  ExplanationLabel->setText(QStringLiteral("Send the following value to another user and that user will see the same alert "
                                 "settings as you.  Or enter another user's information here."));
  SettingsEdit = new QLineEdit(BorderFrame);
  // A line edit cuts its text at 32767 characters by default: a long configuration would
  // come back shortened when the dialog is accepted unchanged.
  SettingsEdit->setMaxLength(std::numeric_limits<int>::max());
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  auto* inside = new QVBoxLayout(BorderFrame);
  inside->setContentsMargins(8, 8, 8, 8);
  inside->addWidget(ExplanationLabel);
  inside->addWidget(SettingsEdit);
  // Made without a parent; addLayout below hands it to the outer layout, which then owns it.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addStretch();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 4);
  // The stretch gives extra height to the frame, so the button row keeps its own.
  outer->addWidget(BorderFrame, 1);
  outer->addLayout(buttons);
  StartAtLeast(*this, QSize(313, 145));

  setTabOrder(SettingsEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  SettingsEdit->setFocus();
}
