/*
 * Stores sorted points in fixed chunks. Insert takes an append fast path when the new X is not
 * below the last one, otherwise finds the chunk by binary search on each chunk's last X and then
 * the offset inside it. The bound queries use the same two-step search and return Positions that
 * Previous, PointAt and ForEachRun walk.
 */
#include "Unit1/TraceData.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<TraceData::Chunk> TraceData::NewChunk() {
  // The arrays are filled as points arrive; zeroing them first would only cost time.
  return std::make_unique_for_overwrite<Chunk>();
}

void TraceData::Insert(std::int32_t x, std::uint8_t y) {
  // An X equal to the last one also appends, which keeps equal X in arrival order.
  if (chunks_.empty() || x >= LastX()) {
    Append(x, y);
    return;
  }
  // Since x is below LastX, some chunk ends above x, so ci is a valid index.
  const std::size_t ci = FirstChunkEndingAbove(x);
  Chunk& c = *chunks_[ci];
  const auto offset = static_cast<std::uint32_t>(std::upper_bound(c.x.begin(), c.x.begin() + c.count, x) - c.x.begin());
  // At the front of a chunk the point may just as well end the chunk before, if that one has room.
  if (offset == 0 && ci > 0 && chunks_[ci - 1]->count < kChunkPoints) {
    Chunk& before = *chunks_[ci - 1];
    before.x[before.count] = x;
    before.y[before.count] = y;
    ++before.count;
    ++size_;
    return;
  }
  InsertInto(ci, offset, x, y);
}

void TraceData::Append(std::int32_t x, std::uint8_t y) {
  if (chunks_.empty() || chunks_.back()->count == kChunkPoints) chunks_.push_back(NewChunk());
  Chunk& c = *chunks_.back();
  c.x[c.count] = x;
  c.y[c.count] = y;
  ++c.count;
  ++size_;
}

void TraceData::InsertInto(std::size_t chunkIndex, std::uint32_t offset, std::int32_t x, std::uint8_t y) {
  Chunk* c = chunks_[chunkIndex].get();
  // After the split c->count equals offset, so nothing moves and the point lands at c's end: a
  // full chunk split at 100 keeps 100, the tail takes 3996, the new point is the 101st.
  if (c->count == kChunkPoints) {
    // Split at the insert point: the tail moves to a chunk of its own, so the following inserts at the same
    // place (the run after midnight) fill this chunk instead of splitting again.
    auto tail = NewChunk();
    tail->count = c->count - offset;
    std::copy_n(c->x.begin() + offset, tail->count, tail->x.begin());
    std::copy_n(c->y.begin() + offset, tail->count, tail->y.begin());
    c->count = offset;
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunkIndex) + 1, std::move(tail));
  }
  const std::uint32_t moved = c->count - offset;
  std::memmove(c->x.data() + offset + 1, c->x.data() + offset, moved * sizeof(std::int32_t));
  std::memmove(c->y.data() + offset + 1, c->y.data() + offset, moved);
  c->x[offset] = x;
  c->y[offset] = y;
  ++c->count;
  ++size_;
}

std::size_t TraceData::FirstChunkEndingAbove(std::int32_t x) const {
  // partition_point needs chunks ordered by their last X, which holds because points ascend across
  // chunks; count - 1 is valid because no chunk is empty.
  const auto it = std::partition_point(chunks_.begin(), chunks_.end(),
                                       [x](const auto& c) { return c->x[c->count - 1] <= x; });
  return static_cast<std::size_t>(it - chunks_.begin());
}

std::size_t TraceData::FirstChunkEndingAtOrAbove(std::int32_t x) const {
  const auto it = std::partition_point(chunks_.begin(), chunks_.end(),
                                       [x](const auto& c) { return c->x[c->count - 1] < x; });
  return static_cast<std::size_t>(it - chunks_.begin());
}

TraceData::Position TraceData::LowerBound(std::int32_t x) const {
  const std::size_t ci = FirstChunkEndingAtOrAbove(x);
  if (ci == chunks_.size()) return End();
  const Chunk& c = *chunks_[ci];
  return {ci, static_cast<std::uint32_t>(std::lower_bound(c.x.begin(), c.x.begin() + c.count, x) - c.x.begin())};
}

TraceData::Position TraceData::UpperBound(std::int32_t x) const {
  const std::size_t ci = FirstChunkEndingAbove(x);
  if (ci == chunks_.size()) return End();
  const Chunk& c = *chunks_[ci];
  return {ci, static_cast<std::uint32_t>(std::upper_bound(c.x.begin(), c.x.begin() + c.count, x) - c.x.begin())};
}

TraceData::Position TraceData::Previous(Position p) const {
  if (p.offset > 0) return {p.chunk, p.offset - 1};
  // Steps into the previous chunk's last point, which exists since chunks are never empty.
  return {p.chunk - 1, chunks_[p.chunk - 1]->count - 1};
}

// Walks chunk by chunk; an index past the end gives a default point {0, 0}.
TraceData::Point TraceData::At(std::size_t index) const {
  for (const auto& c : chunks_) {
    if (index < c->count) return {c->x[index], c->y[index]};
    index -= c->count;
  }
  return {};
}

std::size_t TraceData::HeapBytes() const {
  // Counts whole chunks, part-filled ones too, at about 20 KB each, plus the pointer table's
  // capacity.
  return chunks_.size() * sizeof(Chunk) + chunks_.capacity() * sizeof(chunks_[0]);
}
