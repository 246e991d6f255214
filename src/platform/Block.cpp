/*
 * Makes zero-filled blocks and turns allocation failures into nullopt, so the noexcept factories
 * never throw.
 */
#include "platform/Block.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace platform {

std::optional<Block> Block::Allocate(std::size_t size) noexcept {
  try {
    Block block;
    block.bytes_.resize(size);  // value-initialised: zero-filled
    return block;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

std::optional<Block> Block::CopyWithTerminator(std::span<const std::uint8_t> bytes) noexcept {
  // Here bytes.size() + 1 would wrap to 0 and give an empty block with no room for the copy.
  if (bytes.size() == SIZE_MAX) return std::nullopt;
  std::optional<Block> block = Allocate(bytes.size() + 1);
  if (block) std::copy(bytes.begin(), bytes.end(), block->data());
  return block;
}

}  // namespace platform
