#include "server_connection/MiscDebugWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/WakeMeSoon.h"

namespace {

constexpr int kFlushIntervalMs = 250;

// The library's shared window; it has no owner, and QPointer notices if Qt frees it. Not
// a unique_ptr: FreeSharedDebugWindow frees it at unload, never a destructor at exit.
QPointer<TMiscDebugWindow>& SharedWindowSlot() {
  static QPointer<TMiscDebugWindow> window;
  return window;
}

// The cast also fails for a plain QCoreApplication, under which a QWidget cannot be created.
bool CanCreateWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

TMiscDebugWindow::TMiscDebugWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Velqor Debug Window"));
  // Closing the debug window must never end the host's event loop, and a shown debug
  // window must not keep the host's last window from ending it.
  setAttribute(Qt::WA_QuitOnClose, false);
  move(192, 114);
  resize(1142, 656);

  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Qt removes the oldest blocks itself once the memo passes this limit, which is why
  // FlushPendingText has to work out beforehand whether lines will go.
  memo_->setMaximumBlockCount(kMaxLines);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(memo_);

  flushTimer_ = new QTimer(this);
  flushTimer_->setInterval(kFlushIntervalMs);
  connect(flushTimer_, &QTimer::timeout, this, &TMiscDebugWindow::FlushPendingText);
}

void TMiscDebugWindow::AddText(const std::string& text) {
  // Only the first text of a burst starts the timer. Restarting it for each text would put off the
  // flush for as long as text kept coming.
  if (!flushPending_) {
    flushPending_ = true;
    flushTimer_->start();
  }
  size_t start = 0;
  // "a\r\nb" queues "a" and "b"; a trailing "\r\n" queues an empty last line, and an empty text
  // queues one empty line.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    QueueLine(text.substr(start, end - start));
  QueueLine(text.substr(start));
  show();
}

void TMiscDebugWindow::QueueLine(std::string line) {
  // The size is read before the assignment, so the note gives the original length: a line of 5000
  // characters becomes its first 4096 and "... (5000 characters)".
  if (line.size() > kMaxLineLength)
    line = line.substr(0, kMaxLineLength) + "... (" + std::to_string(line.size()) + " characters)";
  pendingLines_.push_back(std::move(line));
  if (pendingLines_.size() > static_cast<size_t>(kMaxLines)) {
    pendingLines_.pop_front();
    linesDropped_ = true;
  }
}

std::string TMiscDebugWindow::PendingText() const {
  std::string text;
  for (size_t i = 0; i < pendingLines_.size(); ++i) text += (i > 0 ? "\r\n" : "") + pendingLines_[i];
  return text;
}

