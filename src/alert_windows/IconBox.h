#pragma once
// An icon of the "Configure Alerts" dialog: of an alert type (44 x 24, sunken frame, icon
// at 2,2) or of a filter (40 x 20, icon at 0,0). Its tag is the index of its choice in the
// dialog's choices. A left click opens the choice's help page; with right-click jumping
// enabled a right click shows the choice's row.
#include <string>
#include <QWidget>

class TConfigureAlertsForm;

class TIconBox : public QWidget {
public:
  enum class EKind { AlertType, Filter };
  TIconBox(TConfigureAlertsForm* form, QWidget* parent);
  void SetKind(EKind kind, int tag, bool rightClickJumps);
  // Makes the box an entry of a list of icons at the spot it was moved to: an alert type
  // box grows by 2 pixels on each side to 44 x 24, a filter box is 40 x 20; a right click
  // jumps to the choice's row, and `hint` (8-bit) is the plain-text tooltip.
  void SetListEntry(EKind kind, int tag, const std::string& hint);
  EKind Kind() const { return kind_; }
  int Tag() const { return tag_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  // Opens the help page of the box's choice.
  void ShowHelp() const;

  TConfigureAlertsForm* form_;
  EKind kind_ = EKind::AlertType;
  int tag_ = 0;
  bool rightClickJumps_ = false;
};
