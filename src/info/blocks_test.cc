#include "info/blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "info/json_report.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::HeaderBlock;
using tapegen::Tape;

// A type 'B' tape of `blocks` blocks, 64 zeros before each start byte. Its
// bytes are below 0x40, so that no seven ones follow each other and only
// the start bytes read as one.
Tape Blocks(int blocks) {
  Tape tape;
  tape.Header = HeaderBlock('B', "BLOCKS", 0, static_cast<std::uint16_t>(blocks * 256));
  for (std::size_t i = 0; i < static_cast<std::size_t>(blocks) * 256; ++i)
    tape.Body.push_back(static_cast<std::uint8_t>(i * 7 % 64));
  return tape;
}

// Where block `k` (from 1) of such a tape has its start byte: after the
// leader and the header, each block 64 zeros, its start byte and 256
// bytes on.
constexpr std::int32_t StartByteOf(int k) { return 64 + 8 + 2048 + (k - 1) * (64 + 8 + 2048) + 64; }

std::vector<BlockDetail> DetailsOf(const std::vector<std::uint8_t>& bits) {
  tapegen::Signal signal;
  signal.Bits(bits).Mid(4);
  return BlockDetails(Analyse(CopyToSampleBuffer(tapegen::WavFile(signal.Samples)), "t.wav"));
}

TEST(BlockDetails, ACleanTapeNumbersItsBlocksInOrderWithTheirLeaders) {
  const std::vector<BlockDetail> blocks = DetailsOf(tapegen::TapeBits(Blocks(4)));
  ASSERT_EQ(blocks.size(), 4u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(testing::Message() << "block " << k);
    const BlockDetail& b = blocks[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(b.Number, k);
    EXPECT_EQ(b.Read, k);
    EXPECT_TRUE(b.Real);
    EXPECT_EQ(b.StartByte, StartByteOf(k));
    EXPECT_EQ(b.LeaderBit, StartByteOf(k) - 64);
    EXPECT_EQ(b.LeaderBits, 64);
    EXPECT_EQ(b.FirstBit, StartByteOf(k) + 8);
    EXPECT_EQ(b.Bytes, 256);
    EXPECT_EQ(b.Doubt(), 0);
  }
}

TEST(BlockDetails, ALostStartByteShiftsNoNumber) {
  // Block 3's start byte reads 0x7E: the reader goes on to block 4's.
  std::vector<std::uint8_t> bits = tapegen::TapeBits(Blocks(5));
  bits[static_cast<std::size_t>(StartByteOf(3))] = 0;
  const std::vector<BlockDetail> blocks = DetailsOf(bits);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[2].Read, 3);
  EXPECT_EQ(blocks[2].Number, 4);
  EXPECT_EQ(blocks[3].Number, 5);
  for (const BlockDetail& b : blocks) EXPECT_TRUE(b.Real) << b.Number;
}

// Six blocks, block 3's start byte lost, and a start byte after two zeros
// 800 bits into its data.
std::vector<std::uint8_t> FalseStartInBlock3() {
  std::vector<std::uint8_t> bits = tapegen::TapeBits(Blocks(6));
  bits[static_cast<std::size_t>(StartByteOf(3))] = 0;
  const std::size_t inside = static_cast<std::size_t>(StartByteOf(3)) + 8 + 800;
  const std::uint8_t falseStart[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
  std::copy(std::begin(falseStart), std::end(falseStart), bits.begin() + static_cast<std::ptrdiff_t>(inside));
  return bits;
}

TEST(BlockDetails, AStartByteInsideADamagedBlockIsNoBlockOfItsOwn) {
  // Block 3's start byte lost, and a start byte after two zeros inside its
  // data: the reader takes that for a block, which swallows block 4's
  // start byte, and then goes on to block 5.
  const std::vector<std::uint8_t> bits = FalseStartInBlock3();
  const std::vector<BlockDetail> blocks = DetailsOf(bits);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_FALSE(blocks[2].Real);
  EXPECT_LT(blocks[2].LeaderBits, 8);
  EXPECT_EQ(blocks[2].Number, 3) << "it lies in block 3's place";
  EXPECT_EQ(blocks[3].Number, 5);
  EXPECT_EQ(blocks[4].Number, 6);
  EXPECT_TRUE(blocks[3].Real);
}

// Appends `bytes` as bits, least significant first.
void AppendBits(std::vector<std::uint8_t>& bits, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    for (int i = 0; i < 8; ++i) bits.push_back(static_cast<std::uint8_t>(byte >> i & 1));
  }
}

