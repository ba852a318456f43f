/*
 * Provides the default file choice and error report of a grid as two replaceable functions, each
 * running a Qt dialog modally. The owner may be destroyed inside such a dialog's event loop, so
 * both watch their dialog through a QPointer.
 */
#include "alert_windows/ContentsSaver.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include "alert_windows/GridCommands.h"

TContentsSaver::TContentsSaver(QWidget* owner) : QObject(owner), owner_(owner) {
  // Both defaults capture this object, so copies of them must not outlive it.
  ChooseFile = [this](std::string& path) { return ExecSaveDialog(path); };
  ShowError = [this](const std::string& message) { ShowErrorBox(message); };
}

// Defined here, where QFileDialog is a complete type, as its unique_ptr requires.
TContentsSaver::~TContentsSaver() = default;

QFileDialog& TContentsSaver::SaveDialog() {
  if (!saveDialog_) {
    saveDialog_ = std::make_unique<QFileDialog>(owner_);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setDefaultSuffix(QStringLiteral("csv"));
    saveDialog_->setNameFilters({QStringLiteral("Excel files (*.csv)"), QStringLiteral("All files (*)")});
    saveDialog_->selectNameFilter(QStringLiteral("Excel files (*.csv)"));
  }
  return *saveDialog_;
}

bool TContentsSaver::ExecSaveDialog(std::string& path) {
  QPointer<QFileDialog> dialog = &SaveDialog();
  // The pointer is tested again after the loop, before the dialog is read.
  if (!ExecAccepted(*dialog) || !dialog || dialog->selectedFiles().isEmpty()) return false;
  path = QFile::encodeName(dialog->selectedFiles().first()).toStdString();
  return true;
}

// On the heap: the grid, and with it the box, may be freed inside the box's event loop.
void TContentsSaver::ShowErrorBox(const std::string& message) {
  QPointer<QMessageBox> box = new QMessageBox(
      QMessageBox::Warning, QStringLiteral("Error saving file."),
      QString::fromLocal8Bit(message.data(), static_cast<qsizetype>(message.size())), QMessageBox::Ok, owner_);
  box->setTextFormat(Qt::PlainText);
  box->exec();
  // Null when the owner has already deleted the box.
  delete box.data();
}
