/*
 * Draws a scrollable grid of cells with fixed header rows and columns and lets the mouse select,
 * resize and move them. Columns and rows are two axis objects of one type, so most routines serve
 * both directions. A change of counts, sizes or lines ends in AfterLayoutChange, which clamps the
 * scroll position and the current cell before it sets the scroll bars and asks for a repaint. A
 * press on a header may start a drag, kept in drag_ until the left button's release; the move
 * events in between resize at once or only mark a target. Owners supply contents and reactions
 * through the On... callbacks.
 */
#include "alert_windows/DrawGrid.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>

#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;
constexpr int kDefaultCount = 5;
// How far from a border, in pixels, a press still grabs it for resizing.
constexpr int kSizingSlack = 2;
constexpr int kMoveMarkWidth = 3;

TShiftState ShiftStateOf(const QMouseEvent* event) {
  TShiftState shift = 0;
  const Qt::KeyboardModifiers keys = event->modifiers();
  if (keys & Qt::ShiftModifier) shift |= ssShift;
  if (keys & Qt::AltModifier) shift |= ssAlt;
  if (keys & Qt::ControlModifier) shift |= ssCtrl;
  // On a release buttons() no longer holds the released button, so button() is added; a left
  // release still reports ssLeft.
  const Qt::MouseButtons buttons = event->buttons() | event->button();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and sizes

TDrawGrid::TDrawGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      options_(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine) {
  cols_.DefaultSize = kDefaultColWidth;
  rows_.DefaultSize = kDefaultRowHeight;
  cols_.Sizes.assign(kDefaultCount, kDefaultColWidth);
  rows_.Sizes.assign(kDefaultCount, kDefaultRowHeight);
  // One header column to start with. First is the first scrollable cell shown and must not be
  // below Fixed.
  cols_.Fixed = cols_.First = 1;
  rows_.Fixed = rows_.First = 1;
  ApplyLineWidths();
  color_ = palette().color(QPalette::Base);
  fixedColor_ = palette().color(QPalette::Button);
  lineColor_ = palette().color(QPalette::Mid);
  // Move events must arrive with no button held as well, or UpdateSizingCursor would not run while
  // the pointer hovers.
  viewport()->setMouseTracking(true);
  // Qt no longer clears the view before painting, so PaintBackground has to fill the whole dirty
  // area.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  horizontalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

TDrawGrid::~TDrawGrid() = default;

int TDrawGrid::ViewWidth() const { return viewport()->width(); }
int TDrawGrid::ViewHeight() const { return viewport()->height(); }

// An axis has one line width for header and other cells, so either option reserves the space.
// Where only one is on, PaintLines leaves the other lines undrawn and the background shows in the
// gap.
void TDrawGrid::ApplyLineWidths() {
  cols_.LineWidth = (options_ & (goFixedVertLine | goVertLine)) ? GridLineWidth() : 0;
  rows_.LineWidth = (options_ & (goFixedHorzLine | goHorzLine)) ? GridLineWidth() : 0;
}

void TDrawGrid::SetOptions(TGridOptions options) {
  if (options == options_) return;
  options_ = options;
  ApplyLineWidths();
  AfterLayoutChange();
}

void TDrawGrid::SetColCount(int count) { SetCount(cols_, count); }
void TDrawGrid::SetRowCount(int count) { SetCount(rows_, count); }
void TDrawGrid::SetFixedCols(int count) { SetFixed(cols_, count); }
void TDrawGrid::SetFixedRows(int count) { SetFixed(rows_, count); }

// Keeps at least one cell, and at least one that is no header: reducing five columns with one
// fixed to a single column sets Fixed to 0. New cells get the default size and removed ones go
// from the end, which DeleteColumn and DeleteRow rely on.
void TDrawGrid::SetCount(TGridAxis& axis, int count) {
  count = std::max(1, count);
  if (count == axis.Count()) return;
  axis.Sizes.resize(count, axis.DefaultSize);
  axis.Fixed = std::min(axis.Fixed, count - 1);
  AfterLayoutChange();
}

void TDrawGrid::SetFixed(TGridAxis& axis, int count) {
  // The upper bound is never negative, because SetCount keeps the count at 1 or more.
  count = std::clamp(count, 0, axis.Count() - 1);
  if (count == axis.Fixed) return;
  axis.Fixed = count;
  AfterLayoutChange();
}

void TDrawGrid::SetColWidths(int col, int width) { SetSize(cols_, col, width, true); }
void TDrawGrid::SetRowHeights(int row, int height) { SetSize(rows_, row, height, false); }
void TDrawGrid::SetColWidthsList(const std::vector<int>& widths) { SetSizes(cols_, widths, true); }
void TDrawGrid::SetRowHeightsList(const std::vector<int>& heights) { SetSizes(rows_, heights, false); }
void TDrawGrid::SetDefaultColWidth(int width) { SetDefaultSize(cols_, width, true); }
void TDrawGrid::SetDefaultRowHeight(int height) { SetDefaultSize(rows_, height, false); }

// An index out of range is ignored and a size is clamped. The notification comes last, when scroll
// position and bars already fit the new size, and an unchanged size sends none, so a handler that
// sets the same size again does not loop.
void TDrawGrid::SetSize(TGridAxis& axis, int index, int size, bool columns) {
  if (index < 0 || index >= axis.Count()) return;
  size = std::clamp(size, 0, kMaxCellSize);
  if (axis.Sizes[index] == size) return;
  axis.Sizes[index] = size;
  AfterLayoutChange();
  columns ? ColWidthsChanged() : RowHeightsChanged();
}

void TDrawGrid::SetSizes(TGridAxis& axis, const std::vector<int>& sizes, bool columns) {
  bool changed = false;
  // Lists of different length are fine: {50, 60} for five columns sets the first two and leaves
  // the others. The whole list gives one notification.
  const size_t count = std::min(sizes.size(), axis.Sizes.size());
  for (size_t i = 0; i < count; ++i) {
    const int size = std::clamp(sizes[i], 0, kMaxCellSize);
    changed = changed || axis.Sizes[i] != size;
    axis.Sizes[i] = size;
  }
  if (!changed) return;
  AfterLayoutChange();
  columns ? ColWidthsChanged() : RowHeightsChanged();
}

void TDrawGrid::SetDefaultSize(TGridAxis& axis, int size, bool columns) {
  size = std::clamp(size, 0, kMaxCellSize);
  // Cells sized one by one count as a difference even when the default itself stays, because this
  // call resets every cell to it.
  const bool same = axis.DefaultSize == size &&
                    std::all_of(axis.Sizes.begin(), axis.Sizes.end(),
                                [size](int s) { return s == size; });
  if (same) return;
  axis.DefaultSize = size;
  std::fill(axis.Sizes.begin(), axis.Sizes.end(), size);
  AfterLayoutChange();
  columns ? ColWidthsChanged() : RowHeightsChanged();
}

void TDrawGrid::SetColor(const QColor& color) {
  color_ = color;
  Invalidate();
}

void TDrawGrid::SetFixedColor(const QColor& color) {
  fixedColor_ = color;
  Invalidate();
}

void TDrawGrid::SetGridLineColor(const QColor& color) {
  lineColor_ = color;
  Invalidate();
}

// ---------------------------------------------------------------------------------------
// Scrolling

void TDrawGrid::SetTopRow(int row) { SetFirst(rows_, row); }
void TDrawGrid::SetLeftCol(int col) { SetFirst(cols_, col); }

int TDrawGrid::VisibleRowCount() const { return rows_.FullyVisibleCount(ViewHeight()); }
int TDrawGrid::VisibleColCount() const { return cols_.FullyVisibleCount(ViewWidth()); }

void TDrawGrid::SetFirst(TGridAxis& axis, int first) {
  const int extent = &axis == &cols_ ? ViewWidth() : ViewHeight();
  // MaxFirst may lie below Fixed, and std::clamp requires ordered bounds, hence the inner max; the
  // view then stays at the first scrollable cell.
  first = std::clamp(first, axis.Fixed, std::max(axis.Fixed, axis.MaxFirst(extent)));
  if (first == axis.First) return;
  axis.First = first;
  UpdateScrollBars();
  Invalidate();
}

// Keeps the first cells in view and the current cell inside the ranges that the counts,
// sizes and the size of the view allow.
void TDrawGrid::ClampToView() {
  cols_.First = std::clamp(cols_.First, cols_.Fixed,
                           std::max(cols_.Fixed, cols_.MaxFirst(ViewWidth())));
  rows_.First = std::clamp(rows_.First, rows_.Fixed,
                           std::max(rows_.Fixed, rows_.MaxFirst(ViewHeight())));
  // SetCount and SetFixed keep Fixed below the count, so these bounds are in order. If Fixed grows
  // from 1 to 2 while column 1 is current, column 2 becomes current.
  currentCol_ = std::clamp(currentCol_, cols_.Fixed, cols_.Count() - 1);
  currentRow_ = std::clamp(currentRow_, rows_.Fixed, rows_.Count() - 1);
}

// The scroll bars count cells: their range runs from the first scrollable cell to the
// greatest first cell, their page is the number of cells fully in view. A bar that appears
// or goes (Qt does that on a later turn) resizes the view, which brings us back here.
void TDrawGrid::UpdateScrollBars() {
  // Setting a range or value can call scrollContentsBy at once. Without the flag it would copy the
  // horizontal bar's old value into cols_.First while only the vertical bar is up to date.
  if (syncingScrollBars_) return;
  syncingScrollBars_ = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(rows_.Fixed, std::max(rows_.Fixed, rows_.MaxFirst(ViewHeight())));
  vertical->setPageStep(std::max(1, VisibleRowCount()));
  vertical->setValue(rows_.First);
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(cols_.Fixed, std::max(cols_.Fixed, cols_.MaxFirst(ViewWidth())));
  horizontal->setPageStep(std::max(1, VisibleColCount()));
  horizontal->setValue(cols_.First);
  syncingScrollBars_ = false;
}

// Counts, sizes or lines changed: the view keeps its place where it can and is repainted.
void TDrawGrid::AfterLayoutChange() {
  ClampToView();
  UpdateScrollBars();
  Invalidate();
}

// The pixel distances are ignored: the bars count cells, so the first cells are read from their
// values and SetFirst repaints the view.
void TDrawGrid::scrollContentsBy(int, int) {
  if (syncingScrollBars_) return;
  SetFirst(rows_, verticalScrollBar()->value());
  SetFirst(cols_, horizontalScrollBar()->value());
}

void TDrawGrid::resizeEvent(QResizeEvent*) {
  // A larger view lowers the greatest first cell, so growing the window can bring earlier cells
  // back into view.
  ClampToView();
  UpdateScrollBars();
}

// ---------------------------------------------------------------------------------------
// Geometry

void TDrawGrid::MouseToCell(int x, int y, int& col, int& row) const {
  col = cols_.CellAt(x, ViewWidth());
  row = rows_.CellAt(y, ViewHeight());
  // Past the cells in either direction both results are -1, so a caller may test just one of them.
  if (col < 0 || row < 0) col = row = -1;
}

QRect TDrawGrid::CellRect(int col, int row) const {
  const int left = cols_.Start(col, ViewWidth());
  const int top = rows_.Start(row, ViewHeight());
  // A cell that is not placed in the view has an empty rectangle, which InvalidateCell takes as
  // nothing to repaint.
  if (left < 0 || top < 0) return QRect();
  return QRect(left, top, cols_.Size(col), rows_.Size(row));
}

void TDrawGrid::Invalidate() { viewport()->update(); }

void TDrawGrid::InvalidateCell(int col, int row) {
  const QRect rect = CellRect(col, row);
  if (!rect.isEmpty()) viewport()->update(rect);
}

void TDrawGrid::InvalidateRect(const QRect& clientRect) { viewport()->update(clientRect); }

// Paints before returning, whereas Invalidate queues a paint for the event loop.
void TDrawGrid::Update() { viewport()->repaint(); }

// ---------------------------------------------------------------------------------------
// Moving and deleting

namespace {

// Moves one size and shifts those between: {10, 20, 30, 40} from 0 to 2 becomes {20, 30, 10, 40},
// and from 2 to 0 it becomes {30, 10, 20, 40}. Both indices must be valid, which ValidMove checks
// first.
void MoveEntry(std::vector<int>& sizes, int from, int to) {
  auto at = [&sizes](int i) { return sizes.begin() + i; };
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else
    std::rotate(at(to), at(from), at(from + 1));
}

bool ValidMove(const TGridAxis& axis, int from, int to) {
  return from != to && from >= 0 && to >= 0 && from < axis.Count() && to < axis.Count();
}

}  // namespace

// Only the size moves here; ColumnMoved tells the owner, who draws the contents, to which index
// the column went. The current cell keeps its index and does not travel with the column.
void TDrawGrid::MoveColumn(int from, int to) {
  if (!ValidMove(cols_, from, to)) return;
  MoveEntry(cols_.Sizes, from, to);
  AfterLayoutChange();
  ColumnMoved(from, to);
}

void TDrawGrid::MoveRow(int from, int to) {
  if (!ValidMove(rows_, from, to)) return;
  MoveEntry(rows_.Sizes, from, to);
  AfterLayoutChange();
  RowMoved(from, to);
}

// SetCount cuts from the end, so the column is first moved there. The owner therefore gets
// OnColumnMoved(col, last), except when the last column is deleted and no move takes place. The
// only column is never removed.
void TDrawGrid::DeleteColumn(int col) {
  if (col < 0 || col >= ColCount() || ColCount() == 1) return;
  MoveColumn(col, ColCount() - 1);
  SetColCount(ColCount() - 1);
}

void TDrawGrid::DeleteRow(int row) {
  if (row < 0 || row >= RowCount() || RowCount() == 1) return;
  MoveRow(row, RowCount() - 1);
  SetRowCount(RowCount() - 1);
}

void TDrawGrid::ColWidthsChanged() {
  if (OnColWidthsChanged) OnColWidthsChanged();
}

void TDrawGrid::RowHeightsChanged() {
  if (OnRowHeightsChanged) OnRowHeightsChanged();
}

void TDrawGrid::ColumnMoved(int from, int to) {
  if (OnColumnMoved) OnColumnMoved(from, to);
}

void TDrawGrid::RowMoved(int from, int to) {
  if (OnRowMoved) OnRowMoved(from, to);
}

// ---------------------------------------------------------------------------------------
// Painting

void TDrawGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  Paint(painter, event->rect());
}

// The visible cells are worked out once and shared by cells and lines. The move mark is painted
// last so that neither covers it.
void TDrawGrid::Paint(QPainter& painter, const QRect& dirty) {
  const auto cols = cols_.InView(ViewWidth());
  const auto rows = rows_.InView(ViewHeight());
  PaintBackground(painter, dirty);
  PaintCells(painter, dirty, cols, rows);
  PaintLines(painter, cols, rows);
  PaintMoveMark(painter);
}

// The header bands in the fixed colour, the rest in the grid colour; cells, lines and the
// area past the cells are painted over this.
void TDrawGrid::PaintBackground(QPainter& painter, const QRect& dirty) {
  painter.fillRect(dirty, color_);
  const int colsEnd = cols_.End(ViewWidth());
  const int rowsEnd = rows_.End(ViewHeight());
  const int fixedWidth = cols_.FixedExtent(ViewWidth());
  const int fixedHeight = rows_.FixedExtent(ViewHeight());
  // The bands end with the last cell, so the area past the cells keeps the grid colour.
  if (fixedHeight > 0) painter.fillRect(QRect(0, 0, colsEnd, fixedHeight) & dirty, fixedColor_);
  if (fixedWidth > 0) painter.fillRect(QRect(0, 0, fixedWidth, rowsEnd) & dirty, fixedColor_);
}

void TDrawGrid::PaintCells(QPainter& painter, const QRect& dirty,
                           const std::vector<TGridAxis::TPlacedCell>& cols,
                           const std::vector<TGridAxis::TPlacedCell>& rows) {
  const bool focused = hasFocus();
  QPointer<TDrawGrid> self(this);
  for (const auto& row : rows) {
    for (const auto& col : cols) {
      // The rectangle leaves out the grid line after the cell, and cells of size 0 or outside the
      // dirty area are not drawn.
      const QRect rect(col.Start, row.Start, cols_.Size(col.Index), rows_.Size(row.Index));
      if (rect.isEmpty() || !rect.intersects(dirty)) continue;
      TGridDrawState state = 0;
      if (col.Index < cols_.Fixed || row.Index < rows_.Fixed) state |= gdFixed;
      // A header cell is never marked selected, even if its indices match the current cell.
      if (col.Index == currentCol_ && row.Index == currentRow_ && !(state & gdFixed)) {
        state |= gdSelected;
        if (focused) state |= gdFocused;
      }
      // Pen, font or clip changes made while drawing one cell do not reach the next; the exception
      // is caught before restore, so save and restore stay paired.
      painter.save();
      painter.setClipRect(rect);
      try {
        DrawCell(painter, col.Index, row.Index, rect, state);
      } catch (const std::exception&) {
        // Not from inside the paint event: the debug window would open in it.
        ReportExceptionLater(std::current_exception(), "DrawGrid, DrawCell");
      }
      painter.restore();
      if (!self) return;
    }
  }
}

void TDrawGrid::PaintLines(QPainter& painter, const std::vector<TGridAxis::TPlacedCell>& cols,
                           const std::vector<TGridAxis::TPlacedCell>& rows) {
  if (cols.empty() || rows.empty()) return;
  const int colsEnd = cols_.End(ViewWidth());
  const int rowsEnd = rows_.End(ViewHeight());
  const int fixedWidth = cols_.FixedExtent(ViewWidth());
  const int fixedHeight = rows_.FixedExtent(ViewHeight());
  // Each line is drawn in two pieces: the piece that borders header cells follows the
  // header-line option, the other piece the option for the other cells.
  auto line = [&painter, this](const QRect& piece, TGridOption option) {
    if ((options_ & option) && !piece.isEmpty()) painter.fillRect(piece, lineColor_);
  };
  for (const auto& col : cols) {
    // The line follows its cell: one that starts at 100 and is 64 wide has its line at 164.
    const int x = col.Start + cols_.Size(col.Index);
    const bool headerCol = col.Index < cols_.Fixed;
    line(QRect(x, 0, cols_.LineWidth, fixedHeight), goFixedVertLine);
    // A header column's line stays a header line below the header rows too.
    line(QRect(x, fixedHeight, cols_.LineWidth, rowsEnd - fixedHeight),
         headerCol ? goFixedVertLine : goVertLine);
  }
  for (const auto& row : rows) {
    const int y = row.Start + rows_.Size(row.Index);
    const bool headerRow = row.Index < rows_.Fixed;
    line(QRect(0, y, fixedWidth, rows_.LineWidth), goFixedHorzLine);
    line(QRect(fixedWidth, y, colsEnd - fixedWidth, rows_.LineWidth),
         headerRow ? goFixedHorzLine : goHorzLine);
  }
}

void TDrawGrid::PaintMoveMark(QPainter& painter) {
  if (!drag_.Started) return;
  const bool columns = drag_.State == TDragState::ColMoving;
  const TGridAxis& axis = columns ? cols_ : rows_;
  const int extent = columns ? ViewWidth() : ViewHeight();
  const int start = axis.Start(drag_.Target, extent);
  if (start < 0) return;
  // Shows where the column will land: dragged from 2 to 4 it ends up after 4, so the far edge is
  // marked; from 4 to 2 it is the near edge of 2.
  const int edge = drag_.Target <= drag_.Index ? start : start + axis.Size(drag_.Target);
  const QColor mark = palette().color(QPalette::Highlight);
  if (columns)
    painter.fillRect(QRect(edge - 1, 0, kMoveMarkWidth, ViewHeight()), mark);
  else
    painter.fillRect(QRect(0, edge - 1, ViewWidth(), kMoveMarkWidth), mark);
}

void TDrawGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                         TGridDrawState state) {
  if (OnDrawCell) OnDrawCell(painter, col, row, rect, state);
}