TEST(BlockDetails, FoundByTheirLeadersBlocksAfterAFalseOneAreWhereTheyAre) {
  // As above: the reader's false block swallows block 4's start byte. By
  // their leaders, blocks 4 to 6 are found where they lie, and the false
  // one, after two zeros, is none.
  const std::vector<std::uint8_t> bits = FalseStartInBlock3();
  tapegen::Signal signal;
  signal.Bits(bits).Mid(4);
  const Analysis a = Analyse(CopyToSampleBuffer(tapegen::WavFile(signal.Samples)), "t.wav");
  const std::vector<BlockDetail> blocks = BlocksByLeaders(a);
  ASSERT_EQ(blocks.size(), 5u);
  const int numbers[] = {1, 2, 4, 5, 6};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << numbers[i]);
    EXPECT_EQ(blocks[i].Number, numbers[i]);
    EXPECT_EQ(blocks[i].StartByte, StartByteOf(numbers[i]));
    EXPECT_TRUE(blocks[i].Real);
    EXPECT_EQ(blocks[i].Doubt(), 0);
  }
}

TEST(BlockDetails, LeadersOfOtherLengthsAndALongerOneAfterTheHeader) {
  // 200 zeros after the header, 30 before each later block: the tape's own
  // leaders, however long, make its blocks.
  const Tape tape = Blocks(4);
  std::vector<std::uint8_t> bits(64, 0);
  const std::uint8_t start[] = {0x7F};
  AppendBits(bits, start);
  AppendBits(bits, tape.Header);
  for (int k = 0; k < 4; ++k) {
    bits.insert(bits.end(), k == 0 ? 200 : 30, 0);
    AppendBits(bits, start);
    AppendBits(bits, std::span(tape.Body).subspan(static_cast<std::size_t>(k) * 256, 256));
  }
  bits.insert(bits.end(), 8, 0);
  const std::vector<BlockDetail> blocks = DetailsOf(bits);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].LeaderBits, 200);
  EXPECT_EQ(blocks[3].LeaderBits, 30);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(blocks[static_cast<std::size_t>(k)].Number, k + 1);
    EXPECT_TRUE(blocks[static_cast<std::size_t>(k)].Real);
  }
}

TEST(BlockDetails, DoubtIsCountedInTheBlockItLiesIn) {
  // Cycles of 3 samples inside block 2's data, and none elsewhere.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(Blocks(3));
  tapegen::Signal signal;
  const std::size_t noisy = static_cast<std::size_t>(StartByteOf(2)) + 8 + 400;
  signal.Bits(std::span(bits).first(noisy));
  for (int i = 0; i < 5; ++i) signal.High(2).Low(1);
  signal.Bits(std::span(bits).subspan(noisy)).Mid(4);
  const std::vector<BlockDetail> blocks =
      BlockDetails(Analyse(CopyToSampleBuffer(tapegen::WavFile(signal.Samples)), "t.wav"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].Noise, 0);
  EXPECT_EQ(blocks[1].Noise, 5);
  EXPECT_EQ(blocks[2].Noise, 0);
}

TEST(BlockDetails, TheJsonGivesEachBlockAndEachFindingItsBlocks) {
  std::vector<std::uint8_t> bits = tapegen::TapeBits(Blocks(5));
  bits[static_cast<std::size_t>(StartByteOf(3))] = 0;
  tapegen::Signal signal;
  signal.Bits(bits).Mid(4);
  const Analysis a = Analyse(CopyToSampleBuffer(tapegen::WavFile(signal.Samples)), "t.wav");
  const nlohmann::json o = JsonObject(a);
  const nlohmann::json& blocks = o["blocks"];
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[2]["number"], 4);
  EXPECT_EQ(blocks[2]["real"], true);
  EXPECT_GE(blocks[2]["leader"]["zeros"], 64);  // and the zeros that end block 3, which was not read
  EXPECT_EQ(blocks[2]["start_byte"]["bit"], StartByteOf(4));
  EXPECT_EQ(blocks[2]["doubt"]["noise"], 0);
  std::string hex;
  for (std::size_t i = std::size_t{3} * 256; i < std::size_t{4} * 256; ++i) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", Blocks(5).Body[i]);
    hex += text;
  }
  EXPECT_EQ(blocks[2]["hex"], hex) << "block 4's bytes, read third";
  bool named = false;
  for (const nlohmann::json& f : o["findings"]) {
    ASSERT_TRUE(f.contains("blocks"));
    if (f.contains("block")) {
      EXPECT_EQ(f["blocks"].front(), f["block"]);
      named = true;
    }
  }
  EXPECT_TRUE(named) << "the lost block is found: " << o["findings"].dump();
}

}  // namespace
}  // namespace cassdec::info
