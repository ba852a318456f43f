#pragma once
// The collaboration dialog: one line of text, the viewing location followed by a window's
// alert configuration, for the user to pass on or to replace by another user's. The
// dialog only holds the text; the grid fills it and reads it back (Collaborate).
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class TShareSettingsDlg : public QDialog {
public:
  explicit TShareSettingsDlg(QWidget* owner = nullptr);

  QFrame* BorderFrame;
  QLabel* ExplanationLabel;    // plain text, word-wrapped
  QLineEdit* SettingsEdit;  // no length limit below that of a configuration string
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};