// ---------------------------------------------------------------------------------------
// Mouse

void TDrawGrid::SetCurrentCell(int col, int row) {
  if (col == currentCol_ && row == currentRow_) return;
  // Must come before the assignments, so that the old cell is repainted without its selection.
  InvalidateCell(currentCol_, currentRow_);
  currentCol_ = col;
  currentRow_ = row;
  InvalidateCell(currentCol_, currentRow_);
}

// The border under `pos` that a press grabs: the index of the cell that ends there, -1
// when none is within reach. The nearest border wins, the later cell on a tie.
int TDrawGrid::SizingBorder(const TGridAxis& axis, int pos, int extent) const {
  int best = -1;
  // One more than the reach, so the first border in reach is taken. For a press at 100, borders at
  // 98 and 102 are both 2 away, and "<=" lets the later one replace the earlier.
  int bestDistance = kSizingSlack + 1;
  for (const auto& cell : axis.InView(extent)) {
    const int distance = std::abs(pos - (cell.Start + axis.Size(cell.Index)));
    if (distance <= kSizingSlack && distance <= bestDistance) {
      best = cell.Index;
      bestDistance = distance;
    }
  }
  return best;
}

// Where a column (row) dragged to `pos` goes: the scrollable cell under it, the first one in
// view over the header cells or before the view, the last one in view past the cells.
int TDrawGrid::MoveTarget(const TGridAxis& axis, int pos, int extent) const {
  const int cell = axis.CellAt(pos, extent);
  if (cell >= axis.Fixed) return cell;
  // A result of 0 or more is a header cell here, as scrollable cells returned above; -1 with a
  // position not below 0 means past the cells.
  if (cell >= 0 || pos < 0) return axis.First;
  return std::max(axis.Fixed, axis.LastVisible(extent));
}

