// Repainting a full alert grid (eight columns, rendered into an image) against Qt's
// QTableView with its default delegate showing the same texts in cells of the same sizes;
// the alert grid holding 1000 alerts against holding 50; and a batch of 100 alerts added
// to a full grid (arrival, recount, repaint).
#include <benchmark/benchmark.h>

#include <memory>
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "BenchMain.h"
#include "ConnectionTestAccess.h"
#include "alert_data/AlertWindowConnection.h"
#include "alert_data/AllAlertsConnection.h"
#include "alert_data/LocalTime.h"
#include "alert_windows/AlertGrids.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/MiscDefaults.h"

namespace {

const QSize kGridSize(660, 480);

TAlertRecords MakeAlerts(int count, int first) {
  TAlertRecords alerts(count);
  for (int i = 0; i < count; ++i) {
    TAlertRecord& alert = alerts[i];
    alert.Symbol = "S" + std::to_string(first + i);
    alert.AlertType = "NHP";
    alert.Description = "New high " + alert.Symbol + " running up";
    alert.Time = 45000.5 + i / 86400.0;
    alert.TimeStamp = 1;
    alert.Num = first + i;
    alert.RelVol = 1.25;
    alert.DayRange = 0.5;
  }
  return alerts;
}

// The text the alert grid draws plainly in a cell of `kind`.
QString PlainText(const TAlertRecord& alert, TDataTypes kind) {
  switch (kind) {
    case cdSymbol:
      return QString::fromLatin1(alert.Symbol);
    case cdDescription:
      return QString::fromLatin1(alert.Description);
    case cdNum:
      return QString::number(alert.Num);
    case cdRelVol:
      return QString::number(alert.RelVol, 'f', 2);
    case cdDailyRange:
      return QString::number(alert.DayRange, 'f', 2);
    case cdTime:
      return QDateTimeFromDateTime(alert.Time).toString(QString::fromLatin1(GetPossibleTimeFormats().front()));
    default:
      return QString();
  }
}

// An alert grid in its panel holding `held` alerts.
struct AlertGridView {
  explicit AlertGridView(int held) {
    panel.resize(kGridSize);
    grid = new TAlertGrid(&panel);
    grid->AlertsArrived(MakeAlerts(held, 0), false);
    panel.show();
    QApplication::processEvents();
  }
  TAlertPanel panel;
  TAlertGrid* grid = nullptr;
};

// QTableView with the alert grid's texts, column widths and row heights, no row header.
struct TableView {
  explicit TableView(const AlertGridView& source) {
    const TAlertGrid& grid = *source.grid;
    const int rows = grid.Alerts().Count();
    model.setRowCount(rows);
    model.setColumnCount(grid.ColCount());
    for (int col = 0; col < grid.ColCount(); ++col) {
      const TDataTypes kind = grid.GetColumnType(col);
      model.setHorizontalHeaderItem(col, new QStandardItem(QString::fromLatin1(DataTypeCaptions[kind])));
      for (int row = 0; row < rows; ++row) {
        const TAlertRecord alert = grid.Alerts().Get(row);
        model.setItem(row, col, new QStandardItem(PlainText(alert, kind)));
      }
    }
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(grid.RowHeights(1) + 1);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setFixedHeight(grid.RowHeights(0) + 1);
    for (int col = 0; col < grid.ColCount(); ++col) view.setColumnWidth(col, grid.ColWidths(col) + 1);
    view.resize(source.grid->size());
    view.show();
    QApplication::processEvents();
  }
  QStandardItemModel model;
  QTableView view;
};

// The connection object: a dead port and no timer, so nothing but the grid runs.
void QuietConnection() {
  StartMiscDefaults();
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  TConnectionTestAccess::Timer(*connection).stop();
  connection->SetServerAddress("127.0.0.1:9");
}

void RenderLoop(benchmark::State& state, QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_AlertGridRepaint(benchmark::State& state) {
  AlertGridView view(static_cast<int>(state.range(0)));
  RenderLoop(state, *view.grid);
}

void BM_QTableViewRepaint(benchmark::State& state) {
  AlertGridView source(static_cast<int>(state.range(0)));
  TableView table(source);
  RenderLoop(state, table.view);
}

void BM_AddBatchOf100ToFullGrid(benchmark::State& state) {
  AlertGridView view(1000);
  QImage image(view.grid->size(), QImage::Format_ARGB32_Premultiplied);
  const TAlertRecords batch = MakeAlerts(100, 5000);
  for (auto _ : state) {
    view.grid->AlertsArrived(batch, false);
    view.grid->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_AlertGridRepaint)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QTableViewRepaint)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddBatchOf100ToFullGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [] { QuietConnection(); }, [] { FreeAllAlertsConnection(); });
}
