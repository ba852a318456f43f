// Bytes as a window configuration string applied to a shown alert grid, up to megabytes
// (hundreds of thousands of entries): the grid must take it in linear time (a quadratic
// relayout runs past the fuzzer's time-out), paint, and write a layout that reads back to
// itself.
#include <QImage>
#include <cstdint>
#include <string>

#include "WidgetFuzzing.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"

namespace {

// The written text without the panel's two heights, which the panel snaps.
std::string Layout(const TAlertGrid& grid) {
  const std::string text = grid.WindowConfig();
  return text.substr(0, text.rfind(',', text.rfind(',') - 1));
}

TAlertPanel* gPanel = nullptr;
TAlertGrid* gGrid = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  StartFuzzApplication(argc, argv);
  StartQuietConnection();
  gPanel = new TAlertPanel;
  gPanel->resize(600, 300);
  gGrid = new TAlertGrid(gPanel);
  gPanel->show();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  gGrid->SetWindowConfig(text);
  if (gGrid->ColCount() < 1 || gGrid->RowCount() < 1 || gGrid->ColumnTypes().empty()) __builtin_trap();
  QImage image(gGrid->size(), QImage::Format_RGB32);
  gGrid->render(&image);
  const std::string written = Layout(*gGrid);
  gGrid->SetWindowConfig(gGrid->WindowConfig());
  if (Layout(*gGrid) != written) __builtin_trap();
  QCoreApplication::sendPostedEvents();
  return 0;
}
