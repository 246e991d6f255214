#pragma once
// An owned, zero-filled block of bytes that crosses threads with a message. It is freed wherever it ends up,
// including in a message that is dropped, so no path can leak it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

class Block {
 public:
  Block() = default;

  // A zero-filled block of `size` bytes; nullopt when memory runs out.
  static std::optional<Block> Allocate(std::size_t size) noexcept;
  // `bytes`, then one zero byte: the form every data block takes.
  static std::optional<Block> CopyWithTerminator(std::span<const std::uint8_t> bytes) noexcept;

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace platform
