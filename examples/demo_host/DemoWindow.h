#pragma once
// The demo host's main window: two alert windows side by side and a status window in the
// status bar, all three created by the library inside native child widgets of this
// window. Alerts are counted through the each-alert callback; a host item in every alert
// window's popup menu reports itself in the status bar.
#include <array>
#include <string>
#include <QMainWindow>
#include <QRect>

#include "AlertsLibrary.h"

class QLabel;

struct TDemoSettings {
  std::string Server;  // host, optionally ":" and a port
  std::string User;
  std::string Password;
};

// A native child widget that holds one library window and keeps it filling the widget.
class TLibraryWindowSlot : public QWidget {
public:
  TLibraryWindowSlot(TAlertsLibrary& library, QWidget* parent);
  // The parent handle to create the library window with.
  VQ_HWND ParentHandle();
  void Attach(VQ_HWND window);
  // Releases the library window; the slot then stays empty.
  void Release();
  VQ_HWND Window() const { return window_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void FitWindow();

  TAlertsLibrary& library_;
  VQ_HWND window_ = 0;
};

class TDemoWindow : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int kAlertWindows = 2;
  static constexpr int kCustomMenuId = 7;

  explicit TDemoWindow(TAlertsLibrary& library);
  ~TDemoWindow() override;

  // Creates the library's windows, installs the callbacks, points the library at the
  // server and logs in. False when the library made no window.
  bool Start(const TDemoSettings& settings);
  // Releases every library window and empties the callbacks; call before unloading.
  void ReleaseWindows();

  int TotalAlerts() const;
  int AlertsIn(int alertWindow) const { return alertCounts_.at(alertWindow); }
  // Where an alert window lies in this window's coordinates (and so in a grab of it).
  QRect AlertWindowRect(int alertWindow) const;

signals:
  // After the each-alert callback returned, with the alerts counted so far.
  void AlertCounted(int total);

private:
  static void EachAlertCallback();
  static void CustomMenuCallback();
  void OnEachAlert();
  void OnCustomMenu();
  int AlertWindowIndex(VQ_HWND window) const;

  static TDemoWindow* callbackTarget_;

  TAlertsLibrary& library_;
  std::array<TLibraryWindowSlot*, kAlertWindows> alertSlots_{};
  TLibraryWindowSlot* statusSlot_ = nullptr;
  QLabel* alertLabel_ = nullptr;
  std::array<int, kAlertWindows> alertCounts_{};
};
