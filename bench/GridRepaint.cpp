// Repainting a grid of text cells: our owner-drawn grid against Qt's QTableView with its
// default delegate, showing the same texts in cells of the same size in widgets of the same
// size; and our grid holding 1000 rows against holding 50. Each iteration renders the whole
// widget into an image.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include "BenchMain.h"
#include "alert_windows/DrawGrid.h"

namespace {

constexpr int kCols = 8;
constexpr int kCellWidth = 80;   // pitch of a column, its grid line included
constexpr int kCellHeight = 20;  // pitch of a row, its grid line included
const QSize kWidgetSize(660, 480);

QString CellText(int col, int row) {
  static const char* const kinds[kCols] = {"Age",  "Time",   "Icon", "Range",
                                           "Sym",  "Descr",  "#",    "RelVol"};
  return QString::fromLatin1("%1 %2").arg(QLatin1String(kinds[col])).arg(row);
}

std::vector<std::vector<QString>> MakeTexts(int rows) {
  std::vector<std::vector<QString>> texts(rows, std::vector<QString>(kCols));
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < kCols; ++col) texts[row][col] = CellText(col, row);
  return texts;
}

void Settle(QWidget& widget) {
  widget.resize(kWidgetSize);
  widget.show();
  QApplication::processEvents();
}

// Our grid: a header row and `rows` rows of texts, drawn by the cell hook.
struct OurGrid {
  explicit OurGrid(int rows) : texts(MakeTexts(rows)) {
    grid.SetColCount(kCols);
    grid.SetRowCount(rows + 1);
    grid.SetFixedCols(0);
    grid.SetFixedRows(1);
    grid.SetDefaultColWidth(kCellWidth - grid.GridLineWidth());
    grid.SetDefaultRowHeight(kCellHeight - grid.GridLineWidth());
    grid.OnDrawCell = [this](QPainter& painter, int col, int row, const QRect& rect,
                             TGridDrawState state) {
      ++cellsDrawn;
      const QString& text = row == 0 ? headers[col] : texts[row - 1][col];
      painter.drawText(rect.adjusted(3, 0, -3, 0),
                       (state & gdFixed ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                       text);
    };
    for (int col = 0; col < kCols; ++col) headers.push_back(CellText(col, -1));
    Settle(grid);
  }
  TDrawGrid grid;
  std::vector<std::vector<QString>> texts;
  std::vector<QString> headers;
  int64_t cellsDrawn = 0;
};

// QTableView with the same cells: its horizontal header is the header row, no row header.
struct TableViewGrid {
  explicit TableViewGrid(int rows) : model(rows, kCols) {
    for (int row = 0; row < rows; ++row)
      for (int col = 0; col < kCols; ++col)
        model.setItem(row, col, new QStandardItem(CellText(col, row)));
    for (int col = 0; col < kCols; ++col)
      model.setHorizontalHeaderItem(col, new QStandardItem(CellText(col, -1)));
    view.setModel(&model);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(kCellHeight);
    view.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(kCellWidth);
    view.horizontalHeader()->setFixedHeight(kCellHeight);
    Settle(view);
  }
  QStandardItemModel model;
  QTableView view;
};

void RenderLoop(benchmark::State& state, QWidget& widget) {
  QImage image(kWidgetSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_DrawGrid(benchmark::State& state) {
  OurGrid ours(static_cast<int>(state.range(0)));
  ours.cellsDrawn = 0;
  RenderLoop(state, ours.grid);
  state.counters["cells_per_frame"] =
      static_cast<double>(ours.cellsDrawn) / static_cast<double>(state.iterations());
}

void BM_QTableView(benchmark::State& state) {
  TableViewGrid table(static_cast<int>(state.range(0)));
  RenderLoop(state, table.view);
}

BENCHMARK(BM_DrawGrid)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QTableView)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
