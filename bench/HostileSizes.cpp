// What the host's loop pays for outside texts of hostile sizes, each against its plain
// reference in the same run:
// - repainting an alert grid whose newest alert carries a description of N bytes without a
//   blank (and a symbol as long), against the same grid with ordinary alerts;
// - a window configuration string of N entries applied to a grid, against only splitting
//   the same text into its tokens;
// - a menu path of N bytes clicked over a grid with 10 000 host items, against only
//   splitting the same path into its captions.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <QApplication>
#include <QImage>
#include <QTimer>

#include "BenchMain.h"
#include "QuietConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/CommaText.h"
#include "alert_windows/MiscDefaults.h"

namespace {

const QSize kGridSize(660, 480);
constexpr int kCustomItems = 10000;

TAlertRecords MakeAlerts(int count) {
  TAlertRecords alerts(count);
  for (int i = 0; i < count; ++i) {
    TAlertRecord& alert = alerts[i];
    alert.Symbol = "S" + std::to_string(i);
    alert.AlertType = "NHP";
    alert.Description = "New high " + alert.Symbol + " running up";
    alert.Time = 45000.5 + i / 86400.0;
    alert.TimeStamp = 1;
    alert.Num = i + 1;
  }
  return alerts;
}

// An alert grid in its panel, shown, holding 50 ordinary alerts.
struct GridView {
  GridView() {
    panel.resize(kGridSize);
    grid = new TAlertGrid(&panel);
    grid->AlertsArrived(MakeAlerts(50), false);
    panel.show();
    QApplication::processEvents();
  }
  TAlertPanel panel;
  TAlertGrid* grid = nullptr;
};

void RenderLoop(benchmark::State& state, TAlertGrid& grid) {
  QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    grid.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

// range(0): the length of the newest alert's description and symbol; 0 for none.
void BM_RepaintLongFields(benchmark::State& state) {
  GridView view;
  if (const size_t length = static_cast<size_t>(state.range(0))) {
    TAlertRecord alert = MakeAlerts(1)[0];
    alert.Description.assign(length, 'W');
    alert.Symbol.assign(length, 'S');
    view.grid->AlertsArrived({alert}, false);
  }
  RenderLoop(state, *view.grid);
}

// "C,n" and n entries of Description columns 3 to 52 pixels wide, agdDown, set 2.
std::string ManyEntries(int n) {
  std::string text = "C," + std::to_string(n);
  for (int i = 0; i < n; ++i) text += ",4," + std::to_string(3 + i % 50);
  return text + ",0,2";
}

void BM_SetWindowConfig(benchmark::State& state) {
  GridView view;
  const std::string text = ManyEntries(static_cast<int>(state.range(0)));
  const std::string small = ManyEntries(2);
  for (auto _ : state) {
    view.grid->SetWindowConfig(text);
    state.PauseTiming();
    view.grid->SetWindowConfig(small);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SplitWindowConfig(benchmark::State& state) {
  const std::string text = ManyEntries(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(SplitCommaText(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A path of `length` bytes: one caption that no item has, without blanks.
std::string LongPath(size_t length) { return std::string(length, 'x'); }

void BM_SimulateMenuClick(benchmark::State& state) {
  GridView view;
  for (int i = 0; i < kCustomItems; ++i) view.grid->AddCustomMenuItem("Host item " + std::to_string(i), i, true);
  const std::string path = LongPath(static_cast<size_t>(state.range(0)));
  for (auto _ : state) view.grid->SimulateMenuClick(path);
}

void BM_SplitMenuPath(benchmark::State& state) {
  const std::string path = LongPath(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(SplitCommaText(path));
}

BENCHMARK(BM_RepaintLongFields)->Arg(0)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWindowConfig)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitWindowConfig)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateMenuClick)->Arg(1 << 10)->Arg(4 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitMenuPath)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto setUp = [] {
    StartMiscDefaults();
    test_support::NewQuietConnection()->SetServerAddress("127.0.0.1:9");
  };
  return RunBenchmarks(argc, argv, setUp, [] { FreeAllAlertsConnection(); });
}
