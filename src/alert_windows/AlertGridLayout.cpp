// The alert grid's sizes: the relayout from the font and the kinds, automatic column
// widths, and adding, deleting and moving type columns (rows). Sums are taken in 64 bits:
// sizes from a window configuration string have no upper bound.
#include <algorithm>
#include <cmath>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>

#include "alert_windows/AlertGrids.h"

namespace {

constexpr int kTextHeightWithoutParent = 13;
constexpr int kPictureRowHeight = 20;  // icon and chart rows of the horizontal directions
constexpr int kMinAutoWidth = 3;
const char kColumnWidthSample[] = "Running up: +0.09 in less than one minute.";

// The nearest integer, an exact half to the even neighbour.
int64_t RoundHalfEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

int ClampSize(int64_t size) {
  return static_cast<int>(std::clamp<int64_t>(size, 0, TDrawGrid::kMaxCellSize));
}

bool IsPicture(TDataTypes kind) {
  return kind == cdIcon || kind == cdWeeklyChart || kind == cdDailyChart;
}

}  // namespace

int TAlertGrid::TextHeight() const {
  if (!parentWidget()) return kTextHeightWithoutParent;
  return std::max(1, QFontMetrics(font()).height());  // the line height of "Xy()"
}

void TAlertGrid::Relayout() {
  if (inRelayout_) return;
  inRelayout_ = true;
  QPointer<TAlertGrid> self(this);
  try {
    const int a = TextHeight();
    const int c = a + 2;
    if (Vertical()) {
      int e = 0;
      for (int col = 0; col < ColCount(); ++col) {
        const TDataTypes kind = GetColumnType(col);
        const int limit = DataTypeMaxWidths[kind];
        if (limit >= 0 && ColWidths(col) > limit) SetColWidths(col, limit);
        if (kind == cdIcon) e = std::max(e, ColWidths(col) / 2);
      }
      SetDefaultRowHeight(std::max(e, c));
      SetRowHeights(0, c);
    } else {
      for (int row = 0; row < RowCount(); ++row) {
        const TDataTypes kind = GetColumnType(row);
        int64_t height = c;
        if (IsPicture(kind)) {
          height = kPictureRowHeight;
        } else if (kind == cdDescription) {
          const int64_t lines = std::max<int64_t>(RoundHalfEven((RowHeights(row) - 2.0) / a), 1);
          height = a * lines + 2;
        }
        SetRowHeights(row, ClampSize(height));
      }
      SetDefaultColWidth(QFontMetrics(font()).horizontalAdvance(QLatin1String(kColumnWidthSample)) / 2);
    }
    if (OnWindowConfigChanged) OnWindowConfigChanged();
  } catch (...) {
    if (self) inRelayout_ = false;
    throw;
  }
  if (self) inRelayout_ = false;
}

void TAlertGrid::FontChanged() {
  Relayout();
  Invalidate();
}

void TAlertGrid::changeEvent(QEvent* event) {
  TDrawGrid::changeEvent(event);
  if (event->type() == QEvent::FontChange) FontChanged();
}

void TAlertGrid::ColWidthsChanged() {
  TDrawGrid::ColWidthsChanged();
  Relayout();
}

void TAlertGrid::RowHeightsChanged() {
  TDrawGrid::RowHeightsChanged();
  Relayout();
}

void TAlertGrid::AutoSizeColumns() {
  if (!Vertical()) return;
  const int count = ColCount();
  std::vector<int64_t> w(count);
  int64_t sum = 0;
  int64_t used = 0;
  for (int col = 0; col < count; ++col) {
    w[col] = std::max(kMinAutoWidth, ColWidths(col));
    sum += w[col];
    used += w[col] + 1;
  }
  int64_t free = viewport()->width() - used;
  // Gives column `col` its share of the free room, within `limit` (-1: none).
  auto share = [&](int col, int limit) {
    const int64_t t = RoundHalfEven(static_cast<double>(free) / static_cast<double>(sum) *
                                    static_cast<double>(w[col]));
    int64_t next = std::max<int64_t>(kMinAutoWidth, ColWidths(col) + t);
    if (limit >= 0) next = std::min<int64_t>(limit, next);
    sum -= w[col];
    free += w[col] - next;
    SetColWidths(col, ClampSize(next));
  };
  if (free < 0) {
    for (int col = 0; col < count; ++col)
      if (GetColumnType(col) == cdIcon) sum -= w[col];
    for (int col = 0; col < count; ++col)
      if (GetColumnType(col) != cdIcon) share(col, -1);
  } else if (free > 0) {
    for (int col = 0; col < count; ++col)
      if (const int limit = DataTypeMaxWidths[GetColumnType(col)]; limit >= 0) share(col, limit);
    for (int col = 0; col < count; ++col)
      if (DataTypeMaxWidths[GetColumnType(col)] < 0) share(col, -1);
  }
}

