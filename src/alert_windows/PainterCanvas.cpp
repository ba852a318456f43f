/*
 * Draws cells through a QPainter owned by the caller, in one font whose only changing style is
 * bold. The font, its metrics, the cached key and the last measured text belong together: SetBold
 * changes the font and renews the rest, and the measuring and drawing methods rely on that. The
 * text colour waits here until DrawTextLine makes it the pen, so SetTextColor has to come before
 * the drawing it is meant for.
 */
#include "alert_windows/PainterCanvas.h"

#include <algorithm>
#include <QPainter>

#include "platform/TextConversions.h"

namespace {

QFont PlainFont(const QFont& font) {
  QFont plain(font);
  plain.setBold(false);
  plain.setItalic(false);
  plain.setUnderline(false);
  plain.setStrikeOut(false);
  return plain;
}

}  // namespace

TPainterCanvas::TPainterCanvas(QPainter& painter, const QFont& font, const QColor& light,
                               const QColor& dark)
    : painter_(painter), font_(PlainFont(font)), metrics_(font_), light_(light), dark_(dark) {
  painter_.setFont(font_);
}

void TPainterCanvas::SetBold(bool bold) {
  if (font_.bold() == bold) return;
  // The metrics, the key and the measured width all derive from the font, so they change with it;
  // a leftover from the other weight would give wrong widths.
  font_.setBold(bold);
  metrics_ = QFontMetrics(font_);
  fontKey_.clear();
  measuredText_.clear();
  measuredWidth_ = 0;
  painter_.setFont(font_);
}

std::string TPainterCanvas::FontKey() {
  if (fontKey_.empty()) fontKey_ = font_.key().toStdString();
  return fontKey_;
}

void TPainterCanvas::SetTextColor(const QColor& color) { textColor_ = color; }

int TPainterCanvas::TextWidth(const std::string& text) {
  // A single character skips text shaping: Ellipsize measures every character by itself.
  if (text.size() == 1) return metrics_.horizontalAdvance(QChar(static_cast<uchar>(text[0])));
  // A painter measures a text to decide on it and again to place it.
  if (text != measuredText_) {
    measuredText_ = text;
    measuredWidth_ = metrics_.horizontalAdvance(Latin1(text));
  }
  return measuredWidth_;
}

void TPainterCanvas::FillRect(const QRect& rect, const QColor& color) {
  painter_.fillRect(rect, color);
}

void TPainterCanvas::FillTexture(const QRect& rect, const QImage& texture) {
  // The painter's origin is the widget's, so the tiles start there.
  painter_.fillRect(rect, QBrush(texture));
}

void TPainterCanvas::DrawRaisedEdge(const QRect& rect) {
  if (rect.isEmpty()) return;
  painter_.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light_);
  painter_.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light_);
  // bottom() and right() are the last row and column inside the rectangle, so the edge stays
  // within it. Drawn last, the dark lines take the bottom-left and top-right corners.
  painter_.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), dark_);
  painter_.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), dark_);
}

void TPainterCanvas::DrawTextLine(int x, int y, const QRect& clip, const std::string& text,
                                  const QColor* opaque) {
  const QString line = Latin1(text);
  if (opaque) {
    // The background covers just the text's width and one line height, cut to the clip.
    painter_.fillRect(QRect(x, y, metrics_.horizontalAdvance(line), metrics_.height()) & clip,
                      *opaque);
  }
  const QRect box = ExclusiveRect(x, y, clip.left() + clip.width(), clip.top() + clip.height()) & clip;
  if (box.isEmpty()) return;
  painter_.setPen(textColor_);
  painter_.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}

void TPainterCanvas::DrawImage(const QRect& target, const QImage& image) {
  painter_.drawImage(target, image);
}
