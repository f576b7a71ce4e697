#include "signal/known_mid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tapegen/sampled.h"
#include "tapegen/signal.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec {
namespace {

using tapegen::Signal;

TEST(AllMid, OnlyDeadZoneValuesAnywhereInABlock) {
  // Every value at every place of two blocks and a tail, among mid samples.
  for (int v = 0; v < 256; ++v) {
    const bool mid = SliceSample(static_cast<std::uint8_t>(v)) == Level::Mid;
    for (std::size_t at = 0; at < 150; at += 7) {
      std::vector<std::uint8_t> bytes(150, 128);
      bytes[at] = static_cast<std::uint8_t>(v);
      ASSERT_EQ(AllMid(bytes), mid) << v << " at " << at;
    }
  }
  EXPECT_TRUE(AllMid({}));
}

TEST(PastKnownMid, TheEndOfTheMarkedChunksThatFollowOneAnother) {
  KnownMid known(1000, 8);  // chunks of 256: 0-255, 256-511, 512-767, 768-999
  ASSERT_EQ(known.Chunks, 4);
  MarkMid(known, 1);
  MarkMid(known, 3);
  const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
      {0, 0}, {255, 255}, {256, 512}, {300, 512}, {511, 512}, {512, 512}, {800, 1024},
  };
  for (const auto& [from, past] : cases) EXPECT_EQ(PastKnownMid(known, from), past) << from;
  MarkMid(known, 2);
  EXPECT_EQ(PastKnownMid(known, 256), 1024);
  EXPECT_FALSE(IsMarkedMid(known, 0));
  EXPECT_FALSE(IsMarkedMid(known, 4));
  EXPECT_FALSE(IsMarkedMid(known, -1));
  EXPECT_EQ(KnownMid(1024, 8).Chunks, 4);
  EXPECT_EQ(KnownMid(1025, 8).Chunks, 5);
}

struct Decoding {
  std::vector<std::uint8_t> Bits;
  DemodulationEnd End;
  CycleTrace Trace;
};

Decoding Decode(const std::vector<std::uint8_t>& file, const KnownMid* known, CyclePass use) {
  const auto bits = std::make_unique<BitStream>();
  SampleBuffer samples = CopyToSampleBuffer(file);
  samples.Known = known;
  Decoding decoding;
  decoding.End = DemodulateBits(std::move(samples), *bits, &decoding.Trace, use);
  decoding.Bits.assign(bits->Bits.begin(), bits->Bits.begin() + bits->N);
  return decoding;
}

// Every chunk of the file (header included) that holds mid samples only, marked.
void MarkEveryMidChunk(const std::vector<std::uint8_t>& file, KnownMid& known) {
  const int shift = known.Shift;
  for (std::int32_t k = 0; k < known.Chunks; ++k) {
    const std::size_t from = static_cast<std::size_t>(k) << shift;
    const std::size_t to = std::min(file.size(), from + (std::size_t{1} << shift));
    if (AllMid(std::span(file).subspan(from, to - from))) MarkMid(known, k);
  }
}

std::vector<std::uint8_t> SampledTape(int bodySize, std::uint64_t seed) {
  tapegen::Sampling sampling;
  sampling.Seed = seed;
  return tapegen::RenderSampledTape(
             {.Header = tapegen::HeaderBlock('B', "QUIET"), .Body = tapegen::PseudoRandomBytes(bodySize)},
             sampling)
      .Samples;
}

struct QuietCase {
  const char* Name;
  std::vector<std::uint8_t> Samples;
};

