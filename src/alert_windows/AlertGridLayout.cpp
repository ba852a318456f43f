/*
 * Keeps the list of kinds in step with the grid's columns (vertical) or rows (horizontal) and
 * derives cell sizes from the kinds. Adding or deleting a line and applying a layout change the
 * grid and the kinds first and then call Relayout, which sets the sizes and raises
 * OnWindowConfigChanged. Moves only reorder the kinds, and AutoSizeColumns only shares out width.
 * An index without a stored kind reads as cdBlank, so the list may be shorter than the grid.
 */
#include "alert_windows/AlertGridLayout.h"

#include <algorithm>
#include <cmath>
#include <QFontMetrics>
#include <QPointer>

namespace {

constexpr int kTextHeightWithoutParent = 13;
constexpr int kPictureRowHeight = 20;  // icon and chart rows of the horizontal directions
constexpr int kMinAutoWidth = 3;
const char kColumnWidthSample[] = "Running up: +0.09 in less than one minute.";

// The nearest integer, an exact half to the even neighbour.
int64_t RoundHalfEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

// Clamps before narrowing, so a large 64-bit size cannot wrap in the cast.
int ClampSize(int64_t size) {
  return static_cast<int>(std::clamp<int64_t>(size, 0, TDrawGrid::kMaxCellSize));
}

bool IsPicture(TDataTypes kind) {
  return kind == cdIcon || kind == cdWeeklyChart || kind == cdDailyChart;
}

}  // namespace

void TAlertGridLayout::SetColumnType(int index, TDataTypes kind) {
  if (index < 0) return;
  // The list grows on demand: setting index 4 in a list of two makes entries 2 and 3 blank.
  if (static_cast<size_t>(index) >= columnTypes_.size()) columnTypes_.resize(index + 1, cdBlank);
  columnTypes_[index] = kind < kDataTypeCount ? kind : cdBlank;
}

TDataTypes TAlertGridLayout::GetColumnType(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= columnTypes_.size()) return cdBlank;
  return columnTypes_[index];
}

int TAlertGridLayout::TypeCount() const { return std::max<int>(1, static_cast<int>(columnTypes_.size())); }

int TAlertGridLayout::TextHeight() const {
  if (!grid_.parentWidget()) return kTextHeightWithoutParent;
  // At least 1, because RelayoutHorizontal divides by this height.
  return std::max(1, QFontMetrics(grid_.font()).height());  // the line height of "Xy()"
}

void TAlertGridLayout::Relayout() {
  // A call made while sizes are being set or the handler runs returns here instead of recursing.
  // The flag must be cleared on an exception too, or later relayouts would do nothing. It is
  // touched only while the grid still exists, since the handler may release it.
  if (inRelayout_) return;
  inRelayout_ = true;
  QPointer<TAlertGrid> grid(&grid_);
  try {
    const int lineHeight = TextHeight();
    if (grid_.Vertical())
      RelayoutVertical(lineHeight);
    else
      RelayoutHorizontal(lineHeight);
    if (grid_.OnWindowConfigChanged) grid_.OnWindowConfigChanged();
  } catch (...) {
    if (grid) inRelayout_ = false;
    throw;
  }
  if (grid) inRelayout_ = false;
}

// Columns within their kind's limit; rows high enough for a line and half an icon.
void TAlertGridLayout::RelayoutVertical(int lineHeight) {
  // With a 13-pixel line c is 15. An icon column 40 wide makes e 20, so alert rows become 20 high
  // while the header row, set last, stays at 15.
  const int c = lineHeight + 2;
  int e = 0;
  std::vector<int> widths(grid_.ColCount());
  for (int col = 0; col < grid_.ColCount(); ++col) {
    const TDataTypes kind = GetColumnType(col);
    const int limit = DataTypeMaxWidths[kind];
    widths[col] = limit >= 0 ? std::min(grid_.ColWidths(col), limit) : grid_.ColWidths(col);
    if (kind == cdIcon) e = std::max(e, widths[col] / 2);
  }
  grid_.SetColWidthsList(widths);
  grid_.SetDefaultRowHeight(std::max(e, c));
  grid_.SetRowHeights(0, c);
}

