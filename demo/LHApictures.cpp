// The pictures of the Brellin window, drawn with QPainter.
#include "demo/LHApictures.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace brellin {

QPixmap TrashcanPicture() {
  QPixmap Picture(52, 58);
  // A new QPixmap holds undefined pixels, so it is cleared before anything is painted; what stays
  // unpainted lets the window show through.
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  const QPen Outline(QColor(50, 50, 50), 2);
  G.setPen(Outline);
  G.setBrush(QColor(175, 175, 175));
  G.drawRoundedRect(QRectF(19, 3, 14, 7), 2, 2);  // handle
  // Painted after the handle, whose lowest unit (y 9 to 10) it covers, so the two look joined.
  G.drawRoundedRect(QRectF(5, 9, 42, 7), 2, 2);   // lid
  QPainterPath Body;
  Body.moveTo(9, 17);
  Body.lineTo(43, 17);
  Body.lineTo(39, 55);
  Body.lineTo(13, 55);
  Body.closeSubpath();
  // Both ends share y 0, so the shade changes only across the body's top width, brightest at x
  // 22.6 (9 + 0.4 * 34).
  QLinearGradient Metal(9, 0, 43, 0);
  Metal.setColorAt(0.0, QColor(115, 115, 115));
  Metal.setColorAt(0.4, QColor(225, 225, 225));
  Metal.setColorAt(1.0, QColor(105, 105, 105));
  G.setBrush(Metal);
  G.drawPath(Body);
  G.setPen(QPen(QColor(70, 70, 70), 2));
  // The ribs lean towards the axis x = 26 as the body narrows: the one at 19 ends at 20.05, the
  // one at 33 at 31.95.
  for (const qreal X : {19.0, 26.0, 33.0}) G.drawLine(QPointF(X, 22), QPointF(26 + (X - 26) * 0.85, 50));
  return Picture;
}

QPixmap KeyPicture() {
  QPixmap Picture(32, 32);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  G.setPen(QPen(QColor(110, 80, 0), 1.5));
  G.setBrush(QColor(230, 185, 40));
  QPainterPath Key;
  Key.addEllipse(QRectF(1, 8, 15, 15));
  Key.addRect(QRectF(14, 13.5, 16, 5));
  Key.addRect(QRectF(22, 18, 3, 6));
  Key.addRect(QRectF(27, 18, 3, 8));
  // With the default odd-even rule the overlaps of bow, shaft and teeth would become holes. Set
  // before simplified(), which merges the parts into one outline without inner edges.
  Key.setFillRule(Qt::WindingFill);
  G.drawPath(Key.simplified());
  G.setBrush(QColor(0, 128, 0));
  G.drawEllipse(QRectF(5, 12.5, 6, 6));
  return Picture;
}

QPixmap AbortPicture(bool Enabled) {
  QPixmap Picture(40, 40);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  const QColor Fill = Enabled ? QColor(200, 30, 30) : QColor(160, 160, 160);
  const QColor Edge = Enabled ? QColor(110, 0, 0) : QColor(110, 110, 110);
  G.setPen(QPen(Edge, 2));
  G.setBrush(Fill);
  QPolygonF Octagon;
  for (int I = 0; I < 8; ++I) {
    // The half step of 22.5 degrees gives flat sides at top, bottom, left and right: corners 0 and
    // 7 both lie at x 36.6.
    const double A = (22.5 + 45.0 * I) * 3.14159265358979 / 180.0;
    Octagon << QPointF(20 + 18 * std::cos(A), 20 + 18 * std::sin(A));
  }
  G.drawPolygon(Octagon);
  G.setPen(QPen(Enabled ? Qt::white : QColor(225, 225, 225), 5, Qt::SolidLine, Qt::RoundCap));
  G.drawLine(QPointF(13, 13), QPointF(27, 27));
  G.drawLine(QPointF(27, 13), QPointF(13, 27));
  return Picture;
}

QPixmap WindowPicture() {
  QPixmap Picture(32, 32);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  G.setPen(QPen(QColor(90, 55, 20), 1.5));
  G.setBrush(QColor(205, 150, 80));
  G.drawRect(QRectF(3, 10, 26, 19));
  G.setBrush(QColor(225, 175, 100));
  G.drawRect(QRectF(1.5, 5, 29, 6));
  G.setPen(QPen(QColor(0, 110, 0), 3));
  // Last, so that the band runs over both lid and box.
  G.drawLine(QPointF(16, 5), QPointF(16, 29));
  return Picture;
}

}  // namespace brellin
