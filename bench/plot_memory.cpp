// Bytes of memory per plotted point, as the allocator counts them, for a trace fed in time order with a run
// after midnight. The reference is the QList<QPointF> that a Qt Charts line series keeps.
#include <malloc.h>

#include <QList>
#include <QPointF>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "Unit1/TFastLineSeries.h"

namespace {

constexpr std::int64_t kPoints = 4'000'000;
constexpr std::int32_t kMsPerDay = 86'400'000;

// Small blocks and mapped ones: a large array is mapped, not taken from the heap.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double OurBytesPerPoint() {
  const std::size_t before = HeapInUse();
  auto series = std::make_unique<TFastLineSeries>(QStringLiteral("TX"), Qt::red);
  // Three quarters before midnight, the rest after it, inserted ahead of the older points.
  const std::int64_t beforeMidnight = kPoints * 3 / 4;
  for (std::int64_t i = 0; i < kPoints; ++i) {
    const std::int64_t x = i < beforeMidnight ? kMsPerDay - beforeMidnight + i : i - beforeMidnight;
    series->AddXY(static_cast<std::int32_t>(x), static_cast<std::uint8_t>(i));
  }
  const std::size_t after = HeapInUse();
  return static_cast<double>(after - before) / static_cast<double>(series->Count());
}

double QListBytesPerPoint() {
  const std::size_t before = HeapInUse();
  QList<QPointF> points;
  for (std::int64_t i = 0; i < kPoints; ++i) points.append(QPointF(static_cast<double>(i), static_cast<double>(i % 256)));
  const std::size_t after = HeapInUse();
  return static_cast<double>(after - before) / static_cast<double>(points.size());
}

}  // namespace

int main() {
  const double ours = OurBytesPerPoint();
  const double reference = QListBytesPerPoint();
  std::printf("memory per plotted point, %lld points: %.2f bytes (reference QList<QPointF> of a Qt Charts series %.2f bytes, ratio %.2f)\n",
              static_cast<long long>(kPoints), ours, reference, ours / reference);
  return 0;
}
