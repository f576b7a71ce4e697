/*
 * Checks the demodulator against known bits and against PlainDemodulate, a second implementation
 * that slices each sample and walks the cycles one step at a time. Tests build a Signal and wrap
 * it as a WAV file, and Demodulate decodes it with the chosen pass and the Window pass, which must
 * agree before the result is compared. The small tests pin down slicing, the 32-sample level bits
 * and the measuring of one cycle. The larger ones sweep run lengths, mid samples, alignments and
 * noise, where a pass working on many samples at once could differ from the plain rule.
 */
#include "signal/demodulate.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "signal/wav_header.h"
#include "tapegen/sampled.h"
#include "tapegen/signal.h"
#include "tapegen/wav.h"

namespace cassdec {
namespace {

using tapegen::Signal;

SampleBuffer BufferOf(const Signal& signal) { return CopyToSampleBuffer(tapegen::WavFile(signal.Samples)); }

// The plain rule, one sample at a time: slice, then measure each cycle.
std::vector<std::uint8_t> PlainDemodulate(const std::vector<std::uint8_t>& file) {
  const auto size = static_cast<std::int32_t>(file.size());
  std::vector<Level> s(file.size());
  for (std::size_t i = 0; i < file.size(); ++i) s[i] = SliceSample(file[i]);
  std::vector<std::uint8_t> bits;
  // The header's bytes are sliced along with the rest but not measured, so that indices into s
  // stay those of the file.
  std::int32_t cursor = WavHeaderSize;
  // Counts the samples at one level from the cursor on and leaves the cursor on the first other
  // one. The result is 0, with the cursor unmoved, where the level differs at once.
  auto run = [&](Level level) {
    std::int32_t n = 0;
    for (; cursor < size && s[static_cast<std::size_t>(cursor)] == level; ++cursor) ++n;
    return n;
  };
  while (cursor < size) {
    run(Level::Mid);
    std::int32_t count = 0;
    if (cursor < size) {
      const Level first = s[static_cast<std::size_t>(cursor)];
      count = run(first);
      run(Level::Mid);
      // The second run must lie on the opposite side. In 5 high, 1 mid, 5 high it counts 0, so the
      // cycle ends with a count of 5 and the second high run belongs to the next cycle.
      count += run(first == Level::High ? Level::Low : Level::High);
    }
    // A cycle that reaches the end is dropped even if both its runs were counted, as no later
    // sample shows that its last run was over.
    if (cursor >= size) break;
    // Tested only once a further cycle is complete, so a recording of exactly BitCapacity cycles
    // still ends by running out of samples.
    if (bits.size() == std::size_t{BitCapacity}) break;
    bits.push_back(count > CycleThreshold ? 1 : 0);
    // The sample that ended the cycle is used up: 13 high, 13 low repeated counts 26 first, then
    // 12 + 13 = 25.
    ++cursor;
  }
  return bits;
}

struct Decoded {
  std::vector<std::uint8_t> Bits;
  DemodulationEnd End;
};

// Demodulates with the widest classifier the processor has and with the
// baseline's, which must agree.
Decoded Demodulate(const Signal& signal) {
  const auto bits = std::make_unique<BitStream>();
  const DemodulationEnd end = DemodulateBits(BufferOf(signal), *bits);
  // The bits are copied out here because the second call decodes into the same stream.
  Decoded best{std::vector<std::uint8_t>(bits->Bits.begin(), bits->Bits.begin() + bits->N), end};
  const DemodulationEnd baselineEnd = DemodulateBits(BufferOf(signal), *bits, nullptr, CyclePass::Window);
  EXPECT_EQ(baselineEnd, end);
  // The comparison covers the first result's length only; the check of N catches a second result
  // that is longer or shorter.
  EXPECT_TRUE(std::equal(best.Bits.begin(), best.Bits.end(), bits->Bits.begin()) &&
              bits->N == static_cast<std::int32_t>(best.Bits.size()))
      << "the baseline classifier disagrees";
  return best;
}

TEST(SliceSample, ThreeLevelsWithADeadZoneAroundTheCentre) {
  const std::vector<std::pair<std::uint8_t, Level>> cases = {
      {0, Level::Low},   {125, Level::Low},  {126, Level::Low},  {127, Level::Mid},  {128, Level::Mid},
      {129, Level::Mid}, {130, Level::High}, {131, Level::High}, {255, Level::High},
  };
  for (const auto& [value, level] : cases) EXPECT_EQ(SliceSample(value), level) << int{value};
}

TEST(LevelBitsOf32, MatchesThePlainRuleForEveryValueInEveryLane) {
  // The bytes count 0 to 255 and start over, and the 32 extra ones keep the load at offset 256
  // inside the vector. As the offset moves, every lane passes through all 256 values.
  std::vector<std::uint8_t> bytes(256 + 32);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  for (std::size_t at = 0; at <= 256; ++at) {
    const LevelBits plain = LevelBitsOf32Plain(bytes.data() + at);
    const LevelBits fast = LevelBitsOf32(bytes.data() + at);
    ASSERT_EQ(fast.High, plain.High) << at;
    ASSERT_EQ(fast.NotLow, plain.NotLow) << at;
    if (HasAvx2()) {
      const LevelBits wide = LevelBitsOf32Avx2(bytes.data() + at);
      ASSERT_EQ(wide.High, plain.High) << at;
      ASSERT_EQ(wide.NotLow, plain.NotLow) << at;
    }
    if (HasNeon()) {
      const LevelBits neon = LevelBitsOf32Neon(bytes.data() + at);
      ASSERT_EQ(neon.High, plain.High) << at;
      ASSERT_EQ(neon.NotLow, plain.NotLow) << at;
    }
  }
  // And the plain rule is the slicing rule.
  for (int v = 0; v < 256; ++v) {
    std::vector<std::uint8_t> one(32, static_cast<std::uint8_t>(v));
    const LevelBits bits = LevelBitsOf32Plain(one.data());
    // A mid value is the case that needs both masks: its High bits are 0 while its NotLow bits are
    // set.
    EXPECT_EQ(bits.High != 0, SliceSample(static_cast<std::uint8_t>(v)) == Level::High) << v;
    EXPECT_EQ(bits.NotLow == 0, SliceSample(static_cast<std::uint8_t>(v)) == Level::Low) << v;
  }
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
      {"mid samples before and between runs",
       Signal().Mid(2).High(10).Mid(3).Low(15).High(2).Low(1),
       {25, 2},
       30},
      {"a mid sample ends a run", Signal().High(5).Mid(1).High(5).Low(4), {5, 8}, 6},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const SampleBuffer samples = BufferOf(c.Samples);
    std::int32_t cursor = WavHeaderSize;
    std::vector<std::int32_t> counts;
    for (std::size_t i = 0; i < c.Counts.size(); ++i) {
      counts.push_back(MeasureCycle(samples, cursor));
      if (i == 0) {
        EXPECT_EQ(cursor - WavHeaderSize, c.CursorAfterFirst);
      }
      // Steps over the sample that ended the cycle, as the decoding loop does. The counts after
      // the first depend on it: 13 high, 12 low gives 25, then 12 + 12 = 24.
      ++cursor;
    }
    EXPECT_EQ(counts, c.Counts);
  }
}

// Reaching the end inside a cycle returns the count so far, and a further call returns 0 without
// moving the cursor past Size.
TEST(MeasureCycle, StopsAtTheEnd) {
  const SampleBuffer samples = BufferOf(Signal().High(3).Mid(2));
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
  // A count of 25 gives a 1 and a count of 24 gives a 0. The trailing Mid(1) in many cases
  // supplies the sample that ends the last cycle, without which its bit would be missing.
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
  // The closing mid sample completes the last cycle, so the stream fills exactly, with no cycle
  // left over to make the pass stop early.
  full.Cycles({20, 20}, BitCapacity).Mid(1);
  const Decoded exact = Demodulate(full);
  EXPECT_EQ(exact.End, DemodulationEnd::EndOfSamples);
  EXPECT_EQ(exact.Bits.size(), std::size_t{BitCapacity});

  // One more complete cycle is enough to hit the limit, and the bits already stored must stay as
  // they were.
  Signal over = full;
  over.Cycles({8, 8}, 1000).Mid(1);
  const Decoded stopped = Demodulate(over);
  EXPECT_EQ(stopped.End, DemodulationEnd::BitStreamFull);
  EXPECT_EQ(stopped.Bits, exact.Bits);
  // The message names the capacity it stopped at.
  EXPECT_TRUE(RecordingTooLong.ends_with(std::string(" ") + std::to_string(BitCapacity) + " bits"));
}

TEST(DemodulateBits, TonesOfEveryShapeMatchThePlainRule) {
  // Cycles shorter and longer than the 32-sample refill and the 63-sample
  // window, with and without mid samples between the runs, ending on every
  // sample of the last cycle.
  for (int high = 1; high <= 70; high += (high < 40 ? 1 : 7)) {
    for (int low = 1; low <= 70; low += (low < 40 ? 1 : 7)) {
      for (int mids : {0, 1}) {
        Signal signal;
        // With mids at 1, a mid sample follows every second cycle only, so cycles that touch the
        // next one and cycles that do not are both covered.
        for (int i = 0; i < 6; ++i) signal.High(high).Mid(mids).Low(low).Mid(mids * (i % 2));
        // The cut stays shorter than one cycle, so the resize below only ever shrinks the
        // recording.
        for (int cut = 0; cut < high + low; cut += 5) {
          std::vector<std::uint8_t> samples = signal.Samples;
          samples.resize(samples.size() - static_cast<std::size_t>(cut));
          const std::vector<std::uint8_t> file = tapegen::WavFile(samples);
          SCOPED_TRACE(testing::Message()
                       << high << " high, " << low << " low, " << mids << " mid, cut " << cut);
          ASSERT_EQ(Demodulate(Signal{samples}).Bits, PlainDemodulate(file));
        }
      }
    }
  }
}

TEST(DemodulateBits, MatchesThePlainRule) {
  // Runs of every length around the block size, raw values of every kind,
  // and recordings that end on any sample.
  std::mt19937 random(3);
  // The seed is fixed, so each run of the test sees the same 300 recordings. A recording of 0 runs
  // is possible and covers the empty file.
  for (int i = 0; i < 300; ++i) {
    Signal signal;
    const int runs = static_cast<int>(random() % 400);
    for (int r = 0; r < runs; ++r) {
      // One run in eight is 0 to 199 samples long, the others 1 to 30. Neighbouring runs may share
      // a level and so merge into longer ones.
      const int length = static_cast<int>(random() % 8 == 0 ? random() % 200 : 1 + random() % 30);
      // Three values in four come from the list, which holds both sides of each slicing edge (126
      // and 127, 129 and 130); the rest are arbitrary bytes.
      const std::uint8_t value = static_cast<std::uint8_t>(
          random() % 4 == 0 ? random() : std::vector<int>{20, 126, 127, 129, 130, 250}[random() % 6]);
      signal.Run(value, length);
    }
    const std::vector<std::uint8_t> file = tapegen::WavFile(signal.Samples);
    SCOPED_TRACE(testing::Message() << "recording " << i << ", " << file.size() << " bytes");
    ASSERT_EQ(Demodulate(signal).Bits, PlainDemodulate(file));
  }
}

TEST(DemodulateBits, DeadZoneSamplesAnywhereAroundACrossingMatchThePlainRule) {
  // A tone whose cycles carry one to three mid samples at a chosen place,
  // each recording shifted by 0 to 63 samples so that the places fall on
  // every position of the 32-sample refills and the 63-sample window.
  for (const auto& [high, low] : {std::pair{8, 8}, std::pair{13, 12}, std::pair{16, 16}, std::pair{3, 30}}) {
    for (int mids = 1; mids <= 3; ++mids) {
      for (int at = 0; at <= high + low; ++at) {
        Signal cycle;
        for (int i = 0; i < high + low; ++i) {
          if (i == at) cycle.Mid(mids);
          cycle.Run(i < high ? tapegen::HighSample : tapegen::LowSample, 1);
        }
        // The loop above inserts only before a sample, so the place after the last one is handled
        // here.
        if (at == high + low) cycle.Mid(mids);
        for (int shift = 0; shift < 64; shift += (mids == 1 ? 1 : 7)) {
          Signal signal;
          // The shift is made of low samples, not mid ones, so any shift above 0 also makes the
          // first cycle start on the low side.
          signal.Low(shift);
          for (int i = 0; i < 12; ++i)
            signal.Samples.insert(signal.Samples.end(), cycle.Samples.begin(), cycle.Samples.end());
          // Ends a low run that closes the last cycle, so that its bit is kept; what remains of
          // these samples runs into the end and is dropped.
          signal.High(3);
          SCOPED_TRACE(testing::Message() << high << " high, " << low << " low, " << mids << " mid at " << at
                                          << ", shifted by " << shift);
          ASSERT_EQ(Demodulate(signal).Bits, PlainDemodulate(tapegen::WavFile(signal.Samples)));
        }
      }
    }
  }
}

TEST(DemodulateBits, SampledTapesMatchThePlainRule) {
  // Sine-shaped cycles at levels from loud to so quiet that most samples
  // fall into the dead zone, with jitter and noise.
  for (const double amplitude : {120.0, 40.0, 8.0, 3.0, 1.5}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      std::mt19937 random(seed);
      std::vector<std::uint8_t> bits(1500);
      for (auto& bit : bits) bit = static_cast<std::uint8_t>(random() % 2);
      Signal signal;
      tapegen::AppendSampledBits(
          signal, bits, {},
          {.Amplitude = amplitude, .Jitter = 2, .Noise = 1.5, .Speed = 0.7 + 0.2 * seed, .Seed = seed});
      SCOPED_TRACE(testing::Message() << "amplitude " << amplitude << ", seed " << seed);
      // The expected bits come from the plain rule, not from the bits put in, which a signal this
      // quiet or noisy need not give back.
      ASSERT_EQ(Demodulate(signal).Bits, PlainDemodulate(tapegen::WavFile(signal.Samples)));
    }
  }
}

}  // namespace
}  // namespace cassdec
