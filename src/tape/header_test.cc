/*
 * Checks header decoding on bit streams, both generated from a whole tape and written out bit by
 * bit. The cases cover a complete block, a block that ends early, streams without a usable start
 * byte, and the signature test on its own.
 */
#include "tape/header.h"

#include <gtest/gtest.h>

#include "tape/bits_for_test.h"

namespace cassdec {
namespace {

TEST(DecodeHeader, ReadsTheBlockAfterTheFirstStartByte) {
  tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "HELLO"), .Body = std::vector<std::uint8_t>(256, 7)};
  const auto bits = BitStreamOf(tapegen::TapeBits(tape));
  auto image = std::make_unique<TapeImage>();
  std::int32_t cursor = -1;
  EXPECT_EQ(DecodeHeader(*bits, cursor, *image), std::nullopt);
  EXPECT_EQ(ImageBytes(*image), tape.Header);
  EXPECT_EQ(image->LastIndex, 255);
  // The leader, the start byte's 8 bits and the block's 2048 bits all lie behind the cursor.
  EXPECT_EQ(cursor, tape.LeaderBits + 8 + 256 * 8);
  EXPECT_FALSE(NoHeader(*image));
}

TEST(DecodeHeader, ABlockCutShortIsReadWholeAsZeros) {
  std::vector<std::uint8_t> values(20, 0);
  // After 20 zeros come 0x7F, 0x1B and a single 1, each byte least significant bit first. That
  // makes 37 bits, so the start byte at 20 lies exactly on the search bound, 37 - 17.
  values.insert(values.end(), {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1});
  const auto bits = BitStreamOf(values);
  auto image = std::make_unique<TapeImage>();
  std::int32_t cursor = 0;
  EXPECT_EQ(DecodeHeader(*bits, cursor, *image), std::nullopt);
  EXPECT_EQ(image->Bytes[0], 0x1B);
  EXPECT_EQ(image->Bytes[1], 0x01);
  EXPECT_EQ(image->LastIndex, 255);
  EXPECT_TRUE(
      std::all_of(image->Bytes.begin() + 2, image->Bytes.begin() + 256, [](auto b) { return b == 0; }));
  EXPECT_TRUE(NoHeader(*image));
}

TEST(DecodeHeader, FailsWithoutAStartByte) {
  auto image = std::make_unique<TapeImage>();
  std::int32_t cursor = 0;
  // Fewer than 17 bits cannot hold a start byte and a byte after it.
  for (const std::vector<std::uint8_t>& values :
       {std::vector<std::uint8_t>{},
        std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0},
        std::vector<std::uint8_t>(5000, 1)}) {
    // In the 5000 ones, position 4993 would read as 0x7F because bits past the end are 0, but the
    // search stops at 4983.
    EXPECT_EQ(DecodeHeader(*BitStreamOf(values), cursor, *image), FailureKind::HeaderStartNotFound);
  }
}

TEST(NoHeader, AllFourSignatureBytesAreNeeded) {
  auto image = std::make_unique<TapeImage>();
  image->Bytes[0] = image->Bytes[1] = image->Bytes[2] = image->Bytes[3] = 0x1B;
  EXPECT_FALSE(NoHeader(*image));
  for (std::size_t i = 0; i < 4; ++i) {
    image->Bytes[i] = 0x1A;
    EXPECT_TRUE(NoHeader(*image));
    // Restores the byte so that just one is wrong in each round.
    image->Bytes[i] = 0x1B;
  }
}

}  // namespace
}  // namespace cassdec
