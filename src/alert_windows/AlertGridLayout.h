#pragma once
// The alert grid's column kinds and sizes: the kind of every type column (row), the
// relayout from the font and the kinds, automatic column widths, and adding, deleting and
// moving type columns (rows). Sums are taken in 64 bits: sizes from a window configuration
// string have no upper bound.
#include <string>
#include <vector>

#include "alert_windows/AlertGrids.h"

class TAlertGridLayout {
public:
  explicit TAlertGridLayout(TAlertGrid& grid) : grid_(grid) {}

  const std::vector<TDataTypes>& ColumnTypes() const { return columnTypes_; }
  // Ignores a negative index; extends the list with cdBlank up to `index` first.
  void SetColumnType(int index, TDataTypes kind);
  // cdBlank outside the list.
  TDataTypes GetColumnType(int index) const;
  // The number of entries of ColumnTypes, at least 1.
  int TypeCount() const;

  // Row heights and column widths from the font and the kinds, then OnWindowConfigChanged.
  // Does nothing when called from inside itself.
  void Relayout();
  bool InRelayout() const { return inRelayout_; }
  // Vertical directions: fits the type columns to the client width (never below 3 pixels,
  // icon and chart columns within their limits). Horizontal ones: nothing.
  void AutoSizeColumns();
  // Appends a type column (row), or reuses a blank last one, of `kind`; then relayout.
  void AddColumnOfType(TDataTypes kind);
  // TAlertGrid::DeleteColumn and DeleteRow.
  void DeleteColumn(int col);
  void DeleteRow(int row);
  // A type column (row) moved by the grid widget: its kind moves along. Alert columns
  // (rows) carry no kind.
  void ColumnMoved(int from, int to);
  void RowMoved(int from, int to);
  // Sets the type columns (rows) with their sizes, the direction and the formatting set,
  // then lays the grid out. An empty list leaves one cdBlank column.
  void ApplyWindowLayout(const std::vector<TGridColumnLayout>& columns,
                         TAlertGridDirection direction, const std::string& formattingName);

private:
  int TextHeight() const;
  void RelayoutVertical(int lineHeight);
  void RelayoutHorizontal(int lineHeight);
  void MoveColumnType(int from, int to);
  void TrimColumnTypes(int count);
  // Deletes column (`columns`) or row `index`: a type line with its kind, or an alert
  // line; an index outside them, or naming the header, does nothing.
  void DeleteLine(int index, bool columns);

  TAlertGrid& grid_;
  std::vector<TDataTypes> columnTypes_;
  bool inRelayout_ = false;
};
