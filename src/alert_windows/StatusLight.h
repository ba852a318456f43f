#pragma once
#include <functional>
#include <QImage>
#include <QWidget>

// One of the three light pictures: a 17 x 17 image that reports double clicks.
class TStatusLight : public QWidget {
public:
  TStatusLight(QWidget* parent, QImage picture);

  const QImage& Picture() const { return picture_; }
  std::function<void()> OnDoubleClick;  // skipped when unset

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
  QImage picture_;
};
