// The owner-drawn grid: cell geometry and hit-testing with and without grid lines, scrolling
// by whole cells under fixed header cells, the drawing hook read back from pixels, border
// drags, header-cell moves, clicks and the size and count rules.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "alert_windows/DrawGrid.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

using Cell = std::pair<int, int>;  // (col, row)

QRgb ColourOf(int col, int row) { return qRgb(40 + col * 20, 30 + row * 7 % 200, 90); }

// A grid whose client area is exactly `width` x `height`: no frame, no scroll bars shown.
class DrawGridTest : public ::testing::Test {
protected:
  void SetUp() override { Fresh(std::make_unique<TDrawGrid>()); }

  void Fresh(std::unique_ptr<TDrawGrid> fresh) {
    grid = std::move(fresh);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->resize(300, 200);
    grid->show();
    ASSERT_EQ(grid->viewport()->size(), QSize(300, 200));
  }

  // Column widths and row heights given one by one.
  void Shape(const std::vector<int>& widths, const std::vector<int>& heights, int fixedCols,
             int fixedRows) {
    grid->SetColCount(static_cast<int>(widths.size()));
    grid->SetRowCount(static_cast<int>(heights.size()));
    grid->SetFixedCols(fixedCols);
    grid->SetFixedRows(fixedRows);
    for (size_t i = 0; i < widths.size(); ++i) grid->SetColWidths(int(i), widths[i]);
    for (size_t i = 0; i < heights.size(); ++i) grid->SetRowHeights(int(i), heights[i]);
  }

  // Paints every cell in its own colour, overdrawing its rectangle on purpose so that the
  // clipping shows; records the cells and states the hook saw.
  void PaintCellsInColours() {
    grid->OnDrawCell = [this](QPainter& painter, int col, int row, const QRect& rect,
                              TGridDrawState state) {
      drawn[{col, row}] = state;
      painter.fillRect(rect.adjusted(-6, -6, 6, 6), QColor(ColourOf(col, row)));
    };
  }

  QImage Grab() {
    drawn.clear();
    return grid->viewport()->grab().toImage();
  }

  Cell CellAt(int x, int y) const {
    int col = 99, row = 99;
    grid->MouseToCell(x, y, col, row);
    return {col, row};
  }

  std::unique_ptr<TDrawGrid> grid;
  std::map<Cell, TGridDrawState> drawn;
};

// Cell rectangles exclude the line after each cell, MouseToCell maps every pixel of a
// rectangle and the line after it back to that cell, and switching the lines off closes the
// gaps.
TEST_F(DrawGridTest, CellRectAndMouseToCellAgreeWithAndWithoutLines) {
  struct Case {
    TGridOptions options;
    std::vector<int> lefts;  // expected left of columns 0..2
    std::vector<int> tops;   // expected top of rows 0..2
  };
  const Case cases[] = {
      {goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine, {0, 21, 52}, {0, 16, 27}},
      {goVertLine, {0, 21, 52}, {0, 15, 25}},  // only vertical lines take room
      {0, {0, 20, 50}, {0, 15, 25}},
  };
  const int widths[] = {20, 30, 40};
  const int heights[] = {15, 10, 12};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Shape({20, 30, 40}, {15, 10, 12}, 1, 1);
    grid->SetOptions(c.options);
    const int lineX = c.lefts[1] - widths[0];
    const int lineY = c.tops[1] - heights[0];
    for (int col = 0; col < 3; ++col) {
      for (int row = 0; row < 3; ++row) {
        const QRect rect = grid->CellRect(col, row);
        EXPECT_EQ(rect, QRect(c.lefts[col], c.tops[row], widths[col], heights[row]));
        EXPECT_EQ(CellAt(rect.left(), rect.top()), Cell(col, row));
        EXPECT_EQ(CellAt(rect.right(), rect.bottom()), Cell(col, row));
        if (lineX > 0) {
          EXPECT_EQ(CellAt(rect.right() + lineX, rect.top()), Cell(col, row));
        }
        if (lineY > 0) {
          EXPECT_EQ(CellAt(rect.left(), rect.bottom() + lineY), Cell(col, row));
        }
      }
    }
    const int end = c.lefts[2] + widths[2] + lineX;
    EXPECT_EQ(CellAt(end - 1, 0), Cell(2, 0));
    EXPECT_EQ(CellAt(end, 0), Cell(-1, -1));
  }
}

