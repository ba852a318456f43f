#pragma once
// The geometry of one direction of a TDrawGrid.
#include <vector>

// One direction of the grid: the columns (across) or the rows (down). Sizes exclude the
// grid line that follows every cell; LineWidth is that line's width, 0 while no line of
// the direction is drawn. Every walk stops at the edge of the view.
class TGridAxis {
public:
  std::vector<int> Sizes;
  int DefaultSize = 0;
  int Fixed = 0;      // cells 0 .. Fixed-1 never scroll
  int First = 0;      // first scrollable cell in view, Fixed .. Count()-1
  int LineWidth = 0;

  int Count() const { return static_cast<int>(Sizes.size()); }
  // The size of cell `index`; 0 outside the cells.
  int Size(int index) const;
  // The start of cell `index` in a view `extent` pixels long; -1 when no part of it is in
  // view (scrolled off, beyond the edge or outside the cells).
  int Start(int index, int extent) const;
  // The cell that covers `pos` (a cell covers its own pixels and the line after them);
  // -1 outside the cells.
  int CellAt(int pos, int extent) const;
  // The pixels taken by the header cells and their lines, at most `extent`.
  int FixedExtent(int extent) const;
  // The scrollable cells from First whose pixels all lie in view.
  int FullyVisibleCount(int extent) const;
  // The greatest First that still leaves no view space unused past the last cell.
  int MaxFirst(int extent) const;
  // The last cell with any pixel in view; Fixed - 1 when no scrollable cell is in view.
  int LastVisible(int extent) const;

  // The pixel after the last cell in view and its line, at most `extent`.
  int End(int extent) const;

  struct TPlacedCell {
    int Index;
    int Start;
  };
  // The header cells, then the scrollable cells from First, that start inside the view.
  std::vector<TPlacedCell> InView(int extent) const;
};
