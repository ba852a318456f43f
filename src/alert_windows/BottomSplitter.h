#pragma once
#include <functional>
#include <QWidget>

class QRubberBand;

// A 2-pixel bar above one bottom control that resizes it by dragging: a line follows the
// mouse and the control changes when the button is released. The owner sets the hooks.
class TBottomSplitter : public QWidget {
public:
  static constexpr int kHeight = 2;

  explicit TBottomSplitter(QWidget* parent);

  std::function<int()> ControlHeight;            // height of the control below
  std::function<void(int)> SetControlHeight;     // applied at release
  std::function<bool(int& newSize)> OnCanResize; // may change newSize; false refuses
  std::function<void()> OnMoved;                 // after the control was resized
  int MinSize = 1;                               // a smaller size snaps to 0

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  // The size the control would get with the mouse at `globalY`, after OnCanResize; false
  // when refused.
  bool SizeAt(int globalY, int& size) const;
  void ShowLineFor(int size);

  bool dragging_ = false;
  int pressGlobalY_ = 0;
  int startHeight_ = 0;
  QRubberBand* line_ = nullptr;
};
