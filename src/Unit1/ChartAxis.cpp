/*
 * Works out the range one chart axis draws, the tick values spaced so their labels fit, the
 * allowed step tables and the time-of-day label text. Shown always widens an empty or single-point
 * range to kSpanOfOnePoint, so AxisTicks gets a positive span.
 */
#include "Unit1/ChartAxis.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr double kMsPerDay = 86'400'000.0;
// A range with no width (a single point) is drawn this wide around its value.
constexpr double kSpanOfOnePoint = 1000.0;
}  // namespace

void TChartAxis::SetAutomatic(bool on, AxisRange shown) {
  // The set range takes `shown` only on the switch from automatic to set; turning it off again
  // keeps the stored range.
  if (automatic_ && !on) range_ = shown;
  automatic_ = on;
}

AxisRange TChartAxis::Shown(AxisRange data) const {
  if (!automatic_) {
    if (range_.maximum > range_.minimum) return range_;
    // A set range with maximum <= minimum is centred on the minimum, e.g. 5000 gives 4500 to 5500.
    return {range_.minimum - kSpanOfOnePoint / 2, range_.minimum + kSpanOfOnePoint / 2};
  }
  if (data.minimum > data.maximum) return {0, kSpanOfOnePoint};
  if (data.maximum == data.minimum) return {data.minimum - kSpanOfOnePoint / 2, data.minimum + kSpanOfOnePoint / 2};
  return data;
}

std::vector<double> AxisTicks(AxisRange range, double lengthPx, double labelPx, const std::vector<double>& steps) {
  std::vector<double> ticks;
  const double span = range.maximum - range.minimum;
  if (!(span > 0) || !(lengthPx > 0) || steps.empty()) return ticks;
  double step = steps.back();
  for (double s : steps) {
    // Spacing in pixels is s * lengthPx / span: span 10000 ms over 500 px with labelPx 60 rejects
    // 1000 (50 px) and takes 2000 (100 px).
    if (s * lengthPx / span >= labelPx) {
      step = s;
      break;
    }
  }
  // Starts at the first multiple of the step at or above the minimum.
  for (double v = std::ceil(range.minimum / step) * step; v <= range.maximum; v += step) ticks.push_back(v);
  return ticks;
}

const std::vector<double>& TimeAxisSteps() {
  static const std::vector<double> steps{1,       2,       5,       10,      20,       50,       100,      200,
                                         500,     1000,    2000,    5000,    10000,    15000,    30000,    60000,
                                         120000,  300000,  600000,  900000,  1800000,  3600000,  7200000,  10800000,
                                         21600000, 43200000, 86400000};
  return steps;
}

const std::vector<double>& ValueAxisSteps() {
  static const std::vector<double> steps{1, 2, 5, 10, 20, 50, 100, 200, 500};
  return steps;
}

std::string FormatTimeOfDay(double milliseconds) {
  // Negative times wrap into the previous day: -1 ms gives 23:59:59.999.
  double ms = std::fmod(std::round(milliseconds), kMsPerDay);
  if (ms < 0) ms += kMsPerDay;
  const auto total = static_cast<long>(ms);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", total / 3'600'000, total / 60'000 % 60, total / 1000 % 60,
                total % 1000);
  return text;
}
