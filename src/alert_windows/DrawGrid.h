#pragma once
// An owner-drawn grid: columns and rows of cells that the owner paints through a hook,
// with header ("fixed") rows and columns that never scroll, per-column widths and per-row
// heights, scrolling by whole cells, resizing by dragging header borders and reordering by
// dragging header cells. The grid keeps no cell data; the owner draws and stores it.
//
// Coordinates are client coordinates: those of viewport(), the area inside the frame and
// the scroll bars. Painting, hit-testing and every geometry query walk only the cells in
// view, so their cost follows the size of the view, not RowCount or ColCount.
#include <cstdint>
#include <functional>
#include <vector>
#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>

#include "alert_windows/GridAxis.h"

class QPainter;

// Options of the grid, or-ed together into TGridOptions.
enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,  // vertical lines between header cells
  goFixedHorzLine = 1u << 1,  // horizontal lines between header cells
  goVertLine = 1u << 2,       // vertical lines between the other cells
  goHorzLine = 1u << 3,       // horizontal lines between the other cells
  goColSizing = 1u << 4,      // columns resized by dragging their borders in the header rows
  goRowSizing = 1u << 5,      // rows resized by dragging their borders in the header columns
  goColMoving = 1u << 6,      // columns reordered by dragging their header-row cells
  goRowMoving = 1u << 7,      // rows reordered by dragging their header-column cells
};
using TGridOptions = unsigned;

// The state of a cell handed to the drawing hook, or-ed together into TGridDrawState.
enum TGridDrawFlag : unsigned {
  gdSelected = 1u << 0,  // the current cell
  gdFocused = 1u << 1,   // the current cell while the grid has the keyboard focus
  gdFixed = 1u << 2,     // a header cell (in a fixed row or a fixed column)
};
using TGridDrawState = unsigned;

// Buttons, keys and the double-click mark of a mouse press, or-ed into TShiftState.
enum TShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,  // the press is the second press of a double click
};
using TShiftState = unsigned;

