/*
 * Builds the status line text; 3 725 000 ms of the day splits into 01:02:05.
 */
#include "Unit1/StatusLine.h"

QString StatusLineText(std::int32_t periodMs, std::uint8_t counter, std::int32_t timeOfDayMs) {
  const std::int32_t seconds = timeOfDayMs / 1000;
  return QString::asprintf("[%3d ms] %3d - %02d:%02d:%02d", periodMs, counter, seconds / 3600, seconds / 60 % 60,
                           seconds % 60);
}