bool TDrawGrid::BeginDrag(int x, int y) {
  // Sizing is tried before moving because a border lies within reach of header cells that can also
  // be moved; the other way round, a press there would start a move.
  drag_ = TDrag();
  const int width = ViewWidth();
  const int height = ViewHeight();
  if ((options_ & goColSizing) && y >= 0 && y < rows_.FixedExtent(height)) {
    drag_.Index = SizingBorder(cols_, x, width);
    if (drag_.Index >= 0) {
      // Keeps the position and width at the press, so each move event computes the width from the
      // whole distance and no rounding or clamping adds up.
      drag_ = {TDragState::ColSizing, drag_.Index, x, cols_.Size(drag_.Index), -1, false};
      return true;
    }
  }
  if ((options_ & goRowSizing) && x >= 0 && x < cols_.FixedExtent(width)) {
    drag_.Index = SizingBorder(rows_, y, height);
    if (drag_.Index >= 0) {
      drag_ = {TDragState::RowSizing, drag_.Index, y, rows_.Size(drag_.Index), -1, false};
      return true;
    }
  }
  int col, row;
  MouseToCell(x, y, col, row);
  if ((options_ & goColMoving) && row >= 0 && row < rows_.Fixed && col >= cols_.Fixed) {
    // The target starts as the column itself, and the drag is not started until the pointer has
    // moved far enough.
    drag_ = {TDragState::ColMoving, col, x, 0, col, false};
    return true;
  }
  if ((options_ & goRowMoving) && col >= 0 && col < cols_.Fixed && row >= rows_.Fixed) {
    drag_ = {TDragState::RowMoving, row, y, 0, row, false};
    return true;
  }
  // The failed border searches may have left -1 in Index.
  drag_ = TDrag();
  return false;
}