// Points outside the cells give -1 for both, and cells out of view give empty rectangles.
TEST_F(DrawGridTest, OutsideTheCells) {
  Shape({20, 30, 40}, {15, 10, 12}, 1, 1);  // cells end at x 93 and y 40
  const std::pair<QPoint, Cell> points[] = {
      {{10, 5}, {0, 0}},    {{92, 39}, {2, 2}},  {{93, 5}, {-1, -1}},   {{10, 40}, {-1, -1}},
      {{-1, 5}, {-1, -1}},  {{10, -1}, {-1, -1}}, {{300, 5}, {-1, -1}}, {{10, 200}, {-1, -1}},
  };
  for (const auto& [point, cell] : points)
    EXPECT_EQ(CellAt(point.x(), point.y()), cell) << point.x() << "," << point.y();
  for (const Cell& cell : {Cell(3, 0), Cell(0, 3), Cell(-1, 0), Cell(0, -1)})
    EXPECT_TRUE(grid->CellRect(cell.first, cell.second).isEmpty());
}

// Scrolling moves by whole rows and columns: the header row and column stay where they are,
// rows above TopRow leave the view, and the first cell is kept inside its range.
TEST_F(DrawGridTest, ScrollsByWholeCellsUnderFixedHeaders) {
  grid->SetDefaultColWidth(49);  // 50 with the line: 6 columns fill 300
  grid->SetDefaultRowHeight(19);
  grid->SetColCount(20);
  grid->SetRowCount(30);  // 10 rows fill 200
  grid->SetTopRow(7);
  grid->SetLeftCol(4);
  EXPECT_EQ(grid->TopRow(), 7);
  EXPECT_EQ(grid->LeftCol(), 4);
  EXPECT_EQ(grid->CellRect(0, 0), QRect(0, 0, 49, 19));
  EXPECT_EQ(grid->CellRect(3, 0), QRect());          // scrolled off to the left
  EXPECT_EQ(grid->CellRect(4, 0), QRect(50, 0, 49, 19));
  EXPECT_EQ(grid->CellRect(0, 6), QRect());          // scrolled off the top
  EXPECT_EQ(grid->CellRect(0, 7), QRect(0, 20, 19 + 30, 19));
  EXPECT_EQ(CellAt(60, 25), Cell(4, 7));
  EXPECT_EQ(grid->verticalScrollBar()->value(), 7);

  struct Case {
    int asked;
    int expected;
  };
  // The last row at the bottom of the view: 30 rows, 9 scrollable ones fit.
  const Case rows[] = {{-3, 1}, {0, 1}, {1, 1}, {21, 21}, {22, 21}, {1000, 21}};
  for (const Case& c : rows) {
    grid->SetTopRow(c.asked);
    EXPECT_EQ(grid->TopRow(), c.expected) << c.asked;
  }
  grid->verticalScrollBar()->setValue(12);
  EXPECT_EQ(grid->TopRow(), 12);
  EXPECT_EQ(grid->verticalScrollBar()->maximum(), 21);

  grid->SetRowCount(15);  // fewer rows: the view may not stay past the last one
  EXPECT_EQ(grid->TopRow(), 6);
  grid->SetFixedRows(8);
  EXPECT_EQ(grid->TopRow(), 8);
}

// With scroll bars shown as needed, a horizontal bar that appears takes room from the
// rows: the greatest TopRow still brings the last row fully into view, and the vertical
// bar reaches exactly that row.
TEST_F(DrawGridTest, ScrollBarsAsNeededLeaveTheLastRowReachable) {
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  grid->SetDefaultRowHeight(19);
  grid->SetRowCount(10);  // exactly fills 200 pixels without a horizontal bar
  grid->SetColCount(3);
  QCoreApplication::sendPostedEvents();  // the bars come and go on a later turn
  EXPECT_EQ(grid->VisibleRowCount(), 9);
  grid->SetColCount(12);  // too wide: the horizontal bar appears
  QCoreApplication::sendPostedEvents();
  ASSERT_LT(grid->viewport()->height(), 200);
  grid->SetTopRow(1000);
  const QRect last = grid->CellRect(0, 9);
  ASSERT_FALSE(last.isEmpty());
  EXPECT_LE(last.bottom(), grid->viewport()->height() - 1);
  EXPECT_EQ(grid->verticalScrollBar()->maximum(), grid->TopRow());
  EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount(), 10);
}

