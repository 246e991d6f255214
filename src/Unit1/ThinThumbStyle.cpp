/*
 * Wraps the style the application uses, by name, and overrides only the slider thumb length; every
 * other metric falls through to it.
 */
#include "Unit1/ThinThumbStyle.h"

#include <QApplication>

ThinThumbStyle::ThinThumbStyle(int thumbLength, QObject* parent)
    : QProxyStyle(QApplication::style()->name()), thumbLength_(thumbLength) {
  setParent(parent);
}

int ThinThumbStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (metric == PM_SliderLength) return thumbLength_;
  return QProxyStyle::pixelMetric(metric, option, widget);
}