void TDrawGrid::MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) {
  int col, row;
  MouseToCell(x, y, col, row);
  // Kept for MouseUp, which reports a click only when the release hits the same cell.
  pressCol_ = col;
  pressRow_ = row;
  // The order of the tests matters: BeginDrag runs for the left button alone, and the current cell
  // moves only when no drag began. Outside the cells col and row are -1 and fail the comparison
  // with Fixed.
  if (button == Qt::LeftButton && !BeginDrag(x, y) && col >= cols_.Fixed && row >= rows_.Fixed)
    SetCurrentCell(col, row);
  // The handler may delete the grid, so self is tested before another member is read.
  QPointer<TDrawGrid> self(this);
  if (OnMouseDown) OnMouseDown(button, shift, x, y);
  if (self && (shift & ssDouble) && OnCellDoubleClick) OnCellDoubleClick(col, row, button);
}

void TDrawGrid::MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y) {
  QPointer<TDrawGrid> self(this);
  bool dragged = false;
  if (button == Qt::LeftButton && drag_.State != TDragState::None) {
    // Cleared before the move is carried out, because that calls the owner: events handled
    // meanwhile must not find a drag still running.
    const TDrag drag = drag_;
    drag_ = TDrag();
    // A press on a border counts as a drag even if the pointer never moved, so it gives no click.
    // A move that did not start does not count, so a plain press on a movable header still does.
    dragged = drag.State == TDragState::ColSizing || drag.State == TDragState::RowSizing ||
              drag.Started;
    if (drag.Started) {
      // Removes the mark also when the target is the column itself and MoveColumn returns at once.
      Invalidate();
      if (drag.State == TDragState::ColMoving) MoveColumn(drag.Index, drag.Target);
      if (drag.State == TDragState::RowMoving) MoveRow(drag.Index, drag.Target);
    }
    if (!self) return;
  }
  if (OnMouseUp) OnMouseUp(button, shift, x, y);
  if (!self || dragged || !OnCellClick) return;
  int col, row;
  MouseToCell(x, y, col, row);
  // A press and release both outside the cells compare equal as well, so a handler can receive -1,
  // -1.
  if (col == pressCol_ && row == pressRow_) OnCellClick(col, row, button);
}

