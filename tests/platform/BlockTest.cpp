/*
 * Checks Block's two constructors. Allocate gives a zero-filled block of the asked size, or
 * nothing when that size cannot be had. CopyWithTerminator copies the bytes and appends one zero
 * byte, so an empty input still yields a one-byte block.
 */
#include "platform/Block.h"

#include <gtest/gtest.h>

#include <array>

namespace platform {
namespace {

TEST(Block, AllocateIsZeroFilled) {
  auto block = Block::Allocate(4096);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 4096u);
  for (std::size_t i = 0; i < block->size(); ++i) ASSERT_EQ(block->data()[i], 0) << i;
  EXPECT_TRUE(Block::Allocate(0)->empty());
}

TEST(Block, CopyEndsInOneZeroByte) {
  const std::array<std::uint8_t, 3> bytes = {0xFF, 0x00, 0x41};
  auto block = Block::CopyWithTerminator(bytes);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->size(), 4u);
  EXPECT_EQ(block->data()[0], 0xFF);
  EXPECT_EQ(block->data()[1], 0x00);
  EXPECT_EQ(block->data()[2], 0x41);
  EXPECT_EQ(block->data()[3], 0x00);
  EXPECT_EQ(Block::CopyWithTerminator({})->size(), 1u);
}

TEST(Block, RefusesASizeThatCannotBeHad) {
  // SIZE_MAX can never be allocated, so Allocate must report failure rather than return a block.
  EXPECT_FALSE(Block::Allocate(SIZE_MAX));
}

}  // namespace
}  // namespace platform
