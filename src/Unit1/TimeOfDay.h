#pragma once
// The local time of day in milliseconds (0 to 86 399 999), the X of every plotted point. Tests can put a clock
// of their own in place of the real one.
#include <cstdint>

using TimeOfDaySource = std::int32_t (*)();

std::int32_t TimeOfDayMs();
std::int32_t LocalTimeOfDayMs();
// nullptr puts the local clock back.
void SetTimeOfDaySource(TimeOfDaySource source);
