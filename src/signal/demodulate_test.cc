#include "signal/demodulate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "signal/wav_header.h"
#include "tapegen/signal.h"
#include "tapegen/wav.h"

namespace cassdec {
namespace {

using tapegen::Signal;

SampleBuffer BufferOf(const Signal& signal) { return CopyToSampleBuffer(tapegen::WavFile(signal.Samples)); }

SampleBuffer SlicedBufferOf(const Signal& signal) {
  SampleBuffer samples = BufferOf(signal);
  SliceLevels(samples);
  return samples;
}

struct Decoded {
  std::vector<std::uint8_t> Bits;
  DemodulationEnd End;
};

Decoded Demodulate(const Signal& signal) {
  const auto bits = std::make_unique<BitStream>();
  const DemodulationEnd end = DemodulateBits(BufferOf(signal), *bits);
  return {std::vector<std::uint8_t>(bits->Bits.begin(), bits->Bits.begin() + bits->N), end};
}

TEST(SliceLevels, ThreeLevelsWithADeadZoneAroundTheCentre) {
  const SampleBuffer samples = SlicedBufferOf(Signal().Raw({0, 125, 126, 127, 128, 129, 130, 131, 255}));
  const std::vector<std::uint8_t> levels(samples.Bytes.get() + WavHeaderSize, samples.Bytes.get() + samples.Size);
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
}

TEST(SliceLevels, LeavesTheHeaderAlone) {
  const std::vector<std::uint8_t> file = tapegen::WavFile({100, 200});
  SampleBuffer samples = CopyToSampleBuffer(file);
  SliceLevels(samples);
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + WavHeaderSize, samples.Bytes.get()));
}

struct CycleCase {
  const char* Name;
  Signal Samples;
  std::vector<std::int32_t> Counts;  // of each cycle measured, in order
  std::int32_t CursorAfterFirst;     // relative to the first sample
};

TEST(MeasureCycle, CountsTheTwoOppositeRunsOnly) {
  const std::vector<CycleCase> cases = {
      {"13 high, 13 low", Signal().High(13).Low(13).High(13).Low(13).Mid(1), {26, 25}, 26},
      {"13 high, 12 low", Signal().High(13).Low(12).High(13).Low(12).Mid(1), {25, 24}, 25},
      {"low first", Signal().Low(12).High(12).Low(12).High(12).Mid(1), {24, 23}, 24},
      {"mid samples before and between runs", Signal().Mid(2).High(10).Mid(3).Low(15).High(2).Low(1), {25, 2}, 30},
      {"a mid sample ends a run", Signal().High(5).Mid(1).High(5).Low(4), {5, 8}, 6},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const SampleBuffer samples = SlicedBufferOf(c.Samples);
    std::int32_t cursor = WavHeaderSize;
    std::vector<std::int32_t> counts;
    for (std::size_t i = 0; i < c.Counts.size(); ++i) {
      counts.push_back(MeasureCycle(samples, cursor));
      if (i == 0) {
        EXPECT_EQ(cursor - WavHeaderSize, c.CursorAfterFirst);
      }
      ++cursor;
    }
    EXPECT_EQ(counts, c.Counts);
  }
}

TEST(MeasureCycle, StopsAtTheEnd) {
  const SampleBuffer samples = SlicedBufferOf(Signal().High(3).Mid(2));
  std::int32_t cursor = WavHeaderSize;
  EXPECT_EQ(MeasureCycle(samples, cursor), 3);
  EXPECT_EQ(cursor, samples.Size);
  EXPECT_EQ(MeasureCycle(samples, cursor), 0);
  EXPECT_EQ(cursor, samples.Size);
}

struct BitsCase {
  const char* Name;
  Signal Samples;
  std::vector<std::uint8_t> Bits;
};

TEST(DemodulateBits, OneBitPerCycleLongCyclesAreOnes) {
  const std::vector<BitsCase> cases = {
      // Every cycle after the first loses the sample that ended the one before.
      {"13 high, 13 low", Signal().Cycles({13, 13}, 4).Mid(1), {1, 1, 1, 1}},
      {"13 high, 12 low", Signal().Cycles({13, 12}, 4).Mid(1), {1, 0, 0, 0}},
      {"12 high, 12 low", Signal().Cycles({12, 12}, 4).Mid(1), {0, 0, 0, 0}},
      {"mid samples inside a cycle", Signal().High(10).Mid(3).Low(15).High(30).Low(30), {1}},
      {"5 high, 1 mid, 5 high", Signal().High(5).Mid(1).High(5).Low(21).Mid(1), {0, 1}},
      {"the cycle that reaches the last sample is dropped", Signal().Cycles({13, 13}, 3), {1, 1}},
      {"all dead zone", Signal().Raw({127, 128, 129, 127, 129}).Mid(100), {}},
      {"no samples", Signal(), {}},
  };
  for (const BitsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded decoded = Demodulate(c.Samples);
    EXPECT_EQ(decoded.Bits, c.Bits);
    EXPECT_EQ(decoded.End, DemodulationEnd::EndOfSamples);
  }
}

TEST(DemodulateBits, StopsWhenTheBitStreamIsFull) {
  Signal full;
  full.Cycles({20, 20}, BitCapacity).Mid(1);
  const Decoded exact = Demodulate(full);
  EXPECT_EQ(exact.End, DemodulationEnd::EndOfSamples);
  EXPECT_EQ(exact.Bits.size(), std::size_t{BitCapacity});

  Signal over = full;
  over.Cycles({8, 8}, 1000).Mid(1);
  const Decoded stopped = Demodulate(over);
  EXPECT_EQ(stopped.End, DemodulationEnd::BitStreamFull);
  EXPECT_EQ(stopped.Bits, exact.Bits);
}

}  // namespace
}  // namespace cassdec
