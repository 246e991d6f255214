#pragma once
// The points of one trace: X in milliseconds of the day, Y a byte, kept sorted by X.
//
// Points live in fixed chunks of two parallel arrays (5 bytes a point), so memory stays near 5 bytes a point at
// any size, and an insert that is not an append (after midnight the new small X values go ahead of the older
// ones) moves at most one chunk instead of the whole trace.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TraceData {
 public:
  static constexpr std::uint32_t kChunkPoints = 4096;

  struct Point {
    std::int32_t x = 0;
    std::uint8_t y = 0;
  };

  // Where a point sits: chunk index and offset within it. {chunkCount, 0} is the end.
  struct Position {
    std::size_t chunk = 0;
    std::uint32_t offset = 0;
    bool operator==(const Position&) const = default;
  };

  // Inserts after every point with an X not above `x` (upper bound), so equal X keep their arrival order.
  void Insert(std::int32_t x, std::uint8_t y);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Smallest and largest X; only when not empty.
  std::int32_t FirstX() const { return chunks_.front()->x[0]; }
  std::int32_t LastX() const { return chunks_.back()->x[chunks_.back()->count - 1]; }

  // The index-th point in X order (walks the chunks: for tests and diagnostics).
  Point At(std::size_t index) const;

  // First point with X >= x, and first point with X > x.
  Position LowerBound(std::int32_t x) const;
  Position UpperBound(std::int32_t x) const;
  Position End() const { return {chunks_.size(), 0}; }
  Position Begin() const { return {0, 0}; }
  // The position one before `p`; only when `p` is not the first point.
  Position Previous(Position p) const;
  Point PointAt(Position p) const {
    const Chunk& c = *chunks_[p.chunk];
    return {c.x[p.offset], c.y[p.offset]};
  }

  // Calls visit(xs, ys, count) for each run of consecutive points in [from, to).
  template <class Visit>
  void ForEachRun(Position from, Position to, Visit&& visit) const {
    for (std::size_t ci = from.chunk; ci < chunks_.size() && ci <= to.chunk; ++ci) {
      const Chunk& c = *chunks_[ci];
      const std::uint32_t begin = ci == from.chunk ? from.offset : 0;
      const std::uint32_t end = ci == to.chunk ? to.offset : c.count;
      if (end > begin) visit(c.x.data() + begin, c.y.data() + begin, end - begin);
    }
  }

  // Heap bytes held for the points, the chunk table included.
  std::size_t HeapBytes() const;

 private:
  struct Chunk {
    std::uint32_t count = 0;
    std::array<std::int32_t, kChunkPoints> x;
    std::array<std::uint8_t, kChunkPoints> y;
  };

  void Append(std::int32_t x, std::uint8_t y);
  void InsertInto(std::size_t chunkIndex, std::uint32_t offset, std::int32_t x, std::uint8_t y);
  std::size_t FirstChunkEndingAbove(std::int32_t x) const;
  std::size_t FirstChunkEndingAtOrAbove(std::int32_t x) const;
  static std::unique_ptr<Chunk> NewChunk();

  std::vector<std::unique_ptr<Chunk>> chunks_;  // never holds an empty chunk
  std::size_t size_ = 0;
};
