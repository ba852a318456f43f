/*
 * Carries out the items of the alert grid's popup menu and keeps their captions, check marks and
 * enabled states in step with the grid. Update reads the grid and, for the selected column and
 * "Add All" items, leaves what it found in the action; Execute acts on that, so Update has to come
 * first. A vertical grid holds its kinds in columns, any other in rows, and one path serves both.
 */
#include "alert_windows/GridActions.h"

#include <algorithm>
#include <QAction>
#include <QPointer>

#include "alert_windows/AlertGridMenu.h"
#include "alert_windows/FormattingAction.h"
#include "platform/TextConversions.h"

void TAlertGridColumnAction::Update(QAction& state) {
  const auto& types = Grid.ColumnTypes();
  state.setText(Latin1(DataTypeCaptions[Kind]));
  state.setCheckable(true);
  state.setChecked(std::find(types.begin(), types.end(), Kind) != types.end());
}

void TAlertGridColumnAction::Execute(QAction& state) {
  if (!state.isChecked()) {
    Grid.AddColumnOfType(Kind);
    return;
  }
  const auto& types = Grid.ColumnTypes();
  const auto found = std::find(types.begin(), types.end(), Kind);
  if (found == types.end()) return;  // the column went since the last update
  // The position in ColumnTypes() is also the column or row number to delete. With a kind present
  // twice, one click removes the first and the item stays checked at the next update.
  const int index = static_cast<int>(found - types.begin());
  if (Grid.Vertical())
    Grid.DeleteColumn(index);
  else
    Grid.DeleteRow(index);
}

void TSelectedColumnAction::Update(QAction& state) {
  Vertical = Grid.Vertical();
  QPoint point = Grid.PopupMenu().PopupPoint();
  // Only the position across the type columns counts, so the other coordinate becomes 0: a menu
  // opened at (120, 300) in a vertical grid is tested at (120, 0).
  if (Vertical)
    point.setY(0);
  else
    point.setX(0);
  int col = -1;
  int row = -1;
  Grid.MouseToCell(point.x(), point.y(), col, row);
  Index = Vertical ? col : row;
  Kind = Index >= 0 ? Grid.GetColumnType(Index) : cdBlank;
  if (Kind == cdBlank) Index = -1;
  state.setEnabled(Kind != cdBlank);
  if (Kind != cdBlank)
    state.setText(QStringLiteral("Remove \"") + Latin1(DataTypeCaptions[Kind]) + QLatin1Char('"'));
  else
    state.setText(QStringLiteral("Remove the ") + (Vertical ? QStringLiteral("Column") : QStringLiteral("Row")) +
                  QStringLiteral(" Under the Mouse"));
}

// Acts only while the column (row) that the last update named is still there, in the same
// orientation and of the same kind: never on an alert column, the header or index -1.
void TSelectedColumnAction::Execute(QAction&) {
  if (Index < 0 || Kind == cdBlank) return;
  if (Vertical != Grid.Vertical() || Grid.GetColumnType(Index) != Kind) return;
  if (Vertical)
    Grid.DeleteColumn(Index);
  else
    Grid.DeleteRow(Index);
}

void TAddAllDataTypesAction::Update(QAction& state) {
  const auto& types = Grid.ColumnTypes();
  Missing.clear();
  for (int kind = cdIcon; kind <= cdDailyChart; ++kind)
    if (std::find(types.begin(), types.end(), kind) == types.end()) Missing.push_back(static_cast<TDataTypes>(kind));
  state.setText(QStringLiteral("Add All"));
  state.setEnabled(!Missing.empty());
}

void TAddAllDataTypesAction::Execute(QAction&) {
  // Adding a column may release the grid and this action with it, so the loop uses nothing but the
  // guard and the local copy.
  QPointer<TAlertGrid> grid(&Grid);
  const std::vector<TDataTypes> kinds = Missing;  // a relayout's event may update us again
  for (TDataTypes kind : kinds) {
    if (!grid) return;
    grid->AddColumnOfType(kind);
  }
}

void TCustomMenuItemAction::Execute(QAction& state) {
  if (!Grid.OnCustomMenu) return;
  // The copy keeps the function alive while it runs, even when the handler replaces or clears
  // OnCustomMenu.
  const TCustomMenuCallback callback = Grid.OnCustomMenu;
  callback(Bytes(state.text()), Id);
}

void TDirectionAction::Execute(QAction&) { Grid.SetDirection(Direction); }

void TFormattingSetAction::Execute(QAction& state) {
  if (auto* formatting = dynamic_cast<TFormattingAction*>(&state)) Grid.SetFormatting(formatting->FormattingName);
}
