/*
 * Hosts the library's windows inside Qt widgets and turns its argument-free callbacks into counts
 * and status texts. Start registers static functions that forward to the one current TDemoWindow,
 * which then asks the library which window and alert the call is about. That window handle is
 * matched against the slots to find the counter. ReleaseWindows undoes Start and has to run while
 * the library is still loaded, because the slots call into it.
 */
#include "DemoWindow.h"

#include <iterator>

#include <QLabel>
#include <QMetaObject>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>

namespace {

constexpr int kStatusWindowWidth = 134;
constexpr int kStatusWindowHeight = 25;
constexpr const char* kCustomMenuCaption = "Show in Status Bar";
// The windows' layouts. The first: the default columns and "Dark" set, Symbol and Relative
// Volume wide enough for their captions. The second: the "Paper" set (textured rows) with
// icon and chart columns: Time 76, Icon 40, Symbol 60, Description 290, Weekly Chart 53,
// Daily Chart 66.
constexpr const char* kLayouts[] = {"B,8,7,51,2,76,1,40,9,45,3,52,4,176,8,33,6,115,0,2",
                                    "B,6,2,76,1,40,3,60,4,290,10,53,11,66,0,3"};

// Null becomes an empty string, so a getter's result can be passed in unchecked.
QString Latin1(const char* text) { return QString::fromLatin1(text ? text : ""); }

}  // namespace

// The callbacks carry no context, so the receiving window is kept here. ReleaseWindows also reads
// it to see whether this window has anything to undo.
TDemoWindow* TDemoWindow::callbackTarget_ = nullptr;

TLibraryWindowSlot::TLibraryWindowSlot(TAlertsLibrary& library, QWidget* parent)
    : QWidget(parent), library_(library) {}

// winId() makes Qt create the native window if there is none yet, so the handle is usable before
// the widget is shown.
VQ_HWND TLibraryWindowSlot::ParentHandle() { return static_cast<VQ_HWND>(winId()); }

// Fits at once, since the slot may already have its final size and get no further resize event.
void TLibraryWindowSlot::Attach(VQ_HWND window) {
  window_ = window;
  FitWindow();
}

// The handle is cleared before the call, so a resize or a lookup during the release no longer
// finds the window, and a second Release does nothing.
void TLibraryWindowSlot::Release() {
  if (!window_) return;
  const VQ_HWND window = window_;
  window_ = 0;
  library_.ReleaseWindow(window);
}

void TLibraryWindowSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitWindow();
}

// The position is relative to the slot, hence 0, 0. Resizes that come before Attach or after
// Release are ignored.
void TLibraryWindowSlot::FitWindow() {
  if (window_) library_.SetWindowPosition(window_, 0, 0, width(), height());
}

// Builds the layout with empty slots; library windows appear only in Start. Qt's parent-child
// ownership deletes the widgets, so the raw pointers need no delete.
TDemoWindow::TDemoWindow(TAlertsLibrary& library) : library_(library) {
  setWindowTitle("Velqor alerts demo");
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  for (TLibraryWindowSlot*& slot : alertSlots_) {
    slot = new TLibraryWindowSlot(library_, splitter);
    slot->setMinimumSize(200, 150);
    splitter->addWidget(slot);
  }
  setCentralWidget(splitter);

  alertLabel_ = new QLabel(this);
  // Alert texts come from outside, and plain text keeps a "<" in a description from being taken as
  // markup.
  alertLabel_->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(alertLabel_, 1);
  statusSlot_ = new TLibraryWindowSlot(library_, this);
  statusSlot_->setFixedSize(kStatusWindowWidth, kStatusWindowHeight);
  statusBar()->addPermanentWidget(statusSlot_);
  resize(1240, 560);
}

// Runs before the base class deletes the child widgets, so the library windows are released while
// their native parents still exist.
TDemoWindow::~TDemoWindow() { ReleaseWindows(); }