// Qt does not support exceptions leaving an event handler, so they are reported here. A double
// click arrives in place of the second press and takes the same path with ssDouble added.
void TDrawGrid::DispatchPress(QMouseEvent* event, TShiftState extra) {
  const QPoint pos = event->position().toPoint();
  try {
    MouseDown(event->button(), ShiftStateOf(event) | extra, pos.x(), pos.y());
  } catch (const std::exception& e) {
    ReportException(e, "DrawGrid, MouseDown");
  }
}

void TDrawGrid::mousePressEvent(QMouseEvent* event) { DispatchPress(event, 0); }

void TDrawGrid::mouseDoubleClickEvent(QMouseEvent* event) { DispatchPress(event, ssDouble); }

void TDrawGrid::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  try {
    MouseUp(event->button(), ShiftStateOf(event), pos.x(), pos.y());
  } catch (const std::exception& e) {
    ReportException(e, "DrawGrid, MouseUp");
  }
}

void TDrawGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  switch (drag_.State) {
    case TDragState::ColSizing:
      // Pressed at 200 on a column 64 wide, a pointer at 230 gives 94. The lower limit of 1 keeps
      // a drag from making the column vanish.
      SetColWidths(drag_.Index, std::max(1, drag_.StartSize + pos.x() - drag_.StartPos));
      return;
    case TDragState::RowSizing:
      SetRowHeights(drag_.Index, std::max(1, drag_.StartSize + pos.y() - drag_.StartPos));
      return;
    case TDragState::ColMoving:
    case TDragState::RowMoving: {
      const bool columns = drag_.State == TDragState::ColMoving;
      const int along = columns ? pos.x() : pos.y();
      // A small tremble during a click does not start a move. Once started, the drag stays so even
      // if the pointer returns to where it began.
      if (std::abs(along - drag_.StartPos) >= QApplication::startDragDistance())
        drag_.Started = true;
      if (drag_.Started)
        drag_.Target = columns ? MoveTarget(cols_, along, ViewWidth())
                               : MoveTarget(rows_, along, ViewHeight());
      Invalidate();
      return;
    }
    case TDragState::None:
      UpdateSizingCursor(pos.x(), pos.y());
      return;
  }
}

