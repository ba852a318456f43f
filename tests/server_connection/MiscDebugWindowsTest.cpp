// The debug window: batched memo updates, hide on close, show at every report.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <stdexcept>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"

using test_support::WaitUntil;

// Drives the debug window through its free functions and reads the result back from two places:
// PendingText, the reports still queued, and Lines, what the memo already shows. A report goes
// into the queue at once and moves to the memo on a later tick, so a test checks the queue
// straight after reporting and waits before it checks the memo. The shared window is global state
// that outlives a test body, so the fixture frees it before and after each test; otherwise lines,
// and the notice about dropped lines, would carry over into the next one.
class DebugWindowTest : public ::testing::Test {
protected:
  void SetUp() override { FreeSharedDebugWindow(); }
  void TearDown() override { FreeSharedDebugWindow(); }
};

TEST_F(DebugWindowTest, FirstReportCreatesTheSharedWindowWithItsLayout) {
  // Holds because SetUp freed the shared window; asking for the window does not create it,
  // reporting does.
  EXPECT_EQ(SharedDebugWindow(), nullptr);
  DebugOutput("line");
  TMiscDebugWindow* window = SharedDebugWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  EXPECT_EQ(window->windowTitle(), "Velqor Debug Window");
  EXPECT_EQ(window->size(), QSize(1142, 656));
  const auto* memo = window->findChild<QPlainTextEdit*>();
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(memo->isReadOnly());
  DebugOutput("again");
  EXPECT_EQ(SharedDebugWindow(), window);
}

// Reports of one burst reach the memo together, one line each, in order, on the first
// tick after the first of them.
TEST_F(DebugWindowTest, BurstReachesTheMemoInOneStep) {
  DebugOutput("first");
  ReportException(EConvertError("bad number"), "Module, TClass.Method");
  TMiscDebugWindow* window = SharedDebugWindow();
  // No events have run since the two reports, so both still sit in the queue, joined by "\r\n"
  // with no trailing separator.
  EXPECT_TRUE(window->Lines().isEmpty());
  EXPECT_EQ(window->PendingText(),
            "first\r\nClass=EConvertError, Message=bad number, Location=Module, TClass.Method");
  ASSERT_TRUE(WaitUntil([&] { return !window->Lines().isEmpty(); }));
  EXPECT_EQ(window->Lines(),
            QStringList({"first", "Class=EConvertError, Message=bad number, Location=Module, TClass.Method"}));
  EXPECT_TRUE(window->PendingText().empty());

  DebugOutput("later");
  // Two lines from the first burst plus this one make three, so a later flush appends and does not
  // replace.
  ASSERT_TRUE(WaitUntil([&] { return window->Lines().size() == 3; }));
  EXPECT_EQ(window->Lines().last(), "later");
}

// Bytes of any value survive into the memo (Latin-1).
TEST_F(DebugWindowTest, EightBitTextRoundTrips) {
  // 0xE9 and 0xFF do not form valid UTF-8 here, so a UTF-8 conversion anywhere on the way would
  // lose them.
  DebugOutput("caf\xE9 \xFF");
  TMiscDebugWindow* window = SharedDebugWindow();
  ASSERT_TRUE(WaitUntil([&] { return !window->Lines().isEmpty(); }));
  EXPECT_EQ(window->Lines().first().toLatin1().toStdString(), "caf\xE9 \xFF");
}

TEST_F(DebugWindowTest, CloseHidesAndTheNextReportShowsItMinimised) {
  DebugOutput("before");
  TMiscDebugWindow* window = SharedDebugWindow();
  // The first line must be in the memo before the close, so that the final check shows hiding
  // keeps earlier text.
  ASSERT_TRUE(WaitUntil([&] { return !window->Lines().isEmpty(); }));
  window->close();
  EXPECT_EQ(SharedDebugWindow(), window);
  EXPECT_FALSE(window->isVisible());
  DebugOutput("after");
  // Qt counts a minimised window as visible, so this and the next check hold together.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
  ASSERT_TRUE(WaitUntil([&] { return window->Lines().size() == 2; }));
  EXPECT_EQ(window->Lines(), QStringList({"before", "after"}));
}

TEST_F(DebugWindowTest, OwnWindowIsCreatedOnceWithItsOwner) {
  QWidget owner;
  TMiscDebugWindow* window = nullptr;
  // The null pointer is filled in by the call; the second call finds it set and reuses that
  // window.
  DebugOutputTo(window, "one", &owner);
  ASSERT_NE(window, nullptr);
  // As a child of owner, the window is deleted by Qt when owner leaves scope, so the test does not
  // free it.
  EXPECT_EQ(window->parent(), &owner);
  EXPECT_TRUE(window->isWindow());
  TMiscDebugWindow* first = window;
  DebugOutputTo(window, "two", &owner);
  EXPECT_EQ(window, first);
  EXPECT_EQ(window->PendingText(), "one\r\ntwo");
  EXPECT_EQ(SharedDebugWindow(), nullptr);
}