void TAlertGrid::AddColumnOfType(TDataTypes kind) {
  if (Vertical()) {
    if (GetColumnType(ColCount() - 1) != cdBlank) SetColCount(ColCount() + 1);
    SetColumnType(ColCount() - 1, kind);
  } else {
    if (GetColumnType(RowCount() - 1) != cdBlank) SetRowCount(RowCount() + 1);
    SetColumnType(RowCount() - 1, kind);
  }
  Relayout();
}

void TAlertGrid::TrimColumnTypes(int count) {
  if (static_cast<int>(columnTypes_.size()) > count) columnTypes_.resize(std::max(1, count));
}

void TAlertGrid::DeleteColumn(int col) {
  if (Vertical()) {
    if (col < 0 || col >= static_cast<int>(columnTypes_.size()) || col >= ColCount()) return;
    if (ColCount() == 1) {
      columnTypes_.assign(1, cdBlank);
    } else {
      TDrawGrid::DeleteColumn(col);
      TrimColumnTypes(ColCount());
    }
  } else {
    if (col < FixedCols() || col >= ColCount()) return;
    TDrawGrid::DeleteColumn(col);
  }
  Relayout();
}

void TAlertGrid::DeleteRow(int row) {
  if (!Vertical()) {
    if (row < 0 || row >= static_cast<int>(columnTypes_.size()) || row >= RowCount()) return;
    if (RowCount() == 1) {
      columnTypes_.assign(1, cdBlank);
    } else {
      TDrawGrid::DeleteRow(row);
      TrimColumnTypes(RowCount());
    }
  } else {
    if (row < FixedRows() || row >= RowCount()) return;
    TDrawGrid::DeleteRow(row);
  }
  Relayout();
}

void TAlertGrid::MoveColumnType(int from, int to) {
  if (from < 0 || to < 0) return;
  const size_t needed = static_cast<size_t>(std::max(from, to)) + 1;
  if (columnTypes_.size() < needed) columnTypes_.resize(needed, cdBlank);
  if (from < to)
    std::rotate(columnTypes_.begin() + from, columnTypes_.begin() + from + 1, columnTypes_.begin() + to + 1);
  else if (from > to)
    std::rotate(columnTypes_.begin() + to, columnTypes_.begin() + from, columnTypes_.begin() + from + 1);
}

// Only type columns (rows) carry a kind: alert columns (rows) moving, which nothing but the
// plain deletion does, leave the kinds alone.
void TAlertGrid::ColumnMoved(int from, int to) {
  TDrawGrid::ColumnMoved(from, to);
  if (Vertical()) MoveColumnType(from, to);
}

void TAlertGrid::RowMoved(int from, int to) {
  TDrawGrid::RowMoved(from, to);
  if (!Vertical()) MoveColumnType(from, to);
}

void TAlertGrid::ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                                   TAlertGridDirection direction, const std::string& formattingName) {
  SetDirection(direction);
  const int count = std::max<int>(1, static_cast<int>(columns.size()));
  if (Vertical())
    SetColCount(count);
  else
    SetRowCount(count);
  columnTypes_.assign(count, cdBlank);
  for (size_t i = 0; i < columns.size(); ++i) SetColumnType(static_cast<int>(i), columns[i].Kind);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int size = std::max(1, columns[i].Size);
    if (Vertical())
      SetColWidths(static_cast<int>(i), size);
    else
      SetRowHeights(static_cast<int>(i), size);
  }
  Relayout();
  SetFormatting(formattingName);
}