// VisibleRowCount counts scrollable rows whose pixels all lie in view, from TopRow.
TEST_F(DrawGridTest, VisibleRowCount) {
  grid->SetDefaultRowHeight(20);  // rows start at 21, 42, 63 ...
  grid->SetRowCount(12);
  struct Case {
    int height;
    int top;
    int expectedTop;
    int expected;
  };
  const Case cases[] = {
      {62, 1, 1, 2},    // the second row ends exactly at the edge
      {61, 1, 1, 1},    // ...or one pixel past it
      {40, 1, 1, 0},    // no scrollable row fits
      {200, 1, 1, 8},   // row 8 ends at 8 * 21 + 20 = 188, row 9 would end at 209
      {200, 3, 3, 8},
      {200, 11, 4, 8},  // rows 4 to 11 fill the view
      {400, 5, 1, 11},  // every row in view
  };
  for (const Case& c : cases) {
    grid->resize(300, c.height);
    grid->SetTopRow(c.top);
    EXPECT_EQ(grid->TopRow(), c.expectedTop) << c.height << " " << c.top;
    EXPECT_EQ(grid->VisibleRowCount(), c.expected) << c.height << " " << c.top;
  }
}

// The hook is called for exactly the cells in view, header cells with gdFixed, each clipped
// to its rectangle; the grid lines and the area past the cells keep their colours.
TEST_F(DrawGridTest, DrawsExactlyTheVisibleCellsClipped) {
  grid->SetDefaultColWidth(69);  // columns at 0, 70, 140, 210, 280 (partly in view)
  grid->SetDefaultRowHeight(29);
  grid->SetColCount(8);
  grid->SetRowCount(1000);
  grid->SetTopRow(500);
  grid->SetLeftCol(3);
  PaintCellsInColours();
  const QImage image = Grab();

  std::set<Cell> expected;
  for (int col : {0, 3, 4, 5, 6})
    for (int row = 0; row < 7; ++row) expected.insert({col, row == 0 ? 0 : 499 + row});
  std::set<Cell> seen;
  for (const auto& [cell, state] : drawn) {
    seen.insert(cell);
    EXPECT_EQ((state & gdFixed) != 0, cell.first == 0 || cell.second == 0);
  }
  EXPECT_EQ(seen, expected);

  for (const Cell& cell : expected) {
    const QRect rect = grid->CellRect(cell.first, cell.second);
    ASSERT_FALSE(rect.isEmpty());
    const QRect inView = rect & QRect(0, 0, 300, 200);
    for (const QPoint p : {inView.topLeft(), inView.bottomRight(), inView.center()})
      EXPECT_EQ(image.pixel(p), ColourOf(cell.first, cell.second)) << cell.first << "," << cell.second;
  }
  const QRgb line = grid->GridLineColor().rgb();
  EXPECT_EQ(image.pixel(69, 10), line);   // after the header column
  EXPECT_EQ(image.pixel(139, 100), line); // after column 3
  EXPECT_EQ(image.pixel(100, 29), line);  // under the header row
  EXPECT_EQ(image.pixel(100, 59), line);  // under row 500
}

// Past the last column and row the grid shows its own colour.
TEST_F(DrawGridTest, AreaPastTheCellsHasTheGridColour) {
  Shape({20, 30, 40}, {15, 10, 12}, 1, 1);
  grid->SetColor(QColor(1, 2, 3));
  PaintCellsInColours();
  const QImage image = Grab();
  EXPECT_EQ(drawn.size(), 9u);
  EXPECT_EQ(image.pixel(150, 20), qRgb(1, 2, 3));
  EXPECT_EQ(image.pixel(30, 150), qRgb(1, 2, 3));
  EXPECT_EQ(image.pixel(30, 12), ColourOf(1, 0));
}