// A flood of reports: the memo keeps the newest lines and says once that older ones
// went; a long line keeps its start and its length.
TEST_F(DebugWindowTest, MemoKeepsTheNewestLinesEachBounded) {
  constexpr int kFlood = TMiscDebugWindow::kMaxLines + 500;
  const std::string notice = "The debug window keeps the newest " + std::to_string(TMiscDebugWindow::kMaxLines) +
                             " lines; older lines are dropped.";
  std::string burst;
  // The separator goes before every number but the first, so the text has exactly kFlood lines and
  // no empty one at the end.
  for (int i = 0; i < kFlood; ++i) burst += (i > 0 ? "\r\n" : "") + std::to_string(i);
  DebugOutput(burst);
  TMiscDebugWindow* window = SharedDebugWindow();
  ASSERT_TRUE(WaitUntil([&] { return !window->Lines().isEmpty(); }));
  EXPECT_EQ(window->Lines().size(), TMiscDebugWindow::kMaxLines);
  // The notice counts towards the limit: it takes the last place, leaving kMaxLines - 1 for
  // numbers.
  EXPECT_EQ(window->Lines().last().toStdString(), notice);

  DebugOutput(std::string(TMiscDebugWindow::kMaxLineLength + 10, 'w'));
  // The memo already has lines, so an emptied queue is the sign that this report has arrived.
  ASSERT_TRUE(WaitUntil([&] { return window->PendingText().empty(); }));
  EXPECT_EQ(window->Lines().last().toStdString(),
            std::string(TMiscDebugWindow::kMaxLineLength, 'w') + "... (" +
                std::to_string(TMiscDebugWindow::kMaxLineLength + 10) + " characters)");

  DebugOutput(burst);
  ASSERT_TRUE(WaitUntil([&] { return window->PendingText().empty(); }));
  const QStringList lines = window->Lines();
  EXPECT_EQ(lines.size(), TMiscDebugWindow::kMaxLines);
  // With 500 lines too many, numbers 0 to 499 are dropped and the memo starts at 500. The notice
  // is not added again, so the last line is a number.
  EXPECT_EQ(lines.first(), QString::number(kFlood - TMiscDebugWindow::kMaxLines));
  EXPECT_EQ(lines.last(), QString::number(kFlood - 1));
}

// Reports flooding in within one burst, before the flush tick: the queue holds only the
// newest kMaxLines of them, and the memo then says once that older lines went.
TEST_F(DebugWindowTest, OneBurstQueuesOnlyTheNewestLines) {
  constexpr int kMax = TMiscDebugWindow::kMaxLines;
  constexpr int kFlood = 3 * kMax;
  const QString notice = QString::fromStdString("The debug window keeps the newest " + std::to_string(kMax) +
                                                " lines; older lines are dropped.");
  for (int i = 0; i < kFlood; ++i) DebugOutput(std::to_string(i));
  TMiscDebugWindow* window = SharedDebugWindow();
  // Read before any wait, while the reports are still queued. Of 3 * kMax numbers the first 2 *
  // kMax are gone, so the queue starts at 2 * kMax.
  const QStringList pending = QString::fromStdString(window->PendingText()).split("\r\n");
  ASSERT_EQ(pending.size(), kMax);
  EXPECT_EQ(pending.first(), QString::number(kFlood - kMax));
  EXPECT_EQ(pending.last(), QString::number(kFlood - 1));

  ASSERT_TRUE(WaitUntil([&] { return window->PendingText().empty(); }));
  QStringList lines = window->Lines();
  ASSERT_EQ(lines.size(), kMax);
  EXPECT_EQ(lines.count(notice), 1);
  EXPECT_EQ(lines.last(), notice);
  // The notice sits at index kMax - 1, right behind the newest number.
  EXPECT_EQ(lines[kMax - 2], QString::number(kFlood - 1));

  // A second full queue pushes out all the memo held, the earlier notice included, so a count of
  // zero below means no new one was written.
  for (int i = 0; i < kFlood; ++i) DebugOutput("again " + std::to_string(i));
  EXPECT_EQ(QString::fromStdString(window->PendingText()).split("\r\n").size(), kMax);
  ASSERT_TRUE(WaitUntil([&] { return window->PendingText().empty(); }));
  lines = window->Lines();
  EXPECT_EQ(lines.count(notice), 0);  // said once only
  EXPECT_EQ(lines.last(), QString::fromStdString("again " + std::to_string(kFlood - 1)));
}