// Callbacks and windows are in place before the login, so the first alert already finds its slot.
// After a false return, the callbacks and the windows made so far stay until ReleaseWindows or the
// destructor runs.
bool TDemoWindow::Start(const TDemoSettings& settings) {
  callbackTarget_ = this;
  library_.SetEachAlertCallback(&TDemoWindow::EachAlertCallback);
  library_.SetCustomMenuCallback(&TDemoWindow::CustomMenuCallback);
  for (size_t i = 0; i < alertSlots_.size(); ++i) {
    TLibraryWindowSlot* slot = alertSlots_[i];
    const VQ_HWND window = library_.CreateAlertWindow(slot->ParentHandle());
    if (!window) return false;
    slot->Attach(window);
    library_.SetWindowConfig(window, kLayouts[i % std::size(kLayouts)]);
    library_.AddCustomMenuItem(window, kCustomMenuCaption, kCustomMenuId);
  }
  const VQ_HWND status = library_.CreateStatusWindow(statusSlot_->ParentHandle());
  if (!status) return false;
  statusSlot_->Attach(status);

  library_.SetTcpIpServerAddress(settings.Server.c_str());
  library_.SetUsernameAndPassword(settings.User.c_str(), settings.Password.c_str());
  alertLabel_->setText("Waiting for alerts from " + QString::fromLatin1(settings.Server.c_str()));
  return true;
}

// Callbacks go first, so releasing the windows cannot call back into this object. Without a Start,
// or on a second call, the target is not this window and nothing happens.
void TDemoWindow::ReleaseWindows() {
  if (callbackTarget_ != this) return;
  library_.SetEachAlertCallback(nullptr);
  library_.SetCustomMenuCallback(nullptr);
  callbackTarget_ = nullptr;
  for (TLibraryWindowSlot* slot : alertSlots_) slot->Release();
  statusSlot_->Release();
}

int TDemoWindow::TotalAlerts() const {
  int total = 0;
  for (int count : alertCounts_) total += count;
  return total;
}

// mapTo adds up the offsets of the widgets between slot and window. An index out of range throws,
// through at().
QRect TDemoWindow::AlertWindowRect(int alertWindow) const {
  const QWidget* slot = alertSlots_.at(alertWindow);
  return QRect(slot->mapTo(this, QPoint(0, 0)), slot->size());
}

void TDemoWindow::EachAlertCallback() {
  if (callbackTarget_) callbackTarget_->OnEachAlert();
}

void TDemoWindow::CustomMenuCallback() {
  if (callbackTarget_) callbackTarget_->OnCustomMenu();
}

// Released slots hold handle 0, so a zero window must be turned away or it would match the first
// empty one.
int TDemoWindow::AlertWindowIndex(VQ_HWND window) const {
  for (int i = 0; i < kAlertWindows; ++i)
    if (window && alertSlots_[i]->Window() == window) return i;
  return -1;
}

// The getters describe the alert being delivered, so they are read here and not in the queued
// part. That part takes its total when it runs: three alerts in one burst can emit 3 three times.
void TDemoWindow::OnEachAlert() {
  const int index = AlertWindowIndex(library_.GetCallbackWindow());
  if (index < 0) return;
  ++alertCounts_[index];
  // Symbol and description go into one arg() call, which fills both places in a single pass; a
  // "%3" inside a symbol stays as text.
  alertLabel_->setText(QString("%1 alerts. Latest: %2 %3")
                           .arg(TotalAlerts())
                           .arg(Latin1(library_.GetCallbackAlertSymbol()),
                                Latin1(library_.GetCallbackAlertDescription())));
  // Listeners run once the library has finished handling the alert.
  QMetaObject::invokeMethod(
      this, [this] { emit AlertCounted(TotalAlerts()); }, Qt::QueuedConnection);
}

void TDemoWindow::OnCustomMenu() {
  // Index 1 is shown as "alert window 2"; a handle that fits no slot gives -1, which must not
  // reach alertCounts_.
  const int index = AlertWindowIndex(library_.GetCallbackWindow());
  const QString window = index < 0 ? QString("an unknown window")
                                   : QString("alert window %1").arg(index + 1);
  statusBar()->showMessage(QString("\"%1\" (id %2) chosen in %3, which holds %4 alerts")
                               .arg(Latin1(library_.GetCallbackMenuCaption()))
                               .arg(library_.GetCallbackMenuId())
                               .arg(window)
                               .arg(index < 0 ? 0 : alertCounts_[index]),
                           5000);
}
