/*
 * Turns cell sizes into pixel positions and back for one direction of a grid. Each walk lays out
 * the fixed cells from pixel 0 and then continues directly with First, so the cells from Fixed to
 * First - 1 take no space. Nothing is cached: a change to Sizes, First or LineWidth shows in the
 * next call.
 */
#include "alert_windows/GridAxis.h"

#include <algorithm>
#include <cstdint>

int TGridAxis::Size(int index) const {
  return index >= 0 && index < Count() ? Sizes[index] : 0;
}

int TGridAxis::Start(int index, int extent) const {
  if (index < 0 || index >= Count() || (index >= Fixed && index < First)) return -1;
  // The sum is 64 bits wide, so that large sizes cannot overflow it before the comparison with
  // extent ends the walk.
  int64_t pos = 0;
  for (int i = 0; i < Fixed && i < index && pos < extent; ++i)
    pos += int64_t(Sizes[i]) + LineWidth;
  // With sizes of 20, LineWidth 1, Fixed 1 and First 3, cell 4 starts at 21 + 21 = 42.
  for (int i = First; index >= Fixed && i < index && pos < extent; ++i)
    pos += int64_t(Sizes[i]) + LineWidth;
  return pos < extent ? static_cast<int>(pos) : -1;
}

int TGridAxis::CellAt(int pos, int extent) const {
  if (pos < 0 || pos >= extent) return -1;
  int64_t start = 0;
  for (int i = 0; i < Fixed; ++i) {
    start += int64_t(Sizes[i]) + LineWidth;
    if (pos < start) return i;
  }
  for (int i = First; i < Count(); ++i) {
    start += int64_t(Sizes[i]) + LineWidth;
    if (pos < start) return i;
  }
  return -1;
}

int TGridAxis::FixedExtent(int extent) const {
  int64_t pos = 0;
  for (int i = 0; i < Fixed && pos < extent; ++i) pos += int64_t(Sizes[i]) + LineWidth;
  return static_cast<int>(std::min<int64_t>(pos, extent));
}

int TGridAxis::FullyVisibleCount(int extent) const {
  int64_t pos = FixedExtent(extent);
  int count = 0;
  // The line after a cell need not fit, so it is left out of the test and added only for the next
  // cell.
  for (int i = First; i < Count() && pos + Sizes[i] <= extent; ++i) {
    ++count;
    pos += int64_t(Sizes[i]) + LineWidth;
  }
  return count;
}

int TGridAxis::MaxFirst(int extent) const {
  const int last = Count() - 1;
  if (last < Fixed) return Fixed;
  const int64_t room = extent - FixedExtent(extent);
  int first = last;
  int64_t used = Sizes[last];
  // With five cells of 20, LineWidth 1, Fixed 1 and extent 70, the room is 49: cells 4 and 3 need
  // 41, a third would need 62, so the result is 3. The last cell is accepted even when it alone
  // exceeds the room.
  while (first - 1 >= Fixed && used + LineWidth + int64_t(Sizes[first - 1]) <= room) {
    used += LineWidth + int64_t(Sizes[first - 1]);
    --first;
  }
  return first;
}

int TGridAxis::LastVisible(int extent) const {
  int64_t pos = FixedExtent(extent);
  int last = Fixed - 1;
  for (int i = First; i < Count() && pos < extent; ++i) {
    last = i;
    pos += int64_t(Sizes[i]) + LineWidth;
  }
  return last;
}

int TGridAxis::End(int extent) const {
  int64_t pos = 0;
  for (int i = 0; i < Fixed && pos < extent; ++i) pos += int64_t(Sizes[i]) + LineWidth;
  for (int i = First; i < Count() && pos < extent; ++i) pos += int64_t(Sizes[i]) + LineWidth;
  return static_cast<int>(std::min<int64_t>(pos, extent));
}

std::vector<TGridAxis::TPlacedCell> TGridAxis::InView(int extent) const {
  std::vector<TPlacedCell> cells;
  int64_t pos = 0;
  for (int i = 0; i < Fixed && pos < extent; ++i) {
    cells.push_back({i, static_cast<int>(pos)});
    pos += int64_t(Sizes[i]) + LineWidth;
  }
  for (int i = First; i < Count() && pos < extent; ++i) {
    cells.push_back({i, static_cast<int>(pos)});
    pos += int64_t(Sizes[i]) + LineWidth;
  }
  return cells;
}
