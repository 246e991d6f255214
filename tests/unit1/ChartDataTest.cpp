// The chart's data path: sorted traces, the per-column reduction and the axes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "Unit1/ChartAxis.h"
#include "Unit1/PlotReduction.h"
#include "Unit1/TraceData.h"

namespace {

std::vector<std::pair<std::int32_t, int>> Contents(const TraceData& data) {
  std::vector<std::pair<std::int32_t, int>> points;
  // y is widened to int so the list compares with the expected pairs.
  for (std::size_t i = 0; i < data.size(); ++i) points.emplace_back(data.At(i).x, data.At(i).y);
  return points;
}

TEST(TraceData, KeepsXSortedAndEqualXInArrivalOrder) {
  const struct {
    const char* what;
    std::vector<std::pair<std::int32_t, std::uint8_t>> inserts;
    std::vector<std::pair<std::int32_t, int>> expected;
  } cases[] = {
      {"appends", {{1, 10}, {2, 20}, {3, 30}}, {{1, 10}, {2, 20}, {3, 30}}},
      {"equal X", {{5, 1}, {5, 2}, {4, 3}, {5, 4}}, {{4, 3}, {5, 1}, {5, 2}, {5, 4}}},
      {"midnight", {{86'399'990, 1}, {86'399'995, 2}, {3, 3}, {8, 4}}, {{3, 3}, {8, 4}, {86'399'990, 1}, {86'399'995, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceData data;
    // In "equal X" the three 5s keep their order 1, 2, 4 while 4 goes before them; in "midnight"
    // the small X move ahead of the large ones.
    for (auto [x, y] : c.inserts) data.Insert(x, y);
    EXPECT_EQ(Contents(data), c.expected);
    EXPECT_EQ(data.FirstX(), c.expected.front().first);
    EXPECT_EQ(data.LastX(), c.expected.back().first);
  }
}

// Many chunks, inserts everywhere (the chunk splits), compared with an ordered multimap and its bounds.
TEST(TraceData, MatchesAnOrderedReferenceAcrossChunkSplits) {
  // Fixed seeds keep the random inserts the same on every run.
  std::mt19937 random(7);
  TraceData data;
  std::multimap<std::int32_t, std::uint8_t> reference;
  const auto insert = [&](std::int32_t x) {
    const auto y = static_cast<std::uint8_t>(reference.size());
    data.Insert(x, y);
    reference.emplace(x, y);  // multimap also inserts equal keys at the upper bound
  };
  // Three chunks of ascending appends, then random X inside that range, force inserts into full
  // chunks.
  for (std::int32_t x = 0; x < 3 * static_cast<std::int32_t>(TraceData::kChunkPoints); ++x) insert(x * 10);
  for (int i = 0; i < 20'000; ++i) insert(static_cast<std::int32_t>(random() % 40'000));
  for (std::int32_t x = 0; x < 5000; ++x) insert(-5000 + x);  // a long run at the front, as after midnight

  ASSERT_EQ(data.size(), reference.size());
  std::size_t i = 0;
  for (const auto& [x, y] : reference) {
    const TraceData::Point p = data.At(i++);
    ASSERT_EQ(p.x, x);
    ASSERT_EQ(p.y, y);
  }
  // Probes below every point, above every point, and inside the data.
  for (std::int32_t probe : {-6000, -5000, 0, 15, 20'000, 39'999, 40'000, 50'000}) {
    const auto indexOf = [&](TraceData::Position p) {
      std::size_t index = 0;
      // Sums run lengths from Begin to the position, turning a Position into an index.
      data.ForEachRun(data.Begin(), p, [&](const std::int32_t*, const std::uint8_t*, std::uint32_t n) { index += n; });
      return index;
    };
    EXPECT_EQ(indexOf(data.LowerBound(probe)),
              static_cast<std::size_t>(std::distance(reference.begin(), reference.lower_bound(probe))));
    EXPECT_EQ(indexOf(data.UpperBound(probe)),
              static_cast<std::size_t>(std::distance(reference.begin(), reference.upper_bound(probe))));
  }
}

// As used below: X from xMin to xMax maps onto pixel columns 100 to 200, and a value v is drawn at
// pixel y 255 - v.
PlotMapping Plot(double xMin, double xMax) { return {xMin, xMax, 100, 200, 0, 255, 0, 255}; }

// The reduction must draw the same columns as every point would: per column the same lowest and highest Y.
TEST(PlotReduction, EachColumnSpansTheSameValuesAsItsPoints) {
  std::mt19937 random(3);
  TraceData data;
  for (std::int32_t x = 0; x < 100'000; ++x) data.Insert(x, static_cast<std::uint8_t>(random()));
  // 40,000 X over 100 columns gives 400 points a column.
  const PlotMapping map = Plot(20'000, 60'000);  // 400 points a column
  std::vector<QPointF> line;
  ReduceTrace(data, map, line);
  // At most four points for each of the 101 columns, 100 through 200, plus one neighbour outside
  // on each side.
  ASSERT_LT(line.size(), 4u * 101 + 2);

  std::map<int, std::pair<double, double>> drawn;  // column -> lowest and highest pixel y
  for (const QPointF& p : line) {
    if (p.x() < map.left || p.x() > map.right) continue;  // the neighbours outside
    auto [it, added] = drawn.try_emplace(static_cast<int>(p.x() - map.left), p.y(), p.y());
    it->second = {std::min(it->second.first, p.y()), std::max(it->second.second, p.y())};
  }
  std::map<int, std::pair<double, double>> expected;
  for (std::int32_t x = 20'000; x <= 60'000; ++x) {
    const double py = 255 - data.At(static_cast<std::size_t>(x)).y;
    // Column is the floor of (x - 20,000) / 400, so x 60,000 falls in column 100, the right edge.
    auto [it, added] = expected.try_emplace(static_cast<int>((x - 20'000) / 400.0), py, py);
    it->second = {std::min(it->second.first, py), std::max(it->second.second, py)};
  }
  EXPECT_EQ(drawn, expected);
}

TEST(PlotReduction, LinesToPointsOffThePlotAreCutAtItsEdges) {
  TraceData data;
  data.Insert(0, 0);          // far left
  data.Insert(1'000'000, 200);  // far right
  std::vector<QPointF> line;
  ReduceTrace(data, Plot(400'000, 600'000), line);  // nothing inside: one line crosses the whole plot
  ASSERT_EQ(line.size(), 2u);
  EXPECT_DOUBLE_EQ(line[0].x(), 99);
  EXPECT_DOUBLE_EQ(line[1].x(), 201);
  // The line from (-100, 255) to (400, 55) in pixels, cut one pixel outside each edge.
  EXPECT_NEAR(line[0].y(), 175.4, 1e-9);
  // Slope is -200 px over 500 px: at x 99, 199 px from the start, y = 255 - 0.4 * 199 = 175.4; at
  // x 201, y = 255 - 0.4 * 301 = 134.6.
  EXPECT_NEAR(line[1].y(), 134.6, 1e-9);

  // Both points lie left of this plot, so no line crosses it.
  ReduceTrace(data, Plot(2'000'000, 3'000'000), line);
  EXPECT_TRUE(line.empty()) << "a lone point off the plot draws nothing";
  ReduceTrace(TraceData(), Plot(0, 1), line);
  EXPECT_TRUE(line.empty());
}

TEST(ChartAxis, TimeLabelsAreHoursToMillisecondsWithPointsAndColons) {
  const struct {
    double ms;
    const char* text;
  } cases[] = {{0, "00:00:00.000"},
               {13 * 3'600'000.0 + 14 * 60'000 + 15'678, "13:14:15.678"},
               {86'399'999, "23:59:59.999"},
               {86'400'005, "00:00:00.005"},  // a range slid past midnight
               {1.6, "00:00:00.002"}};
  // 86,400,005 ms wraps to the next day's 5 ms, and 1.6 ms rounds to 2.
  for (const auto& c : cases) EXPECT_EQ(FormatTimeOfDay(c.ms), c.text) << c.ms;
}

TEST(ChartAxis, FollowsTheDataUntilSetAndThenKeepsTheRangeLastShown) {
  TChartAxis axis;
  EXPECT_EQ(axis.Shown({100, 900}).minimum, 100);
  EXPECT_GT(axis.Shown({500, 500}).maximum, axis.Shown({500, 500}).minimum) << "one point still has a scale";
  // {1, 0} has minimum above maximum, the range for no points.
  EXPECT_GT(axis.Shown({1, 0}).maximum, axis.Shown({1, 0}).minimum) << "no points still have a scale";
  axis.SetAutomatic(false, {100, 900});
  // Once set, the range stays at 100 to 900 whatever the data.
  EXPECT_EQ(axis.Shown({0, 5000}).minimum, 100);
  EXPECT_EQ(axis.Shown({0, 5000}).maximum, 900);
}

TEST(ChartAxis, TicksKeepTheirLabelsApart) {
  const auto ticks = AxisTicks({1000, 11'000}, 400, 80, TimeAxisSteps());  // 10 s on 400 px
  ASSERT_GE(ticks.size(), 2u);
  // Labels 80 px apart on 400 px for 10,000 ms need a step of at least 2,000 ms; the first tick is
  // expected at 2000.
  EXPECT_GE((ticks[1] - ticks[0]) * 400 / 10'000, 80);
  EXPECT_EQ(ticks.front(), 2000);
  EXPECT_EQ(AxisTicks({0, 280}, 250, 15, ValueAxisSteps()).size(), 15u);  // 0, 20, ... 280
}

}  // namespace
