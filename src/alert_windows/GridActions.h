#pragma once
// The actions behind the alert grid's popup-menu items: the base TGridAction and one
// class per kind of item.
#include <cstdint>
#include <vector>

#include "alert_windows/AlertGrids.h"

class QAction;

// What an item does: Update brings its state action up to date when the submenu that holds
// it opens; Execute runs when the item is clicked while enabled.
class TGridAction {
public:
  explicit TGridAction(TAlertGrid& grid) : Grid(grid) {}
  virtual ~TGridAction() = default;
  virtual void Update(QAction& state) { (void)state; }
  virtual void Execute(QAction& state) = 0;

  TAlertGrid& Grid;
};

// Shows or hides one kind: checked when some type column (row) has the kind.
class TAlertGridColumnAction : public TGridAction {
public:
  TAlertGridColumnAction(TAlertGrid& grid, TDataTypes kind) : TGridAction(grid), Kind(kind) {}
  void Update(QAction& state) override;
  void Execute(QAction& state) override;
  TDataTypes Kind;
};

// Removes the type column (row) under the point where the menu was opened.
class TSelectedColumnAction : public TGridAction {
public:
  using TGridAction::TGridAction;
  void Update(QAction& state) override;
  void Execute(QAction& state) override;
  bool Vertical = true;
  int32_t Index = -1;
  TDataTypes Kind = cdBlank;
};

// Adds every kind from cdIcon to cdDailyChart that no type column (row) shows.
class TAddAllDataTypesAction : public TGridAction {
public:
  using TGridAction::TGridAction;
  void Update(QAction& state) override;
  void Execute(QAction& state) override;
  std::vector<TDataTypes> Missing;
};

// A host item: raises OnCustomMenu with its caption and id.
class TCustomMenuItemAction : public TGridAction {
public:
  TCustomMenuItemAction(TAlertGrid& grid, int32_t id) : TGridAction(grid), Id(id) {}
  void Execute(QAction& state) override;
  int32_t Id;
};

class TDirectionAction : public TGridAction {
public:
  TDirectionAction(TAlertGrid& grid, TAlertGridDirection direction)
      : TGridAction(grid), Direction(direction) {}
  void Execute(QAction& state) override;
  TAlertGridDirection Direction;
};

// Chooses the formatting set named by its state action (a TFormattingAction).
class TFormattingSetAction : public TGridAction {
public:
  using TGridAction::TGridAction;
  void Execute(QAction& state) override;
};
