// The collaboration dialog's form: its texts, its buttons' results and its edit.
#include <string>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "alert_windows/ShareSettings.h"

namespace {

TEST(ShareSettingsDlg, Form) {
  TShareSettingsDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Collaboration"));
  EXPECT_GE(dialog.width(), 313);
  EXPECT_GE(dialog.height(), 145);
  EXPECT_EQ(dialog.ExplanationLabel->textFormat(), Qt::PlainText);
  EXPECT_TRUE(dialog.ExplanationLabel->wordWrap());
  EXPECT_TRUE(dialog.ExplanationLabel->text().startsWith(QStringLiteral("Send the following value")));
  EXPECT_TRUE(dialog.OKBtn->isDefault());
  EXPECT_EQ(dialog.CancelBtn->text(), QStringLiteral("Cancel"));
}

TEST(ShareSettingsDlg, ButtonsCloseWithTheirResults) {
  for (bool ok : {true, false}) {
    TShareSettingsDlg dialog;
    dialog.show();
    (ok ? dialog.OKBtn : dialog.CancelBtn)->click();
    EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
  }
}

// Every Latin-1 byte and a text far past a line edit's default limit come back as set.
TEST(ShareSettingsDlg, EditKeepsLongAndEightBitText) {
  TShareSettingsDlg dialog;
  std::string text = "http://example/View.php?";
  for (int c = 32; c < 256; ++c) text += static_cast<char>(c);
  text += std::string(50000, 'z');
  dialog.SettingsEdit->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  EXPECT_EQ(dialog.SettingsEdit->text().toLatin1().toStdString(), text);
}

}  // namespace
