/*
 * Paints the indicator circle in its brush colour; setting the same colour again causes no
 * repaint.
 */
#include "Unit1/TShape.h"

#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrushColor(QColor color) {
  if (color == brushColor_) return;
  brushColor_ = color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(brushColor_);
  const int side = std::min(width(), height());
  // Sized by the shorter side and inset half a pixel so the one-pixel outline is not clipped.
  painter.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
}