std::vector<QuietCase> QuietCases() {
  const std::vector<std::uint8_t> tape = SampledTape(300, 7);
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto hiss = [](std::int64_t n) { return Signal().Hiss(n).Samples; };
  std::vector<QuietCase> cases = {
      {"a tape, then quiet to the end", join({tape, hiss(40000)})},
      {"quiet, a tape, quiet", join({hiss(20000), tape, hiss(30000)})},
      // A lone run before the quiet: the cycle it starts ends only after it.
      {"a cycle's first run on each side of the quiet",
       join({tape, Signal().High(9).Samples, hiss(30000), Signal().Low(20).High(7).Low(7).Mid(3).Samples})},
      {"a cycle's second run after the quiet, the same side again",
       join({tape, Signal().Low(9).Samples, hiss(30000), Signal().Low(5).High(11).Low(8).Mid(1).Samples})},
      {"bursts of noise in the quiet, the last run running into the end",
       join({hiss(5000), tape, hiss(9000), Signal().High(3).Low(40).Samples, hiss(17000),
             Signal().Raw({200, 10, 10, 200, 128, 200}).Samples, hiss(20000),
             Signal().High(30).Low(2).Samples})},
      {"signal from end to end", join({tape, tape})},
  };
  // A tone cut at a chunk's edge (file index 4096, an edge of chunks of any
  // size up to 4 KiB) after quiet of every length modulo a block: the
  // blocks, going on from the quiet's end, reach the marked chunk on every
  // place of a block, once right at its edge, and in every state of a run.
  for (const auto& [high, low] : {std::pair{9, 9}, std::pair{13, 12}}) {
    for (int shift = 0; shift < 64; ++shift) {
      std::vector<std::uint8_t> cut = join({hiss(1000 + shift), Signal().Cycles({high, low}, 200).Samples});
      cut.resize(4096 - WavHeaderSize);
      cases.push_back({"a tone cut at a chunk's edge", join({cut, hiss(5000), tape})});
    }
  }
  // Quiet that starts and ends on every place of a chunk of 64.
  for (int shift = 0; shift < 64; shift += 9) {
    cases.push_back({"quiet shifted by some samples",
                     join({hiss(shift), tape, hiss(3000 + shift), Signal().High(12).Low(12).High(4).Samples,
                           hiss(640 - shift)})});
  }
  return cases;
}

// Every pass this processor runs.
std::vector<CyclePass> EveryPass() {
  std::vector<CyclePass> passes;
  for (const CyclePass pass : {CyclePass::Window, CyclePass::WindowAvx2, CyclePass::Blocks,
                               CyclePass::BlocksAvx2, CyclePass::BlocksBmi2}) {
    if (PassRuns(pass)) passes.push_back(pass);
  }
  return passes;
}

// Passing over the chunks marked mid gives the bits, the end and the trace
// that reading them gives, with every pass and chunks of any size.
TEST(KnownMid, MarkedChunksDecodeAsReadOnes) {
  for (const QuietCase& c : QuietCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> file = tapegen::WavFile(c.Samples);
    for (const CyclePass use : EveryPass()) {
      SCOPED_TRACE(std::string(PassName(use)));
      const Decoding read = Decode(file, nullptr, use);
      ASSERT_GT(read.Bits.size(), 100u);
      for (const int shift : {6, 8, 12, 16}) {
        SCOPED_TRACE("chunks of " + std::to_string(1 << shift));
        KnownMid known(static_cast<std::int32_t>(file.size()), shift);
        MarkEveryMidChunk(file, known);
        const Decoding passed = Decode(file, &known, use);
        EXPECT_EQ(passed.Bits, read.Bits);
        EXPECT_EQ(passed.End, read.End);
        EXPECT_EQ(passed.Trace.Start, read.Trace.Start);
        EXPECT_EQ(passed.Trace.Count, read.Trace.Count);
      }
    }
  }
}

