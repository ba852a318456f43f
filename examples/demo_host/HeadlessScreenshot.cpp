/*
 * Decides when the demo window is ready to be captured, then writes the picture and ends the event
 * loop with an exit code. New alerts and a repeating timer both lead to CheckReady, while a
 * single-shot timer sets the upper limit. Whichever path ends the run first sets finished_, which
 * turns the others away.
 */
#include "HeadlessScreenshot.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <cstdio>

#include "DemoWindow.h"

THeadlessScreenshot::THeadlessScreenshot(TDemoWindow& window, TScreenshotSettings settings)
    : window_(window), settings_(std::move(settings)) {
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, &THeadlessScreenshot::OnTimeout);
  // Alerts may all have come before the minimum wait is over.
  recheck_.setInterval(100);
  connect(&recheck_, &QTimer::timeout, this, &THeadlessScreenshot::CheckReady);
  // The signal is emitted from the event loop, so the capture never runs inside the library's
  // callback.
  connect(&window_, &TDemoWindow::AlertCounted, this, &THeadlessScreenshot::CheckReady);
}

// The clock starts before the timers because CheckReady reads it.
void THeadlessScreenshot::Start() {
  sinceStart_.start();
  timeout_.start(settings_.TimeoutMs);
  recheck_.start();
}

// With 10 alerts wanted and a minimum of 5000 ms, a tenth alert at 2 s returns at the second test;
// the first check after 5 s finishes, even if no more alerts come.
void THeadlessScreenshot::CheckReady() {
  if (finished_ || window_.TotalAlerts() < settings_.Alerts) return;
  if (sinceStart_.elapsed() < settings_.MinimumWaitMs) return;
  Finish();
}

// A single alert is enough for a picture at the time-out, and that run still exits with 0 if the
// file is written.
void THeadlessScreenshot::OnTimeout() {
  if (finished_) return;
  if (window_.TotalAlerts() > 0) {
    std::fprintf(stderr, "velqor-demo-host: only %d of %d alerts came; taking the screenshot\n",
                 window_.TotalAlerts(), settings_.Alerts);
    Finish();
    return;
  }
  // exit() only asks the loop to stop, so a recheck tick may still be delivered; the flag makes it
  // harmless.
  finished_ = true;
  std::fprintf(stderr, "velqor-demo-host: no alert arrived within %d ms\n", settings_.TimeoutMs);
  QCoreApplication::exit(1);
}

void THeadlessScreenshot::Finish() {
  finished_ = true;
  timeout_.stop();
  recheck_.stop();
  // grab() renders the widgets themselves and not the screen, so no visible display is needed.
  const QImage image = window_.grab().toImage();
  const QByteArray file = QFile::encodeName(settings_.File);
  if (!image.save(settings_.File, "PNG")) {
    std::fprintf(stderr, "velqor-demo-host: cannot write %s\n", file.constData());
    QCoreApplication::exit(2);
    return;
  }
  std::printf("screenshot %s: %d alerts\n", file.constData(), window_.TotalAlerts());
  for (int i = 0; i < TDemoWindow::kAlertWindows; ++i) {
    const QRect rect = window_.AlertWindowRect(i);
    std::printf("alert window %d: %d %d %d %d %d\n", i + 1, rect.x(), rect.y(), rect.width(),
                rect.height(), window_.AlertsIn(i));
  }
  std::fflush(stdout);
  QCoreApplication::exit(0);
}
