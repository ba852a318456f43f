/*
 * Plays the program that embeds the library: it opens the windows, books each alert the library
 * reports and disturbs its own windows from inside the alert callback. An alert enters through a
 * static thunk, which finds the open host in current_; EachAlert books it in the ledger under its
 * window's name, tells OnAlert and then runs the armed fault, if there is one. windows_ ties
 * handles to names and must change in step with the windows made and released. The status window
 * is read from outside, by its pixels and tooltips.
 */
#include "ResilienceHost.h"

#include <QImage>
#include <QPixmap>

namespace {

// Window layouts: columns when alerts are rows (down, up), row heights when they are
// columns (right). Each shows the alert icons, so that a new alert type is downloaded
// whichever layouts the windows have; the last paints with the formatting set that has
// textures.
constexpr const char* kLayouts[] = {
    "C,6,1,20,2,60,3,50,4,200,5,50,7,40,0,0,0,0",
    "C,4,1,20,3,60,4,240,6,50,1,2,0,0",
    "C,5,1,20,2,20,3,20,4,40,8,20,3,3,0,0",
};
// Must match the number of entries in kLayouts: layout indexes are taken modulo this count.
constexpr int kLayoutCount = 3;

// Alert configurations: each selects other pieces; `variant` changes one of them.
std::string DataConfig(int style, int variant, const std::string& name) {
  static const char* const kPieces[] = {
      "O=1fffffffffffffffffffffff0_3d_0",
      "Sh_UPT=ON&Sh_DNT=ON&QUPT=2",
      "Sh_HIB=ON&Sh_LOB=ON&X_NYSE=ON",
  };
  return std::string(kPieces[style % 3]) + "&MinPrice=" + std::to_string(variant) + "&WN=" + name;
}

// The thresholds leave gaps, so an unclear pixel is no light: (255, 200, 0) is yellow, (0, 170, 0)
// green, (200, 40, 40) red, and grey (128, 128, 128) none.
EStatusLight Classify(QRgb pixel) {
  const int red = qRed(pixel), green = qGreen(pixel), blue = qBlue(pixel);
  if (red > 160 && green > 160 && blue < 100) return EStatusLight::Yellow;
  if (green > 120 && red < 100) return EStatusLight::Green;
  if (red > 160 && green < 100) return EStatusLight::Red;
  return EStatusLight::None;
}

}  // namespace

const char* HostFaultName(EHostFault fault) {
  switch (fault) {
    case EHostFault::ReleaseAndRecreate: return "release_and_recreate";
    case EHostFault::ChangeDataConfig: return "change_data_config";
    case EHostFault::ChangeWindowConfig: return "change_window_config";
  }
  return "unknown";
}

TResilienceHost* TResilienceHost::current_ = nullptr;

TResilienceHost::TResilienceHost(const TLibraryExports& api, TAlertLedger& ledger) : api_(api), ledger_(ledger) {}

TResilienceHost::~TResilienceHost() { Close(); }

bool TResilienceHost::Open(int alertWindows) {
  // Set before the callback is registered, because the thunk drops alerts while there is no
  // current host. It also lets Close() clean up after an Open() that failed halfway.
  current_ = this;
  api_.SetEachAlertCallback(&TResilienceHost::EachAlertThunk);
  parent_ = std::make_unique<QWidget>();
  parent_->resize(1000, 700);
  parent_->show();
  for (int i = 0; i < alertWindows; ++i)
    if (!MakeAlertWindow(i)) return false;
  status_ = api_.CreateStatusWindow(static_cast<VQ_HWND>(parent_->winId()));
  if (status_ == 0) return false;
  api_.SetWindowPosition(status_, 0, 660, 200, 30);
  return true;
}

void TResilienceHost::Close() {
  // A second call, or one on a host never opened, does nothing. The callback goes first, so that
  // releasing windows books no more alerts.
  if (current_ != this) return;
  api_.SetEachAlertCallback(nullptr);
  for (const auto& [handle, window] : windows_) api_.ReleaseWindow(handle);
  windows_.clear();
  if (status_) api_.ReleaseWindow(status_);
  status_ = 0;
  parent_.reset();
  current_ = nullptr;
}