class TDrawGrid : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr int kMaxCellSize = 1 << 20;

  // Five columns of 64 pixels and five rows of 24, one fixed column and one fixed row,
  // grid lines on, scroll bars as needed.
  explicit TDrawGrid(QWidget* parent = nullptr);
  ~TDrawGrid() override;

  // Counts. A count below 1 is taken as 1; new columns and rows get the default size; a
  // count at or below the fixed count lowers the fixed count to count - 1. The first
  // scrollable cell in view and the current cell are kept inside the new range.
  int ColCount() const { return cols_.Count(); }
  int RowCount() const { return rows_.Count(); }
  void SetColCount(int count);
  void SetRowCount(int count);
  // Header columns and rows: at most count - 1, at least 0.
  int FixedCols() const { return cols_.Fixed; }
  int FixedRows() const { return rows_.Fixed; }
  void SetFixedCols(int count);
  void SetFixedRows(int count);

  // Sizes in pixels, without the grid line. Reading outside the cells gives 0; writing
  // outside them is ignored; a size is kept between 0 and kMaxCellSize, so that cell
  // rectangles never leave the range of int coordinates. A change calls
  // ColWidthsChanged / RowHeightsChanged; writing the size a cell already has does not.
  int ColWidths(int col) const { return cols_.Size(col); }
  int RowHeights(int row) const { return rows_.Size(row); }
  void SetColWidths(int col, int width);
  void SetRowHeights(int row, int height);
  // Column (row) i gets sizes[i], for the columns (rows) there are, in one step: one layout
  // update, and one ColWidthsChanged / RowHeightsChanged when any size changed, however
  // many did.
  void SetColWidthsList(const std::vector<int>& widths);
  void SetRowHeightsList(const std::vector<int>& heights);
  // Setting a default gives every column (row) that size, and new ones too.
  int DefaultColWidth() const { return cols_.DefaultSize; }
  int DefaultRowHeight() const { return rows_.DefaultSize; }
  void SetDefaultColWidth(int width);
  void SetDefaultRowHeight(int height);
  // The width of the line after every cell (1), for the directions whose lines are on.
  int GridLineWidth() const { return 1; }

  // The first scrollable row and column in view. Set values are kept between FixedRows
  // (FixedCols) and the greatest first cell that leaves no room unused past the last one;
  // the scroll bars follow. Scrolling moves by whole cells.
  int TopRow() const { return rows_.First; }
  int LeftCol() const { return cols_.First; }
  void SetTopRow(int row);
  void SetLeftCol(int col);
  // Scrollable rows (columns) from TopRow (LeftCol) whose every pixel is in view.
  int VisibleRowCount() const;
  int VisibleColCount() const;

  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);

  // The current cell (drawn with gdSelected); a left click on a scrollable cell moves it.
  int Col() const { return currentCol_; }
  int Row() const { return currentRow_; }

  // The background of the cells and of the area past them, of the header cells, and of
  // the grid lines. The defaults come from the palette (Base, Button, Mid).
  QColor Color() const { return color_; }
  QColor FixedColor() const { return fixedColor_; }
  QColor GridLineColor() const { return lineColor_; }
  void SetColor(const QColor& color);
  void SetFixedColor(const QColor& color);
  void SetGridLineColor(const QColor& color);

  // The cell under a client point, or -1 for a coordinate outside the cells. The grid
  // line after a cell counts as part of it.
  void MouseToCell(int x, int y, int& col, int& row) const;
  // The client rectangle of a cell, without its grid lines; it may reach past the edge of
  // the view. Empty when no part of the cell is in view or the cell does not exist.
  QRect CellRect(int col, int row) const;

  // Repaint requests, served on a later turn of the event loop.
  void Invalidate();
  void InvalidateCell(int col, int row);
  void InvalidateRect(const QRect& clientRect);
  // Repaints what is pending at once.
  virtual void Update();

  // Moves a column (row) to another place: the widths (heights) move along, the cells in
  // between shift by one towards `from`, then ColumnMoved (RowMoved) is called. Indexes
  // outside the cells, or equal ones, change nothing.
  void MoveColumn(int from, int to);
  void MoveRow(int from, int to);
  // Move the column (row) to the end and drop the last one; the only column (row) stays.
  virtual void DeleteColumn(int col);
  virtual void DeleteRow(int row);

  // Events, skipped when unset. They are raised by the virtual operations below, so a
  // subclass that overrides one calls the base to keep its event.
  std::function<void(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state)>
      OnDrawCell;
  std::function<void()> OnColWidthsChanged;
  std::function<void()> OnRowHeightsChanged;
  std::function<void(int from, int to)> OnColumnMoved;
  std::function<void(int from, int to)> OnRowMoved;
  std::function<void(Qt::MouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
  std::function<void(Qt::MouseButton button, TShiftState shift, int x, int y)> OnMouseUp;
  // A press and a release on the same cell, raised after OnMouseUp; (-1, -1) outside the
  // cells. Not raised for a press that grabbed a border or moved a column or row.
  std::function<void(int col, int row, Qt::MouseButton button)> OnCellClick;
  // The second press of a double click, raised after OnMouseDown, with the cell pressed.
  std::function<void(int col, int row, Qt::MouseButton button)> OnCellDoubleClick;
  // The context-menu request (right button or menu key) at a client point.
  std::function<void(int col, int row, const QPoint& clientPos)> OnContextPopup;

protected:
  // Draws one cell; the painter is clipped to `rect` and its state is restored after the
  // call. Called for every cell in view that the paint touches, header cells included
  // (with gdFixed). The base raises OnDrawCell.
  virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                        TGridDrawState state);
  // Paints the part `dirty` of the view: the cells, the grid lines, the background past
  // the cells, and the target mark while a column or row is dragged.
  virtual void Paint(QPainter& painter, const QRect& dirty);
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void ColumnMoved(int from, int to);
  virtual void RowMoved(int from, int to);
  // Mouse presses (a second press of a double click carries ssDouble) and releases, in
  // client coordinates. The base starts or ends resizing and moving, moves the current
  // cell and raises OnMouseDown / OnMouseUp and the cell events.
  virtual void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(Qt::MouseButton button, TShiftState shift, int x, int y);
  virtual void ContextPopup(int col, int row, const QPoint& clientPos);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  enum class TDragState { None, ColSizing, RowSizing, ColMoving, RowMoving };
  struct TDrag {
    TDragState State = TDragState::None;
    int Index = -1;       // the column or row being resized or moved
    int StartPos = 0;     // press position along the dragged direction
    int StartSize = 0;    // size of the resized cell at the press
    int Target = -1;      // where a moved column or row would go
    bool Started = false; // a move has passed the drag distance
  };

  void ApplyLineWidths();
  void SetSize(TGridAxis& axis, int index, int size, bool columns);
  void SetSizes(TGridAxis& axis, const std::vector<int>& sizes, bool columns);
  void SetDefaultSize(TGridAxis& axis, int size, bool columns);
  void SetCount(TGridAxis& axis, int count);
  void SetFixed(TGridAxis& axis, int count);
  void SetFirst(TGridAxis& axis, int first);
  void ClampToView();
  void AfterLayoutChange();
  void UpdateScrollBars();
  void SetCurrentCell(int col, int row);
  void DispatchPress(QMouseEvent* event, TShiftState extra);
  bool BeginDrag(int x, int y);
  int SizingBorder(const TGridAxis& axis, int pos, int extent) const;
  int MoveTarget(const TGridAxis& axis, int pos, int extent) const;
  void UpdateSizingCursor(int x, int y);
  void PaintBackground(QPainter& painter, const QRect& dirty);
  void PaintCells(QPainter& painter, const QRect& dirty,
                  const std::vector<TGridAxis::TPlacedCell>& cols,
                  const std::vector<TGridAxis::TPlacedCell>& rows);
  void PaintLines(QPainter& painter, const std::vector<TGridAxis::TPlacedCell>& cols,
                  const std::vector<TGridAxis::TPlacedCell>& rows);
  void PaintMoveMark(QPainter& painter);
  int ViewWidth() const;
  int ViewHeight() const;

  TGridAxis cols_;
  TGridAxis rows_;
  TGridOptions options_;
  int currentCol_ = 1;
  int currentRow_ = 1;
  QColor color_;
  QColor fixedColor_;
  QColor lineColor_;
  TDrag drag_;
  int pressCol_ = -1;
  int pressRow_ = -1;
  bool syncingScrollBars_ = false;
};
