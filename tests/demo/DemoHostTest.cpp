// The demo host as a user runs it: a separate program that loads the library, logs in to
// the simulated server and, with --screenshot, renders its window once alerts arrived.
#include <gtest/gtest.h>

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>

#include "AlertService.h"
#include "SimServer.h"
#include "TestSupport.h"

namespace {

struct THostRun {
  int ExitCode = -1;
  QString Output;
  QString Errors;
};

// Runs the demo host with `arguments` while this process's event loop serves the
// simulated server.
THostRun RunDemoHost(const QStringList& arguments) {
  QProcess process;
  process.start(VQ_DEMO_HOST_PATH, arguments);
  EXPECT_TRUE(process.waitForStarted(10000));
  const bool ended =
      test_support::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 90000);
  if (!ended) {
    process.kill();
    process.waitForFinished(5000);
  }
  EXPECT_TRUE(ended) << "the demo host did not end";
  THostRun run;
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.Errors = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

struct TReportedWindow {
  QRect Rect;
  int Alerts = 0;
};

// The "alert window I: X Y WIDTH HEIGHT ALERTS" lines of a screenshot run, by I.
std::map<int, TReportedWindow> ReportedWindows(const QString& output) {
  static const QRegularExpression line(
      R"(^alert window (\d+): (-?\d+) (-?\d+) (\d+) (\d+) (\d+)$)",
      QRegularExpression::MultilineOption);
  std::map<int, TReportedWindow> windows;
  for (auto match = line.globalMatch(output); match.hasNext();) {
    const auto m = match.next();
    windows[m.captured(1).toInt()] = {
        QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
              m.captured(5).toInt()),
        m.captured(6).toInt()};
  }
  return windows;
}

// Pixels of row `y` of `area` that differ from the pixel above.
int ChangesFromRowAbove(const QImage& image, const QRect& area, int y) {
  int changes = 0;
  for (int x = area.left(); x <= area.right(); ++x)
    if (image.pixel(x, y) != image.pixel(x, y - 1)) ++changes;
  return changes;
}

// Lines of text in `area`, found as runs of pixel rows that each differ from the row
// above. Fills, cell edges and vertical lines repeat from row to row and so do not count;
// a horizontal line makes a run of two rows only, shorter than any text. A gap of a row
// or two inside a line of text (straight stems) does not end its run.
int TextBands(const QImage& image, const QRect& area) {
  constexpr int kMinChanges = 4;
  constexpr int kGapInsideLine = 2;
  constexpr int kMinTextHeight = 5;
  const QRect inside = area.intersected(image.rect().adjusted(0, 1, 0, 0));
  int bands = 0;
  int runStart = -1;
  int lastChanged = -100;
  auto closeRun = [&] {
    if (runStart >= 0 && lastChanged - runStart + 1 >= kMinTextHeight) ++bands;
    runStart = -1;
  };
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    if (ChangesFromRowAbove(image, inside, y) < kMinChanges) continue;
    if (y - lastChanged > kGapInsideLine + 1) {
      closeRun();
      runStart = y;
    }
    lastChanged = y;
  }
  closeRun();
  return bands;
}

class DemoHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Listen());
    TAlertServiceOptions options;
    options.AlertsPerSecond = 20;
    service_ = InstallAlertService(server_, std::move(options));
    ASSERT_TRUE(folder_.isValid());
  }

  QString ServerAddress() const { return QString("127.0.0.1:%1").arg(server_.Port()); }
  QString File(const char* name) const { return folder_.filePath(name); }

  TSimServer server_;
  std::unique_ptr<TAlertService> service_;
  QTemporaryDir folder_;
};

// The screenshot shows both alert windows with a header and rows of alerts; the second
// window shows the textured formatting set with icon and chart columns.
TEST_F(DemoHostTest, ScreenshotShowsAlertRowsInBothWindows) {
  const QString file = File("demo.png");
  const THostRun run = RunDemoHost(
      {"--server", ServerAddress(), "--screenshot", file, "--alerts", "10", "--timeout", "60"});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
  EXPECT_TRUE(run.Output.contains("screenshot " + file + ": ")) << run.Output.toStdString();

  QImage image(file);
  ASSERT_FALSE(image.isNull());
  image = image.convertToFormat(QImage::Format_RGB32);
  const auto windows = ReportedWindows(run.Output);
  ASSERT_EQ(windows.size(), 2u) << run.Output.toStdString();
  int alerts = 0;
  for (const auto& [index, window] : windows) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(image.rect().contains(window.Rect));
    alerts += window.Alerts;
    if (window.Alerts < 2) continue;
    // The header, a line for each alert as far as they fit, and the panel's description line.
    // The second window's textured rows and 20-pixel charts touch from row to row, so there
    // its alert rows run together into one band at the least.
    const int bands = TextBands(image, window.Rect);
    EXPECT_GE(bands, index == 1 ? 3 : 2);
    EXPECT_LE(bands, window.Alerts + 2);
  }
  EXPECT_GE(alerts, 10);
  EXPECT_FALSE(server_.Connections().empty());
}

// A run that cannot do its work says why, exits non-zero and writes no screenshot.
TEST_F(DemoHostTest, FailedRunsExitNonZeroWithoutScreenshot) {
  const QString silentServer = QString("127.0.0.1:%1").arg(test_support::FreeTcpPort());
  struct TCase {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    const char* Error;
  };
  const TCase cases[] = {
      {"library missing", {"--library", "/nonexistent/libvelqor_alerts.so"}, 3, "cannot load"},
      {"no server", {"--server", silentServer, "--timeout", "2"}, 1, "no alert arrived"},
      {"bad alert count", {"--alerts", "0"}, 2, "whole numbers"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = File("failed.png");
    const THostRun run = RunDemoHost(c.Arguments + QStringList{"--screenshot", file});
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_TRUE(run.Errors.contains(c.Error)) << run.Errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
  }
}

// The band count that the screenshot test relies on: text lines count, lines and fills
// that run through every row do not.
TEST(TextBandsTest, CountsTextLinesOnly) {
  struct TCase {
    const char* Name;
    int TextLines;
    bool GridLines;
  };
  const TCase cases[] = {{"empty", 0, false}, {"grid only", 0, true},
                         {"text", 3, false}, {"text in a grid", 4, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Rows as a grid lays them out: the text's height and some padding.
    const int rowHeight = painter.fontMetrics().height() + 8;
    if (c.GridLines) {
      for (int y = 0; y < 200; y += rowHeight) painter.drawLine(0, y, 299, y);
      for (int x = 0; x < 300; x += 60) painter.drawLine(x, 0, x, 199);
    }
    for (int i = 0; i < c.TextLines; ++i)
      painter.drawText(QRect(4, rowHeight * i, 290, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       "AAPL  12:34:56  New high");
    painter.end();
    EXPECT_EQ(TextBands(image, image.rect()), c.TextLines);
  }
}

}  // namespace
