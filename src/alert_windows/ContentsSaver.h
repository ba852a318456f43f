#pragma once
// The file choice and the error report of a grid's "Save Contents...".
#include <functional>
#include <memory>
#include <string>
#include <QObject>

class QFileDialog;
class QWidget;

// The file choice and the error report of one grid; both are replaceable (tests).
class TContentsSaver : public QObject {
public:
  explicit TContentsSaver(QWidget* owner);
  ~TContentsSaver() override;

  // Asks for the file to write; false when cancelled. The default shows SaveDialog().
  std::function<bool(std::string& path)> ChooseFile;
  // Reports a failed write. The default shows a warning box "Error saving file." owned
  // by the grid's window.
  std::function<void(const std::string& message)> ShowError;

  // The save dialog, created on first use and kept, so it remembers the last folder and
  // file: default suffix "csv", filters "Excel files (*.csv)" and "All files (*)".
  QFileDialog& SaveDialog();

private:
  bool ExecSaveDialog(std::string& path);
  void ShowErrorBox(const std::string& message);

  QWidget* owner_;
  std::unique_ptr<QFileDialog> saveDialog_;  // a child of the owner's window
};
