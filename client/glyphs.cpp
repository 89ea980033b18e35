/*
 * Paints each button picture afresh on a transparent square image. DrawGlyph prepares the image
 * and the painter, then the glyph picks either a badge with a sign or one of four small drawings.
 * The drawings are laid out on a grid of 20 by 20 units and stretched to the size asked for, while
 * the badge works in pixels.
 */
#include "client/glyphs.h"

#include <QPainter>

namespace {

// A round badge with one bold sign on it.
void Badge(QPainter& p, int size, QColor colour, const QString& sign) {
  p.setPen(QPen(colour.darker(150), 1));
  p.setBrush(colour);
  // Inset by one pixel, so the outline is not cut off at the image's edge: at size 20 the circle
  // spans 1 to 19.
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  QFont font("DejaVu Sans");
  font.setPixelSize(size * 3 / 4);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, sign);
}

// A head and shoulders over a card: the customer's details.
void Customer(QPainter& p, int size) {
  const double s = size / 20.0;
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(QColor(250, 240, 200));
  p.drawRect(QRectF(1 * s, 3 * s, 18 * s, 14 * s));
  p.setBrush(QColor(40, 90, 170));
  p.drawEllipse(QRectF(3.5 * s, 5 * s, 5 * s, 5 * s));
  // Qt counts these angles in sixteenths of a degree, so 180 * 16 is half a turn: only the upper
  // half of the ellipse, from 10.5 down to 15, is drawn as the shoulders.
  p.drawChord(QRectF(2 * s, 10.5 * s, 8 * s, 9 * s), 0, 180 * 16);
  p.setPen(QPen(QColor(60, 60, 60), 1.2 * s));
  for (double y : {7.0, 10.0, 13.0}) p.drawLine(QPointF(11 * s, y * s), QPointF(17 * s, y * s));
}

// A sheet with a list on it and a pencil: the order being made.
void Sheet(QPainter& p, int size) {
  const double s = size / 20.0;
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3 * s, 1 * s, 12 * s, 18 * s));
  p.setPen(QPen(QColor(40, 90, 170), 1.2 * s));
  for (double y : {5.0, 8.0, 11.0, 14.0}) p.drawLine(QPointF(5 * s, y * s), QPointF(13 * s, y * s));
  p.setPen(QPen(QColor(200, 120, 0), 2.5 * s));
  p.drawLine(QPointF(17.5 * s, 6 * s), QPointF(11 * s, 17 * s));
}

// A printer with a sheet coming out.
void Printer(QPainter& p, int size) {
  const double s = size / 20.0;
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(5 * s, 1 * s, 10 * s, 7 * s));
  // The order of painting makes the depth: the body covers the foot of the upper sheet (7 to 8),
  // and the lower sheet then covers the body from 12 on.
  p.setBrush(QColor(150, 150, 160));
  p.drawRoundedRect(QRectF(1 * s, 7 * s, 18 * s, 8 * s), 2 * s, 2 * s);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(5 * s, 12 * s, 10 * s, 7 * s));
}

// A magnifying glass: the search.
void Magnifier(QPainter& p, int size) {
  const double s = size / 20.0;
  // The handle goes first, so that the rim of the lens covers its rounded end.
  p.setPen(QPen(QColor(90, 60, 30), 3 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12.5 * s, 12.5 * s), QPointF(18 * s, 18 * s));
  p.setPen(QPen(QColor(40, 40, 40), 1.6 * s));
  p.setBrush(QColor(190, 225, 250));
  p.drawEllipse(QRectF(2 * s, 2 * s, 11 * s, 11 * s));
}

}  // namespace

QImage DrawGlyph(TGlyph glyph, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so the ground must be cleared before painting.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case TGlyph::Customer: Customer(p, size); break;
    case TGlyph::Help: Badge(p, size, QColor(30, 110, 200), QStringLiteral("?")); break;
    case TGlyph::About: Badge(p, size, QColor(0, 140, 90), QStringLiteral("i")); break;
    case TGlyph::Order: Sheet(p, size); break;
    case TGlyph::Add: Badge(p, size, QColor(0, 150, 60), QStringLiteral("+")); break;
    case TGlyph::Remove: Badge(p, size, QColor(200, 40, 40), QStringLiteral("\u2212")); break;
    case TGlyph::Save: Badge(p, size, QColor(40, 90, 170), QStringLiteral("\u2193")); break;
    case TGlyph::Load: Badge(p, size, QColor(40, 90, 170), QStringLiteral("\u2191")); break;
    case TGlyph::Print: Printer(p, size); break;
    case TGlyph::Search: Magnifier(p, size); break;
    case TGlyph::Done: Badge(p, size, QColor(120, 120, 120), QStringLiteral("\u2713")); break;
  }
  return image;
}
