#pragma once
// The --screenshot run: waits until enough alerts have reached the each-alert callback
// (and at least a minimum time has passed), renders the demo window into a PNG file and
// ends the event loop. It prints, one line each:
//   screenshot FILE: N alerts
//   alert window I: X Y WIDTH HEIGHT ALERTS     (the window's place in the image)
// When no alert came before the time-out it writes no file and exits with 1; a file that
// cannot be written exits with 2.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class TDemoWindow;

struct TScreenshotSettings {
  QString File;
  int Alerts = 10;          // total alerts to wait for
  int MinimumWaitMs = 0;    // the earliest moment of the screenshot after the start
  int TimeoutMs = 30000;    // the latest
};

class THeadlessScreenshot : public QObject {
public:
  THeadlessScreenshot(TDemoWindow& window, TScreenshotSettings settings);
  void Start();

private:
  void CheckReady();
  void OnTimeout();
  void Finish();

  TDemoWindow& window_;
  TScreenshotSettings settings_;
  QElapsedTimer sinceStart_;
  QTimer timeout_;
  QTimer recheck_;
  bool finished_ = false;
};