// Rows by kind (descriptions keep whole lines; pictures 20, or the header caption's line
// when that is higher); columns half the width of a sample text.
void TAlertGridLayout::RelayoutHorizontal(int lineHeight) {
  const int a = lineHeight;
  const int c = a + 2;
  std::vector<int> heights(grid_.RowCount());
  for (int row = 0; row < grid_.RowCount(); ++row) {
    const TDataTypes kind = GetColumnType(row);
    int64_t height = c;
    if (IsPicture(kind)) {
      height = std::max(kPictureRowHeight, c);
    } else if (kind == cdDescription) {
      // Takes off the 2 pixels of margin and rounds to whole lines: with a 13-pixel line, a row of
      // 50 gives 48 / 13 = 3.69, so 4 lines and a height of 54. A second pass gives 54 again, so
      // repeated relayouts do not make the row creep.
      const int64_t lines = std::max<int64_t>(RoundHalfEven((grid_.RowHeights(row) - 2.0) / a), 1);
      height = a * lines + 2;
    }
    heights[row] = ClampSize(height);
  }
  grid_.SetRowHeightsList(heights);
  grid_.SetDefaultColWidth(QFontMetrics(grid_.font()).horizontalAdvance(QLatin1String(kColumnWidthSample)) / 2);
}

void TAlertGridLayout::AutoSizeColumns() {
  if (!grid_.Vertical()) return;
  const int count = grid_.ColCount();
  std::vector<int64_t> w(count);
  int64_t sum = 0;
  int64_t used = 0;
  for (int col = 0; col < count; ++col) {
    w[col] = std::max(kMinAutoWidth, grid_.ColWidths(col));
    sum += w[col];
    // The extra pixel for each column is its grid line.
    used += w[col] + 1;
  }
  int64_t free = grid_.viewport()->width() - used;
  // Gives column `col` its share of the free room, within `limit` (-1: none).
  auto share = [&](int col, int limit) {
    // Each column takes its part of the room still free, then leaves both totals, so rounding and
    // limits are made up by later columns. For widths 100 and 50 in a viewport of 182, free is 30
    // and sum 150: the first gets 20, leaving 10 and 50, and the second gets 10. The result, 120 +
    // 60 + 2, fills the viewport.
    const int64_t t = RoundHalfEven(static_cast<double>(free) / static_cast<double>(sum) *
                                    static_cast<double>(w[col]));
    int64_t next = std::max<int64_t>(kMinAutoWidth, grid_.ColWidths(col) + t);
    if (limit >= 0) next = std::min<int64_t>(limit, next);
    sum -= w[col];
    free += w[col] - next;
    grid_.SetColWidths(col, ClampSize(next));
  };
  if (free < 0) {
    // Icon columns keep their width when room is short. Their widths leave the sum first, so the
    // others carry the whole shortage.
    for (int col = 0; col < count; ++col)
      if (GetColumnType(col) == cdIcon) sum -= w[col];
    for (int col = 0; col < count; ++col)
      if (GetColumnType(col) != cdIcon) share(col, -1);
  } else if (free > 0) {
    // Columns with a limit go first; the room they cannot take stays in free for the unlimited
    // ones.
    for (int col = 0; col < count; ++col)
      if (const int limit = DataTypeMaxWidths[GetColumnType(col)]; limit >= 0) share(col, limit);
    for (int col = 0; col < count; ++col)
      if (DataTypeMaxWidths[GetColumnType(col)] < 0) share(col, -1);
  }
}

void TAlertGridLayout::AddColumnOfType(TDataTypes kind) {
  if (grid_.Vertical()) {
    // A blank last line is reused, so the first kind added to a blank grid does not leave an empty
    // column before it.
    if (GetColumnType(grid_.ColCount() - 1) != cdBlank) grid_.SetColCount(grid_.ColCount() + 1);
    SetColumnType(grid_.ColCount() - 1, kind);
  } else {
    if (GetColumnType(grid_.RowCount() - 1) != cdBlank) grid_.SetRowCount(grid_.RowCount() + 1);
    SetColumnType(grid_.RowCount() - 1, kind);
  }
  Relayout();
}