// A marked chunk is not read at all: one that holds a cycle, marked as if it
// were mid (as no reader ahead marks it), decodes as a chunk of mid samples,
// whichever state the pass is in when it reaches it.
TEST(KnownMid, AMarkedChunkIsPassedOverUnread) {
  const int shift = 8;
  const std::size_t chunk = 1 << shift;
  std::vector<std::uint8_t> samples = SampledTape(100, 3);
  for (const bool midCycle : {false, true}) {
    SCOPED_TRACE(midCycle ? "in a cycle, after its first run" : "between cycles");
    std::vector<std::uint8_t> s = samples;
    if (midCycle) s.insert(s.end(), 11, tapegen::HighSample);  // a lone run before the quiet
    // Quiet up to a chunk's start, a chunk holding a cycle, quiet, a tape.
    const std::size_t start = (s.size() + WavHeaderSize + 3 * chunk) / chunk * chunk - WavHeaderSize;
    s.resize(start, 128);
    const std::vector<std::uint8_t> cycle = Signal().Low(60).High(60).Low(60).Mid(1).Samples;
    s.insert(s.end(), cycle.begin(), cycle.end());
    s.resize(start + chunk + 500, 128);
    s.insert(s.end(), samples.begin(), samples.end());
    const std::vector<std::uint8_t> file = tapegen::WavFile(s);
    std::vector<std::uint8_t> quiet = file;
    std::fill_n(quiet.begin() + static_cast<std::ptrdiff_t>(start + WavHeaderSize), chunk, 128);

    KnownMid known(static_cast<std::int32_t>(file.size()), shift);
    MarkMid(known, static_cast<std::int32_t>((start + WavHeaderSize) >> shift));
    for (const CyclePass use : EveryPass()) {
      SCOPED_TRACE(std::string(PassName(use)));
      const Decoding passed = Decode(file, &known, use);
      const Decoding asQuiet = Decode(quiet, nullptr, use);
      const Decoding asRead = Decode(file, nullptr, use);
      EXPECT_EQ(passed.Bits, asQuiet.Bits);
      EXPECT_EQ(passed.Trace.Count, asQuiet.Trace.Count);
      EXPECT_NE(passed.Trace.Count, asRead.Trace.Count);
    }
  }
}

}  // namespace
}  // namespace cassdec

namespace cassdec {
namespace {

// What PassStopsBefore rests on: a stretch holds at least (starts - pieces)
// / 2 - 1 complete cycles, however its high runs start and whatever pieces
// they were counted in; on random runs of one to three samples of every
// level, where cycles are shortest and hold the most starts.
TEST(PassStopsBefore, NoStretchHoldsMoreHighRunsThanTwoACycle) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  bool moreThanOneACycle = false;  // so that one start a cycle would not be a bound
  for (int round = 0; round < 200; ++round) {
    // Every other round without mid samples.
    const std::vector<std::uint8_t> levels =
        round % 2 == 0
            ? std::vector<std::uint8_t>{tapegen::LowSample, tapegen::HighSample}
            : std::vector<std::uint8_t>{tapegen::LowSample, tapegen::MidSample, tapegen::HighSample};
    std::vector<std::uint8_t> samples;
    while (samples.size() < 3000) {
      samples.insert(samples.end(), 1 + next(3), levels[next(static_cast<std::uint32_t>(levels.size()))]);
    }
    const std::vector<std::uint8_t> file = tapegen::WavFile(samples);
    const auto bits = std::make_unique<BitStream>();
    DemodulateBits(CopyToSampleBuffer(file), *bits);
    std::int64_t starts = 0;
    std::int32_t pieces = 0;
    for (std::size_t at = WavHeaderSize; at < file.size(); ++pieces) {
      const std::size_t n = std::min<std::size_t>(file.size() - at, 1 + next(200));
      starts += HighRunStarts(std::span(file).subspan(at, n));
      at += n;
    }
    ASSERT_GE(2 * (std::int64_t{bits->N} + 1), starts - pieces) << round;
    moreThanOneACycle = moreThanOneACycle || starts - pieces > bits->N + 1;
  }
  EXPECT_TRUE(moreThanOneACycle);
  EXPECT_FALSE(PassStopsBefore(2 * (std::int64_t{BitCapacity} + 2) + 9, 10));
  EXPECT_TRUE(PassStopsBefore(2 * (std::int64_t{BitCapacity} + 2) + 10, 10));
}

TEST(HighRunStarts, EachHighRunOnceAndTheFirstSampleAsAStart) {
  const std::vector<std::pair<std::vector<std::uint8_t>, std::int64_t>> cases = {
      {{}, 0},
      {{200}, 1},
      {{128, 200, 200, 128, 200, 56, 200}, 3},
      {{200, 129, 130, 126, 127}, 2},
      {std::vector<std::uint8_t>(100, 200), 1},
  };
  for (const auto& [bytes, starts] : cases) EXPECT_EQ(HighRunStarts(bytes), starts);
  // Across the 32-sample steps: a run over a step's edge is one start.
  std::vector<std::uint8_t> long_(96, 56);
  std::fill(long_.begin() + 30, long_.begin() + 70, 200);
  long_[64] = 200;
  long_[90] = 131;
  EXPECT_EQ(HighRunStarts(long_), 2);
}

}  // namespace
}  // namespace cassdec