QStringList TMiscDebugWindow::Lines() const {
  QStringList lines;
  const QTextDocument* document = memo_->document();
  if (document->isEmpty()) return lines;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

void TMiscDebugWindow::FlushPendingText() {
  flushPending_ = false;
  flushTimer_->stop();
  // An empty document still has one block, so blockCount alone would count a line too many.
  const int lineCount = memo_->document()->isEmpty() ? 0 : memo_->document()->blockCount();
  // With 1990 lines in the memo and 20 waiting, 2010 exceeds 2000 and the memo is about to drop
  // ten.
  if (lineCount + static_cast<int>(pendingLines_.size()) > kMaxLines) linesDropped_ = true;
  if (linesDropped_ && !droppedLinesReported_) {
    droppedLinesReported_ = true;
    // Queued last, the notice is among the newest lines and survives the trimming that it
    // announces.
    QueueLine("The debug window keeps the newest " + std::to_string(kMaxLines) + " lines; older lines are dropped.");
  }
  QStringList lines;
  for (const std::string& line : pendingLines_) lines << Latin1(line);
  pendingLines_.clear();
  memo_->appendPlainText(lines.join(QLatin1Char('\n')));
}

// The close is accepted, never refused: Qt gives up quitting the application when a shown
// window refuses. Accepting only hides the window (it is not deleted on close), and it
// comes back minimised at the next report.
void TMiscDebugWindow::closeEvent(QCloseEvent* event) {
  setWindowState(windowState() | Qt::WindowMinimized);
  event->accept();
}

void DebugOutputTo(TMiscDebugWindow*& window, const std::string& text, QWidget* owner) {
  // Widgets need a QApplication; without one (the library not started) the text is dropped.
  if (!window && !CanCreateWidgets()) return;
  if (!window) window = new TMiscDebugWindow(owner);
  window->AddText(text);
}

void DebugOutput(const std::string& text) {
  TMiscDebugWindow* window = SharedWindowSlot().data();
  DebugOutputTo(window, text, nullptr);
  // DebugOutputTo may have created the window through the local pointer, so the slot has to take
  // it back.
  SharedWindowSlot() = window;
}

void ReportException(const std::exception& e, const std::string& location) {
  try {
    DebugOutput("Class=" + ExceptionClassName(e) + ", Message=" + ExceptionMessage(e) + ", Location=" + location);
  } catch (...) {
    // Reporting never raises.
  }
}

TMiscDebugWindow* SharedDebugWindow() { return SharedWindowSlot().data(); }

namespace {

// Pending and PendingKeys grow and empty together; a key left behind without its report would
// suppress equal reports from then on.
struct TLaterReports {
  std::unique_ptr<TWakeMeSoon> WakeUp;
  std::vector<std::pair<std::exception_ptr, std::string>> Pending;
  std::vector<std::string> PendingKeys;
};

TLaterReports& LaterReports() {
  static TLaterReports reports;
  return reports;
}

// A plain line waits with a null error and its text as the location.
std::string ReportKey(const std::exception_ptr& error, const std::string& location) {
  // The key is the location, then class and message on lines of their own. An exception not
  // derived from std::exception adds nothing, so two of them from one location count as equal.
  std::string key = location;
  if (!error) return key;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    key += "\n" + ExceptionClassName(e) + "\n" + ExceptionMessage(e);
  } catch (...) {
  }
  return key;
}

void DeliverLaterReports() {
  TLaterReports& reports = LaterReports();
  // The list is moved out first: a report made during delivery then goes to a fresh list for a
  // later turn instead of changing the vector being walked. With the keys cleared, an equal report
  // is accepted again.
  auto pending = std::move(reports.Pending);
  reports.Pending.clear();
  reports.PendingKeys.clear();
  for (const auto& [error, location] : pending) {
    try {
      // Rethrowing a null exception_ptr is undefined, so plain lines must leave here.
      if (!error) {
        DebugOutput(location);
        continue;
      }
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      ReportException(e, location);
    } catch (...) {
    }
  }
}

}  // namespace

void DebugOutputLater(const std::string& text) { ReportExceptionLater(nullptr, text); }

void ReportExceptionLater(std::exception_ptr error, const std::string& location) {
  try {
    TLaterReports& reports = LaterReports();
    std::string key = ReportKey(error, location);
    if (std::find(reports.PendingKeys.begin(), reports.PendingKeys.end(), key) != reports.PendingKeys.end())
      return;
    // Without an application there is no event loop to deliver the report. Leaving before the key
    // is stored keeps a later equal report from being taken for a duplicate.
    if (!QCoreApplication::instance()) return;
    reports.PendingKeys.push_back(std::move(key));
    reports.Pending.emplace_back(error, location);
    if (!reports.WakeUp) {
      reports.WakeUp = std::make_unique<TWakeMeSoon>();
      reports.WakeUp->OnWakeUp = DeliverLaterReports;
    }
    reports.WakeUp->RequestWakeUp();
  } catch (...) {
  }
}

// The wake-up goes first, so that no delivery can reopen the window. Deleting the window clears
// the QPointer, and deleting null does nothing, so a second call is harmless.
void FreeSharedDebugWindow() {
  TLaterReports& reports = LaterReports();
  reports.WakeUp.reset();
  reports.Pending.clear();
  reports.PendingKeys.clear();
  delete SharedWindowSlot().data();
}
