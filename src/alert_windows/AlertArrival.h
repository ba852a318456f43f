#pragma once
// The alert grid's live side: batches from the window connection, kept in the grid's alert
// list while the user's place is kept, the each-alert event, and the clicks that describe
// or select an alert.
#include <string>

#include "alert_windows/AlertGrids.h"

class TAlertArrival {
public:
  explicit TAlertArrival(TAlertGrid& grid) : grid_(grid) {}

  // The connection's batches. An empty batch is a tick that repaints the visible age
  // cells. OnEachAlert is raised for every alert of a copy of the batch, oldest first; the
  // loop stops when the grid is released inside it.
  void AlertsArrived(const TAlertRecords& alerts, bool historical);
  // True while a batch is stored.
  bool Suspended() const { return suspended_; }

  // What lies under a client point. AlertIndex is reported also for an alert cell whose
  // index holds no alert (kind ckNothing).
  void GetCellInfo(const QPoint& point, int& alertIndex, TDataTypes& dataType,
                   TCellKind& cellKind) const;
  // TAlertGrid::MouseDown keeps the buttons of the press; MouseUp runs before the grid
  // widget's own handling: a left release describes the alert under it and selects it by
  // the allowed clicks, a double click on the header row fits the columns. False when the
  // grid was released meanwhile.
  void MouseDown(TShiftState shift) { lastShift_ = shift; }
  bool MouseUp(int x, int y);

  const TAlertRecord& CurrentAlert() const { return currentAlert_; }
  TAlertGridSelectionType AllowSelectionType() const { return allowSelectionType_; }
  void SetAllowSelectionType(TAlertGridSelectionType value) { allowSelectionType_ = value; }
  TAlertGridSelectionType CurrentSelectionType() const { return currentSelectionType_; }
  TShiftState LastShift() const { return lastShift_; }

  // Symbol + " at " + the time in the most detailed format + ":  " + Description.
  static std::string DescriptionText(const TAlertRecord& alert);

private:
  void StoreBatch(const TAlertRecords& alerts, bool historical);
  void KeepPlace(int position);
  void RepaintAgeCells();
  void DeliverEachAlert(const TAlertRecords& batch, bool historical);
  void HandleRelease(int x, int y);
  void Select(int alertIndex, TAlertGridSelectionType how);

  TAlertGrid& grid_;
  TAlertRecord currentAlert_;
  bool suspended_ = false;
  TAlertGridSelectionType allowSelectionType_ = agstDoubleClick;
  TAlertGridSelectionType currentSelectionType_ = agstNone;
  TShiftState lastShift_ = 0;
};
