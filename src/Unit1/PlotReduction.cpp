#include "Unit1/PlotReduction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Accumulates the points of one pixel column and writes its polyline part when the column changes.
class ColumnReducer {
 public:
  ColumnReducer(const PlotMapping& map, std::vector<QPointF>& out)
      : map_(map), out_(out), yScale_((map.bottom - map.top) / (map.yMax - map.yMin)) {}

  // Adds `count` consecutive points of one column: the first at `px`, their first, lowest, highest and last Y.
  void Add(std::int64_t column, double px, std::uint8_t first, std::uint8_t low, std::uint8_t high,
           std::uint8_t last, std::uint32_t count) {
    if (column != column_) {
      Flush();
      column_ = column;
      firstPx_ = px;
      first_ = first;
      min_ = low;
      max_ = high;
    } else {
      if (low < min_) min_ = low;
      if (high > max_) max_ = high;
    }
    last_ = last;
    count_ += count;
  }

  void Flush() {
    if (count_ == 0) return;
    if (count_ == 1) {
      Emit(firstPx_, first_);
    } else {
      const double cx = map_.left + static_cast<double>(column_) + 0.5;
      Emit(cx, first_);
      Emit(cx, min_);
      Emit(cx, max_);
      Emit(cx, last_);
    }
    count_ = 0;
  }

  void Emit(double px, std::uint8_t y) {
    const QPointF p(px, map_.bottom - (y - map_.yMin) * yScale_);
    if (!out_.empty() && out_.back() == p) return;
    out_.push_back(p);
  }

 private:
  const PlotMapping& map_;
  std::vector<QPointF>& out_;
  const double yScale_;
  std::int64_t column_ = std::numeric_limits<std::int64_t>::min();
  std::uint32_t count_ = 0;
  double firstPx_ = 0;
  std::uint8_t first_ = 0, min_ = 0, max_ = 0, last_ = 0;
};

// Moves `outside` along the segment towards `inside` until it lies on the vertical line x = edge.
QPointF CutAt(QPointF outside, QPointF inside, double edge) {
  if (inside.x() == outside.x()) return outside;
  const double t = (edge - outside.x()) / (inside.x() - outside.x());
  return {edge, outside.y() + t * (inside.y() - outside.y())};
}

}  // namespace

void ReduceTrace(const TraceData& data, const PlotMapping& map, std::vector<QPointF>& out) {
  out.clear();
  if (data.empty() || !(map.xMax > map.xMin)) return;
  const double kx = (map.right - map.left) / (map.xMax - map.xMin);
  const auto toPx = [&](std::int32_t x) { return map.left + (x - map.xMin) * kx; };

  const TraceData::Position visibleBegin = data.LowerBound(static_cast<std::int32_t>(std::ceil(map.xMin)));
  const TraceData::Position visibleEnd = data.UpperBound(static_cast<std::int32_t>(std::floor(map.xMax)));
  ColumnReducer reducer(map, out);

  const bool hasBefore = !(visibleBegin == data.Begin());
  if (hasBefore) {
    const TraceData::Point p = data.PointAt(data.Previous(visibleBegin));
    reducer.Emit(toPx(p.x), p.y);
  }
  // Each visible point is >= xMin, so truncating its offset is its column.
  const auto columnOf = [&](std::int32_t x) { return static_cast<std::int64_t>((x - map.xMin) * kx); };
  data.ForEachRun(visibleBegin, visibleEnd, [&](const std::int32_t* xs, const std::uint8_t* ys, std::uint32_t n) {
    std::uint32_t i = 0;
    while (i < n) {
      // The end of this column's points: gallop, then a binary search, so a dense column costs a few probes
      // and a sparse one a single probe.
      const std::int64_t column = columnOf(xs[i]);
      const auto inColumn = [&](std::int32_t x) { return columnOf(x) <= column; };
      std::uint32_t step = 1;
      while (i + step < n && inColumn(xs[i + step])) step *= 2;
      const std::uint32_t searchEnd = std::min(i + step, n);
      const std::uint32_t j = static_cast<std::uint32_t>(
          std::partition_point(xs + i + step / 2 + 1, xs + searchEnd, inColumn) - xs);
      std::uint8_t low = ys[i];
      std::uint8_t high = ys[i];
      for (std::uint32_t k = i + 1; k < j; ++k) {
        low = std::min(low, ys[k]);
        high = std::max(high, ys[k]);
      }
      reducer.Add(column, toPx(xs[i]), ys[i], low, high, ys[j - 1], j - i);
      i = j;
    }
  });
  reducer.Flush();
  const bool hasAfter = !(visibleEnd == data.End());
  if (hasAfter) {
    const TraceData::Point p = data.PointAt(visibleEnd);
    reducer.Emit(toPx(p.x), p.y);
  }

  if (out.size() >= 2) {
    if (hasBefore && out.front().x() < map.left - 1) out.front() = CutAt(out.front(), out[1], map.left - 1);
    const std::size_t n = out.size();
    if (hasAfter && out.back().x() > map.right + 1) out.back() = CutAt(out.back(), out[n - 2], map.right + 1);
  } else if (out.size() == 1 && (out[0].x() < map.left - 1 || out[0].x() > map.right + 1)) {
    out.clear();  // a lone point off the plot draws nothing
  }
}
