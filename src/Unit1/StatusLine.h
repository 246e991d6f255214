#pragma once
#include <cstdint>

#include <QString>

// "[%3d ms] %3d - hh:mm:ss": the period, the last byte sent and the time of day (milliseconds dropped).
QString StatusLineText(std::int32_t periodMs, std::uint8_t counter, std::int32_t timeOfDayMs);