// Header lines and the other lines follow their own options; a line that is off leaves
// its gap in the background (the fixed colour beside header cells) as long as another
// line of its direction is on.
TEST_F(DrawGridTest, LineOptionsChooseTheLinesDrawn) {
  Shape({20, 30, 40}, {15, 10, 12}, 1, 1);  // lines at x 20, 51 and y 15, 26
  grid->SetColor(QColor(1, 2, 3));
  PaintCellsInColours();
  const QRgb line = grid->GridLineColor().rgb();
  const QRgb gap = qRgb(1, 2, 3);
  grid->SetFixedColor(QColor(4, 5, 6));
  const QRgb headerGap = qRgb(4, 5, 6);
  struct Case {
    TGridOptions options;
    QRgb headerVert, bodyVert, headerHorz, bodyHorz;
  };
  const Case cases[] = {
      {goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine, line, line, line, line},
      {goFixedVertLine | goFixedHorzLine, line, gap, line, gap},
      {goVertLine | goHorzLine, headerGap, line, headerGap, line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    grid->SetOptions(c.options);
    const QImage image = Grab();
    EXPECT_EQ(image.pixel(51, 5), c.headerVert);   // between header cells of row 0
    EXPECT_EQ(image.pixel(51, 20), c.bodyVert);    // between cells (1, 1) and (2, 1)
    EXPECT_EQ(image.pixel(20, 20), c.headerVert);  // after the header column
    EXPECT_EQ(image.pixel(30, 15), c.headerHorz);  // under the header row
    EXPECT_EQ(image.pixel(30, 26), c.bodyHorz);    // between rows 1 and 2
  }
}

// A size far beyond any screen is kept at the largest size, and the grid still paints and
// hit-tests.
TEST_F(DrawGridTest, HugeSizesStayInRange) {
  grid->SetColWidths(1, INT_MAX);
  grid->SetRowHeights(1, INT_MAX);
  grid->SetDefaultRowHeight(INT_MAX);
  EXPECT_EQ(grid->ColWidths(1), TDrawGrid::kMaxCellSize);
  EXPECT_EQ(grid->RowHeights(1), TDrawGrid::kMaxCellSize);
  PaintCellsInColours();
  const QImage image = Grab();
  EXPECT_EQ(image.pixel(200, 150), ColourOf(1, 0));  // the header row now fills the view
  EXPECT_EQ(CellAt(299, 199), Cell(1, 0));
  grid->SetTopRow(INT_MAX);
  EXPECT_EQ(grid->TopRow(), 4);
}

// Dragging a border in the header row resizes the column to its left; in the header column
// the row above. Each change is reported; without the option, or away from a border,
// nothing changes.
TEST_F(DrawGridTest, BorderDragResizes) {
  struct Case {
    TGridOptions options;
    QPoint press;
    QPoint release;
    int col, width;   // expected width of col, when col >= 0
    int row, height;  // expected height of row, when row >= 0
  };
  // Columns 0..4 are 64 wide (borders at 64, 129, 194), rows 24 high (borders at 24, 49).
  const Case cases[] = {
      {goColSizing, {129, 10}, {154, 12}, 1, 89, -1, 0},
      {goColSizing, {130, 10}, {110, 10}, 1, 44, -1, 0},  // one pixel right of the border
      {goColSizing, {64, 3}, {20, 3}, 0, 20, -1, 0},     // the header column itself
      {goColSizing, {129, 10}, {0, 10}, 1, 1, -1, 0},    // never below 1
      {goRowSizing, {30, 49}, {30, 80}, -1, 0, 1, 55},
      {goColSizing, {129, 40}, {154, 40}, 1, 64, -1, 0},  // below the header row
      {0, {129, 10}, {154, 10}, 1, 64, -1, 0},           // option off
      {goColSizing, {100, 10}, {154, 10}, 1, 64, -1, 0},  // not on a border
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press.x());
    Fresh(std::make_unique<TDrawGrid>());
    grid->SetOptions(grid->Options() | c.options);
    int changes = 0;
    grid->OnColWidthsChanged = [&changes] { ++changes; };
    grid->OnRowHeightsChanged = [&changes] { ++changes; };
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, c.press);
    QTest::mouseMove(grid->viewport(), (c.press + c.release) / 2);
    QTest::mouseMove(grid->viewport(), c.release);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, c.release);
    if (c.col >= 0) {
      EXPECT_EQ(grid->ColWidths(c.col), c.width);
    }
    if (c.row >= 0) {
      EXPECT_EQ(grid->RowHeights(c.row), c.height);
    }
    const bool changed = (c.col >= 0 && c.width != 64) || (c.row >= 0 && c.height != 24);
    EXPECT_EQ(changes > 0, changed);
  }
}

