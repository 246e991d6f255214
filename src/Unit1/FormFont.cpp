/*
 * Chooses the form's font; the families are scanned once per process, since the answer is kept in
 * a static.
 */
#include "Unit1/FormFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont FormFont(int pixelSize) {
  static const bool haveTahoma = QFontDatabase::families().contains(QStringLiteral("Tahoma"));
  QFont font = haveTahoma ? QFont(QStringLiteral("Tahoma")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(pixelSize);
  return font;
}
