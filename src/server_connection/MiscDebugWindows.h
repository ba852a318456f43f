#pragma once
// The debug window, which collects diagnostic lines and shows itself at every report,
// and the exception reporter that writes to the library's shared one.
#include <deque>
#include <exception>
#include <string>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QTimer;

class TMiscDebugWindow : public QWidget {
  Q_OBJECT
public:
  // The memo keeps the newest kMaxLines lines (the first time older ones go, a line says
  // so), and a line longer than kMaxLineLength keeps its start and its length.
  static constexpr int kMaxLines = 2000;
  static constexpr size_t kMaxLineLength = 4096;

  explicit TMiscDebugWindow(QWidget* owner = nullptr);

  // Queues Text for the memo (added 250 ms after the first text of a burst) and shows the window.
  void AddText(const std::string& text);
  // The memo's lines, for tests and the host.
  QStringList Lines() const;
  // Text queued since the last tick, not yet in the memo.
  std::string PendingText() const;

protected:
  void closeEvent(QCloseEvent* event) override;  // minimise and hide, never free, never refuse

private:
  void FlushPendingText();
  void QueueLine(std::string line);

  QPlainTextEdit* memo_;
  QTimer* flushTimer_;
  bool flushPending_ = false;
  bool linesDropped_ = false;
  bool droppedLinesReported_ = false;
  // At most kMaxLines, each already cut to kMaxLineLength.
  std::deque<std::string> pendingLines_;
};

// Creates the window (owned by `owner`) when `window` is null, then adds the text.
void DebugOutputTo(TMiscDebugWindow*& window, const std::string& text, QWidget* owner);
// Writes a line to the shared debug window.
void DebugOutput(const std::string& text);
// Writes "Class=" + class + ", Message=" + message + ", Location=" + location. Never raises.
void ReportException(const std::exception& e, const std::string& location);
// Reports a caught exception on a later turn of the event loop, for code that must not
// open the debug window where it runs (painting). Equal reports made before that turn
// are given once. Never raises.
void ReportExceptionLater(std::exception_ptr error, const std::string& location);
// DebugOutput on a later turn of the event loop, on the same terms.
void DebugOutputLater(const std::string& text);
// The shared debug window; null until the first report.
TMiscDebugWindow* SharedDebugWindow();
// Frees the shared window and drops reports still waiting (library unload).
void FreeSharedDebugWindow();