// Dragging a header-row cell over another column reports ColumnMoved with both indexes and
// carries the width along; header-column cells do the same for rows.
TEST_F(DrawGridTest, HeaderCellDragMoves) {
  struct Case {
    TGridOptions options;
    QPoint press;
    QPoint release;
    bool columns;
    int from, to;  // -1: no move
  };
  // Default shape: columns at 0, 65, 130, 195, 260; rows at 0, 25, 50, 75, 100.
  const Case cases[] = {
      {goColMoving, {80, 10}, {210, 10}, true, 1, 3},
      {goColMoving, {270, 10}, {70, 15}, true, 4, 1},
      {goColMoving, {140, 10}, {10, 10}, true, 2, 1},   // over the header column: first one
      {goColMoving, {80, 10}, {299, 60}, true, 1, 4},   // past the cells: the last one
      {goRowMoving, {10, 30}, {10, 110}, false, 1, 4},
      {goColMoving, {80, 10}, {82, 10}, true, -1, -1},  // under the drag distance
      {goColMoving, {10, 10}, {210, 10}, true, -1, -1}, // header columns do not move
      {goColMoving, {80, 40}, {210, 40}, true, -1, -1}, // not a header cell
      {0, {80, 10}, {210, 10}, true, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press.x());
    Fresh(std::make_unique<TDrawGrid>());
    grid->SetOptions(grid->Options() | c.options);
    if (c.columns && c.from >= 0) grid->SetColWidths(c.from, 50);
    std::vector<Cell> moves;
    grid->OnColumnMoved = [&moves](int from, int to) { moves.push_back({from, to}); };
    grid->OnRowMoved = [&moves](int from, int to) { moves.push_back({from, to}); };
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, c.press);
    QTest::mouseMove(grid->viewport(), c.release);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, c.release);
    if (c.from < 0) {
      EXPECT_TRUE(moves.empty());
      continue;
    }
    EXPECT_EQ(moves, std::vector<Cell>({{c.from, c.to}}));
    if (c.columns) {
      EXPECT_EQ(grid->ColWidths(c.to), 50);
      EXPECT_EQ(grid->ColWidths(c.from), 64);
    }
  }
}

// A press and release on one cell is a click on it; below the last row it is (-1, -1).
// A drag that resized or moved is no click.
TEST_F(DrawGridTest, ClicksReportTheCell) {
  grid->SetOptions(grid->Options() | goColSizing | goColMoving);
  std::vector<std::pair<Cell, Qt::MouseButton>> clicks;
  grid->OnCellClick = [&clicks](int col, int row, Qt::MouseButton button) {
    clicks.push_back({{col, row}, button});
  };
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(100, 60));
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(100, 60));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(100, 190));  // below row 4
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(80, 10));    // header cell
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(129, 10));   // a border
  const std::vector<std::pair<Cell, Qt::MouseButton>> expected = {
      {{1, 2}, Qt::LeftButton}, {{1, 2}, Qt::RightButton}, {{-1, -1}, Qt::LeftButton},
      {{1, 0}, Qt::LeftButton}};
  EXPECT_EQ(clicks, expected);
  EXPECT_EQ(grid->Col(), 1);  // the left click on a scrollable cell made it current
  EXPECT_EQ(grid->Row(), 2);
}

// The second press of a double click reaches MouseDown with ssDouble, and the cell
// double-click event names the cell; the current cell is drawn selected.
TEST_F(DrawGridTest, DoubleClickCarriesTheDoubleFlag) {
  struct RecordingGrid : TDrawGrid {
    std::vector<TShiftState> presses;
    void MouseDown(Qt::MouseButton button, TShiftState shift, int x, int y) override {
      presses.push_back(shift);
      TDrawGrid::MouseDown(button, shift, x, y);
    }
  };
  auto* recording = new RecordingGrid;
  Fresh(std::unique_ptr<TDrawGrid>(recording));
  std::vector<Cell> doubles;
  grid->OnCellDoubleClick = [&doubles](int col, int row, Qt::MouseButton) {
    doubles.push_back({col, row});
  };
  // A double click as widgets receive it: press, release, double-click press, release.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(140, 35));
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(140, 35));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(140, 35));
  ASSERT_EQ(recording->presses.size(), 2u);
  EXPECT_EQ(recording->presses[0] & (ssDouble | ssLeft), ssLeft);
  EXPECT_EQ(recording->presses[1] & (ssDouble | ssLeft), ssDouble | ssLeft);
  EXPECT_EQ(doubles, std::vector<Cell>({{2, 1}}));

  PaintCellsInColours();
  Grab();
  EXPECT_TRUE(drawn.at({2, 1}) & gdSelected);
  EXPECT_FALSE(drawn.at({1, 1}) & gdSelected);
}

