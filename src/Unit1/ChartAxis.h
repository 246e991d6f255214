#pragma once
// One axis of the chart: a range that either follows the data (automatic) or is set, plus the tick marks and
// labels that fit a given length in pixels.
#include <cstdint>
#include <string>
#include <vector>

struct AxisRange {
  double minimum = 0;
  double maximum = 0;
};

class TChartAxis {
 public:
  bool Automatic() const { return automatic_; }
  // Turning automatic scaling off keeps the range last shown, so the axis stays where it is.
  void SetAutomatic(bool on, AxisRange shown);
  void SetAutomatic(bool on) { automatic_ = on; }

  double Minimum() const { return range_.minimum; }
  double Maximum() const { return range_.maximum; }
  void SetMinMax(double minimum, double maximum) { range_ = {minimum, maximum}; }

  // The range to draw: the data's range when automatic (`data` may be empty: min > max), else the set range.
  // Never empty, so a scale can always be formed.
  AxisRange Shown(AxisRange data) const;

 private:
  bool automatic_ = true;
  AxisRange range_{0, 1};
};

// Tick values for a range drawn `lengthPx` long with labels `labelPx` apart at least; `steps` are the allowed
// spacings in ascending order. The largest step is used when none is wide enough.
std::vector<double> AxisTicks(AxisRange range, double lengthPx, double labelPx, const std::vector<double>& steps);

// Steps for a time axis in milliseconds (1 ms up to a day) and for a value axis (1, 2, 5, 10, 20, 50, ...).
const std::vector<double>& TimeAxisSteps();
const std::vector<double>& ValueAxisSteps();

// A time of day as "hh:mm:ss.zzz" from milliseconds; wraps at midnight. Always ":" and ".", whatever the locale.
std::string FormatTimeOfDay(double milliseconds);
