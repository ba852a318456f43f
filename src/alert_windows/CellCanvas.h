#pragma once
// The drawing surface the cell painters work on. Rectangles are right- and bottom-exclusive
// in the painters' terms: a cell (L, T, R, B) is QRect(L, T, R - L, B - T).
#include <string>
#include <QColor>
#include <QImage>
#include <QRect>

// The rectangle (left, top) to (right, bottom), right and bottom exclusive; empty when
// they cross.
inline QRect ExclusiveRect(int left, int top, int right, int bottom) {
  return QRect(left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0);
}

// The drawing surface of one cell. Text is measured and drawn in the current font: the
// grid's font, plain or bold.
class TCellCanvas {
public:
  virtual ~TCellCanvas() = default;
  virtual void SetBold(bool bold) = 0;
  virtual void SetTextColor(const QColor& color) = 0;
  virtual int TextWidth(const std::string& text) = 0;
  // The height of a line of text ("Xy()").
  virtual int LineHeight() = 0;
  // Names the current font for caches of measured text: equal keys measure alike.
  virtual std::string FontKey() { return std::string(); }
  virtual void FillRect(const QRect& rect, const QColor& color) = 0;
  // Tiles `texture` over `rect`, the tiles aligned with the widget's origin.
  virtual void FillTexture(const QRect& rect, const QImage& texture) = 0;
  // A raised inner edge: light on the top and left line, dark on the bottom and right.
  virtual void DrawRaisedEdge(const QRect& rect) = 0;
  // One line with its top-left corner at (x, y), clipped to `clip`. With `opaque`, the
  // line's box is filled with that colour first; else the background shows around it.
  virtual void DrawTextLine(int x, int y, const QRect& clip, const std::string& text,
                            const QColor* opaque) = 0;
  // `image` stretched over `target`.
  virtual void DrawImage(const QRect& target, const QImage& image) = 0;
};