// The context-menu request names the cell under the point.
TEST_F(DrawGridTest, ContextPopupNamesTheCell) {
  std::vector<std::pair<Cell, QPoint>> popups;
  grid->OnContextPopup = [&popups](int col, int row, const QPoint& pos) {
    popups.push_back({{col, row}, pos});
  };
  for (const QPoint pos : {QPoint(70, 30), QPoint(299, 199)}) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(grid->viewport(), &event);
  }
  const std::vector<std::pair<Cell, QPoint>> expected = {{{1, 1}, QPoint(70, 30)},
                                                         {{-1, -1}, QPoint(299, 199)}};
  EXPECT_EQ(popups, expected);
}

// Counts, fixed counts and sizes: new cells take the default, a default reaches every
// cell, bad values are clamped or ignored, and only real changes are reported.
TEST_F(DrawGridTest, CountAndSizeRules) {
  int widthChanges = 0;
  grid->OnColWidthsChanged = [&widthChanges] { ++widthChanges; };
  grid->SetColWidths(2, 30);
  grid->SetColWidths(2, 30);
  grid->SetColWidths(5, 30);   // no such column
  grid->SetColWidths(-1, 30);
  EXPECT_EQ(widthChanges, 1);
  grid->SetColWidths(3, -7);
  EXPECT_EQ(grid->ColWidths(3), 0);
  EXPECT_EQ(grid->ColWidths(99), 0);

  grid->SetDefaultColWidth(40);
  EXPECT_EQ(widthChanges, 3);
  for (int col = 0; col < grid->ColCount(); ++col) EXPECT_EQ(grid->ColWidths(col), 40);
  grid->SetDefaultColWidth(40);
  EXPECT_EQ(widthChanges, 3);
  grid->SetColCount(7);
  EXPECT_EQ(grid->ColWidths(6), 40);
  EXPECT_EQ(widthChanges, 3);  // counts do not report sizes

  grid->SetFixedRows(3);
  grid->SetRowCount(2);  // at or below the fixed count
  EXPECT_EQ(grid->FixedRows(), 1);
  grid->SetRowCount(-4);
  EXPECT_EQ(grid->RowCount(), 1);
  EXPECT_EQ(grid->FixedRows(), 0);
  grid->SetFixedCols(50);
  EXPECT_EQ(grid->FixedCols(), 6);
  grid->SetFixedCols(-2);
  EXPECT_EQ(grid->FixedCols(), 0);
}

// Moving keeps each size with its column; deleting moves the column to the end first and
// drops the last one; the only column stays.
TEST_F(DrawGridTest, MoveAndDeleteCarrySizes) {
  Shape({10, 20, 30, 40, 50}, {24, 24}, 0, 1);
  std::vector<Cell> moves;
  grid->OnColumnMoved = [&moves](int from, int to) { moves.push_back({from, to}); };
  grid->MoveColumn(3, 1);
  grid->MoveColumn(2, 2);
  grid->MoveColumn(0, 5);
  EXPECT_EQ(moves, std::vector<Cell>({{3, 1}}));
  grid->DeleteColumn(0);
  EXPECT_EQ(moves, std::vector<Cell>({{3, 1}, {0, 4}}));
  std::vector<int> widths;
  for (int col = 0; col < grid->ColCount(); ++col) widths.push_back(grid->ColWidths(col));
  EXPECT_EQ(widths, std::vector<int>({40, 20, 30, 50}));
  for (int i = 0; i < 5; ++i) grid->DeleteColumn(0);
  EXPECT_EQ(grid->ColCount(), 1);
  grid->DeleteRow(0);
  EXPECT_EQ(grid->RowCount(), 1);
}

// A hook that raises is reported and the other cells are still drawn.
TEST_F(DrawGridTest, RaisingHookIsReported) {
  Shape({20, 30}, {15, 10}, 1, 1);
  int calls = 0;
  grid->OnDrawCell = [&calls](QPainter&, int col, int row, const QRect&, TGridDrawState) {
    ++calls;
    if (col == 1 && row == 1) throw std::runtime_error("bad cell");
  };
  Grab();
  EXPECT_EQ(calls, 4);
  test_support::ProcessPostedEvents();  // reported after the paint event, not inside it
  ASSERT_NE(SharedDebugWindow(), nullptr);
  const std::string reported = SharedDebugWindow()->PendingText() +
                               SharedDebugWindow()->Lines().join("\n").toStdString();
  EXPECT_NE(reported.find("bad cell"), std::string::npos);
  EXPECT_NE(reported.find("DrawGrid, DrawCell"), std::string::npos);
}

}  // namespace