bool TResilienceHost::MakeAlertWindow(int style) {
  const VQ_HWND handle = api_.CreateAlertWindow(static_cast<VQ_HWND>(parent_->winId()));
  if (handle == 0) return false;
  THostWindow window;
  // Numbers are not reused, so the ledger can tell a recreated window from the released one.
  window.Name = "RW" + std::to_string(++madeWindows_);
  window.Layout = style % kLayoutCount;
  window.Variant = style;
  api_.SetWindowConfig(handle, kLayouts[window.Layout]);
  api_.SetDataConfig(handle, DataConfig(style, window.Variant, window.Name).c_str());
  api_.SetWindowPosition(handle, 330 * (style % 3), 0, 320, 640);
  ledger_.WindowOpened(window.Name);
  windows_[handle] = window;
  return true;
}

void TResilienceHost::EachAlertThunk() {
  if (current_) current_->EachAlert();
}

void TResilienceHost::EachAlert() {
  const VQ_HWND handle = api_.GetCallbackWindow();
  const auto found = windows_.find(handle);
  if (found == windows_.end()) ++unknownWindowCallbacks_;
  // Copied, since the fault below may erase the map entry. An unknown window is booked under an
  // empty name.
  const std::string name = found == windows_.end() ? std::string() : found->second.Name;
  ledger_.Delivered(TAlertLedger::ReadTag(api_.GetCallbackAlertDescription()), name);
  if (OnAlert) OnAlert();
  if (hasArmed_ && found != windows_.end()) RunFault(handle);
}

void TResilienceHost::RunFault(VQ_HWND handle) {
  // Disarmed first, so that a callback arriving while the fault runs cannot run it again.
  hasArmed_ = false;
  THostWindow& window = windows_.at(handle);
  switch (armed_) {
    case EHostFault::ReleaseAndRecreate: {
      // Read before the erase, which ends `window`. A window of variant 2 is replaced by one of
      // style 3: layout 0 and MinPrice=3.
      const int style = window.Variant + 1;
      ledger_.WindowReleased(window.Name);
      windows_.erase(handle);
      api_.ReleaseWindow(handle);
      MakeAlertWindow(style);
      break;
    }
    case EHostFault::ChangeDataConfig:
      // The variant also picks the piece: from 1 to 2 both the piece and MinPrice change, while
      // the name stays.
      ++window.Variant;
      api_.SetDataConfig(handle, DataConfig(window.Variant, window.Variant, window.Name).c_str());
      break;
    case EHostFault::ChangeWindowConfig:
      window.Layout = (window.Layout + 1) % kLayoutCount;
      api_.SetWindowConfig(handle, kLayouts[window.Layout]);
      break;
  }
  if (OnHostFault) OnHostFault(armed_);
}

QWidget* TResilienceHost::StatusWidget() const {
  return status_ ? QWidget::find(static_cast<WId>(status_)) : nullptr;
}

EStatusLight TResilienceHost::StatusLight() const {
  QWidget* status = StatusWidget();
  if (!status) return EStatusLight::None;
  for (QWidget* child : status->findChildren<QWidget*>()) {
    // The light is taken to be a visible square child of at most 32 pixels; its centre pixel
    // decides.
    if (!child->isVisible() || child->width() != child->height() || child->width() > 32) continue;
    const QImage image = child->grab().toImage();
    const EStatusLight light = Classify(image.pixel(image.width() / 2, image.height() / 2));
    if (light != EStatusLight::None) return light;
  }
  return EStatusLight::None;
}

std::string TResilienceHost::StatusHint() const {
  QWidget* status = StatusWidget();
  if (!status) return {};
  for (QWidget* widget : status->findChildren<QWidget*>())
    if (!widget->toolTip().isEmpty()) return widget->toolTip().toLatin1().toStdString();
  return status->toolTip().toLatin1().toStdString();
}