void TDrawGrid::UpdateSizingCursor(int x, int y) {
  // Columns take precedence over rows, as in BeginDrag, so the cursor announces what a press would
  // do.
  const bool colBorder = (options_ & goColSizing) && y < rows_.FixedExtent(ViewHeight()) &&
                         SizingBorder(cols_, x, ViewWidth()) >= 0;
  const bool rowBorder = (options_ & goRowSizing) && x < cols_.FixedExtent(ViewWidth()) &&
                         SizingBorder(rows_, y, ViewHeight()) >= 0;
  if (colBorder)
    viewport()->setCursor(Qt::SplitHCursor);
  else if (rowBorder)
    viewport()->setCursor(Qt::SplitVCursor);
  else
    viewport()->unsetCursor();
}

void TDrawGrid::ContextPopup(int col, int row, const QPoint& clientPos) {
  if (OnContextPopup) OnContextPopup(col, row, clientPos);
}

void TDrawGrid::contextMenuEvent(QContextMenuEvent* event) {
  int col, row;
  MouseToCell(event->pos().x(), event->pos().y(), col, row);
  try {
    ContextPopup(col, row, event->pos());
  } catch (const std::exception& e) {
    ReportException(e, "DrawGrid, ContextPopup");
  }
  // Keeps the event from going on to the parent widget, also after an exception.
  event->accept();
}

void TDrawGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Focus alters only how the current cell is drawn, through gdFocused, so repainting that one
  // cell is enough.
  InvalidateCell(currentCol_, currentRow_);
}

void TDrawGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  InvalidateCell(currentCol_, currentRow_);
}