void TAlertGridLayout::TrimColumnTypes(int count) {
  if (static_cast<int>(columnTypes_.size()) > count) columnTypes_.resize(std::max(1, count));
}

void TAlertGridLayout::DeleteColumn(int col) { DeleteLine(col, true); }

void TAlertGridLayout::DeleteRow(int row) { DeleteLine(row, false); }

void TAlertGridLayout::DeleteLine(int index, bool columns) {
  const auto count = [&] { return columns ? grid_.ColCount() : grid_.RowCount(); };
  // The qualified calls run the base class's deletion, whatever TAlertGrid declares under the same
  // name.
  const auto deleteInGrid = [&] {
    if (columns)
      grid_.TDrawGrid::DeleteColumn(index);
    else
      grid_.TDrawGrid::DeleteRow(index);
  };
  // True when the line carries a kind; otherwise it is a line of alerts, whose deletion leaves the
  // kinds alone and is refused for header lines.
  if (columns == grid_.Vertical()) {
    if (index < 0 || index >= static_cast<int>(columnTypes_.size()) || index >= count()) return;
    if (count() == 1) {
      // The only remaining line is not removed; it turns blank instead.
      columnTypes_.assign(1, cdBlank);
    } else {
      deleteInGrid();
      // The trim cuts only the end of the list, so it relies on the grid's deletion having moved
      // the removed line's kind there through ColumnMoved or RowMoved.
      TrimColumnTypes(count());
    }
  } else {
    if (index < (columns ? grid_.FixedCols() : grid_.FixedRows()) || index >= count()) return;
    deleteInGrid();
  }
  Relayout();
}

// The kinds between the two places shift by one: in A B C D, moving 0 to 2 gives B C A D, and
// moving 2 to 0 gives C A B D. The list is extended first so that both places exist.
void TAlertGridLayout::MoveColumnType(int from, int to) {
  if (from < 0 || to < 0) return;
  const size_t needed = static_cast<size_t>(std::max(from, to)) + 1;
  if (columnTypes_.size() < needed) columnTypes_.resize(needed, cdBlank);
  if (from < to)
    std::rotate(columnTypes_.begin() + from, columnTypes_.begin() + from + 1, columnTypes_.begin() + to + 1);
  else if (from > to)
    std::rotate(columnTypes_.begin() + to, columnTypes_.begin() + from, columnTypes_.begin() + from + 1);
}

// Alert columns (rows) moving, which nothing but the plain deletion does, leave the kinds
// alone.
void TAlertGridLayout::ColumnMoved(int from, int to) {
  if (grid_.Vertical()) MoveColumnType(from, to);
}

void TAlertGridLayout::RowMoved(int from, int to) {
  if (!grid_.Vertical()) MoveColumnType(from, to);
}

void TAlertGridLayout::ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                                         TAlertGridDirection direction, const std::string& formattingName) {
  // The direction comes first, because it decides whether the entries are columns or rows.
  grid_.SetDirection(direction);
  const int count = std::max<int>(1, static_cast<int>(columns.size()));
  if (grid_.Vertical())
    grid_.SetColCount(count);
  else
    grid_.SetRowCount(count);
  // Clears the kinds of the earlier layout; with no entries given, one blank line remains.
  columnTypes_.assign(count, cdBlank);
  std::vector<int> sizes;
  sizes.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    SetColumnType(static_cast<int>(i), columns[i].Kind);
    sizes.push_back(std::max(1, columns[i].Size));
  }
  // All sizes in one step: one relayout for them, not one for each.
  if (grid_.Vertical())
    grid_.SetColWidthsList(sizes);
  else
    grid_.SetRowHeightsList(sizes);
  // Relayout reads the kinds and the sizes just set, so it has to follow both.
  Relayout();
  grid_.SetFormatting(formattingName);
}
