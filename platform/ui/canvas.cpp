/*
 * Draws into a backing QImage through short-lived painters and implements the bitmap and brush
 * handles that PatBlt needs. The drawing calls go through Draw, which skips a null image, applies
 * the paint clip and then tells the control through OnChanged. Resize and Fill bypass it: they
 * ignore the clip and notify nobody. PatBlt also keeps the region of pixels currently inverted.
 */
#include "platform/ui/canvas.h"

#include <QPainter>
#include <algorithm>

#include "platform/ui/qt_text.h"

namespace ui {

namespace {

// HBITMAP and HBRUSH are the same pointer type, so the functions below tell the objects apart with
// dynamic_cast.
struct GdiBitmap : GdiObject {
  QImage image;
};

struct GdiBrush : GdiObject {
  QImage pattern;
};

QPen ToQPen(const TPen& pen) {
  if (pen.Style == psClear) return QPen(Qt::NoPen);
  QPen q(ToQColor(pen.Color));
  // A width of 0 or less is drawn as one pixel.
  q.setWidth(std::max(pen.Width, 1));
  if (pen.Style == psDot) q.setStyle(Qt::DotLine);
  if (pen.Style == psDash) q.setStyle(Qt::DashLine);
  return q;
}

}  // namespace

HBITMAP CreateBitmap(int width, int height, unsigned planes, unsigned bitCount, const void* bits) {
  // Each row is read as two bytes, which is where the limit of 16 pixels comes from; `bits` must
  // hold height * 2 bytes.
  if (planes != 1 || bitCount != 1 || width <= 0 || width > 16 || height <= 0 || !bits) return nullptr;
  auto* bitmap = new GdiBitmap;
  bitmap->image = QImage(width, height, QImage::Format_RGB32);
  const auto* rows = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For x = 9, y = 1 this reads byte 1 * 2 + 1 = 3, and the next line tests its bit 7 - 1 = 6.
      const uint8_t byte = rows[y * 2 + x / 8];   // rows are 16-bit words, leftmost pixel in the high bit
      const bool set = (byte >> (7 - x % 8)) & 1;
      bitmap->image.setPixel(x, y, set ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
  return bitmap;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto* source = dynamic_cast<GdiBitmap*>(bitmap);
  if (!source) return nullptr;
  auto* brush = new GdiBrush;
  // The brush has its own copy, so the bitmap may be deleted first.
  brush->pattern = source->image.copy();
  return brush;
}

bool DeleteObject(HGDIOBJ object) {
  if (!object) return false;
  delete object;
  return true;
}

TCanvas::TCanvas() : image_(0, 0, QImage::Format_RGB32) {}

template <class F>
void TCanvas::Draw(F&& draw) {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  if (!clip_.isEmpty()) painter.setClipRegion(clip_);
  draw(painter);
  // Ended before the callback, so OnChanged sees a finished image that no painter holds.
  painter.end();
  if (OnChanged) OnChanged();
}

void TCanvas::Resize(int width, int height, TColor fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size keeps the picture, and `fill` is not used.
  if (width == image_.width() && height == image_.height()) return;
  QImage next(width, height, QImage::Format_RGB32);
  next.fill(ToQColor(fill));
  if (!image_.isNull() && !next.isNull()) {
    QPainter painter(&next);
    painter.drawImage(0, 0, image_);
  }
  image_ = next;
  // Drops inverted areas that the smaller image no longer has.
  inverted_ &= QRegion(0, 0, width, height);
}

void TCanvas::Fill(const QRegion& region, TColor color) {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  painter.setClipRegion(region);
  painter.fillRect(image_.rect(), ToQColor(color));
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 <= x1 || y2 <= y1 || image_.isNull()) return;
  // Edges beyond the image stay beyond it, one pixel out, so the sizes below cannot overflow.
  const QRect near = image_.rect().adjusted(-1, -1, 1, 1);
  const QRect r = ClipToBounds(x1, y1, x2, y2, near);
  if (r.isEmpty()) return;
  // QRect::right() and bottom() are the last pixels inside, so 1 is added to get back to excluded
  // edges.
  x1 = r.left(), y1 = r.top(), x2 = r.right() + 1, y2 = r.bottom() + 1;
  Draw([&](QPainter& p) {
    if (Brush.Style != bsClear) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), ToQColor(Brush.Color));
    if (Pen.Style != psClear) {
      p.setPen(ToQPen(Pen));
      p.setBrush(Qt::NoBrush);
      // A one-pixel pen draws an outline one larger than the given size, hence the - 1:
      // Rectangle(2, 2, 8, 6) has its sides in columns 2 and 7.
      p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    }
  });
}

void TCanvas::FillRect(const TRect& r) {
  if (Brush.Style == bsClear) return;
  const QRect area = ClipToBounds(r.Left, r.Top, r.Right, r.Bottom, image_.rect());
  if (area.isEmpty()) return;
  Draw([&](QPainter& p) { p.fillRect(area, ToQColor(Brush.Color)); });
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.size() < 2 || Pen.Style == psClear) return;
  Draw([&](QPainter& p) {
    p.setPen(ToQPen(Pen));
    QPolygon poly;
    for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
    p.drawPolyline(poly);
  });
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  Draw([&](QPainter& p) {
    p.setFont(ToQFont(Font));
    p.setPen(ToQColor(Font.Color));
    const QFontMetrics metrics(p.font());
    // Qt places text by its baseline while `y` is the top of the line, so the ascent is added.
    p.drawText(QPoint(x, y + metrics.ascent()), ToQt(text));
  });
}

HBRUSH TCanvas::SelectObject(HBRUSH brush) {
  HBRUSH previous = pattern_;
  // The canvas stores the bare handle and does not free it, so a brush must be deselected before
  // it is deleted.
  pattern_ = brush;
  return previous;
}

bool TCanvas::PatBlt(int x, int y, int width, int height, uint32_t rop) {
  // A negative width or height reaches left or up from (x, y).
  const int64_t x2 = int64_t(x) + width, y2 = int64_t(y) + height;
  const QRect rect = ClipToBounds(std::min<int64_t>(x, x2), std::min<int64_t>(y, y2), std::max<int64_t>(x, x2),
                                  std::max<int64_t>(y, y2), image_.rect());
  // Nothing visible counts as success, before the operation code is even looked at.
  if (rect.isEmpty()) return true;
  const auto* pattern = dynamic_cast<const GdiBrush*>(pattern_);
  if (rop == PATINVERT && !pattern) return false;
  if (rop != PATINVERT && rop != DSTINVERT) return false;
  // XOR makes a repeated call cancel itself: inverting columns 0 to 9 and then 5 to 14 leaves 0 to
  // 4 and 10 to 14. The clip is applied here as in Draw, so the region matches the pixels really
  // changed.
  inverted_ ^= QRegion(clip_.isEmpty() ? QRegion(rect) : QRegion(rect) & clip_);
  Draw([&](QPainter& p) {
    if (rop == DSTINVERT) {
      // This mode ignores the source, so the black below has no effect.
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(rect, Qt::black);
    } else {
      // A white pattern pixel flips the destination and a black one leaves it, which is why the
      // bitmap is stored in pure black and white.
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.setBrushOrigin(0, 0);
      p.fillRect(rect, QBrush(pattern->pattern));
    }
  });
  return true;
}

}  // namespace ui
