#include "alert_windows/ShareSettings.h"

#include <limits>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TShareSettingsDlg::TShareSettingsDlg(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Collaboration"));
  setFixedSize(313, 145);
  BorderFrame = new QFrame(this);
  BorderFrame->setGeometry(8, 8, 297, 97);
  BorderFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  ExplanationLabel = new QLabel(this);
  ExplanationLabel->setGeometry(24, 24, 265, 39);
  ExplanationLabel->setTextFormat(Qt::PlainText);
  ExplanationLabel->setWordWrap(true);
  ExplanationLabel->setText(QStringLiteral("Send the following value to another user and that user will see the same alert "
                                 "settings as you.  Or enter another user's information here."));
  SettingsEdit = new QLineEdit(this);
  SettingsEdit->setGeometry(16, 72, 281, 21);
  // A line edit cuts its text at 32767 characters by default: a long configuration would
  // come back shortened when the dialog is accepted unchanged.
  SettingsEdit->setMaxLength(std::numeric_limits<int>::max());
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setGeometry(79, 116, 75, 25);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setGeometry(159, 116, 75, 25);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  setTabOrder(SettingsEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);
  SettingsEdit->setFocus();
}
