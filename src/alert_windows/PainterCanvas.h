#pragma once
// The cell canvas of the alert grid's paint events.
#include <string>
#include <QColor>
#include <QFont>
#include <QFontMetrics>

#include "alert_windows/CellCanvas.h"

class QPainter;

// A canvas over a QPainter: the grid's font with every style but bold cleared.
class TPainterCanvas : public TCellCanvas {
public:
  TPainterCanvas(QPainter& painter, const QFont& font, const QColor& light, const QColor& dark);
  void SetBold(bool bold) override;
  void SetTextColor(const QColor& color) override;
  int TextWidth(const std::string& text) override;
  int LineHeight() override { return metrics_.height(); }
  std::string FontKey() override;
  void FillRect(const QRect& rect, const QColor& color) override;
  void FillTexture(const QRect& rect, const QImage& texture) override;
  void DrawRaisedEdge(const QRect& rect) override;
  void DrawTextLine(int x, int y, const QRect& clip, const std::string& text,
                    const QColor* opaque) override;
  void DrawImage(const QRect& target, const QImage& image) override;

private:
  QPainter& painter_;
  QFont font_;
  QFontMetrics metrics_;
  std::string fontKey_;  // made on first use
  QColor light_;
  QColor dark_;
  QColor textColor_;
  std::string measuredText_;
  int measuredWidth_ = 0;
};
