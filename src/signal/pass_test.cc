// Every way the cycle pass runs against the rule applied one sample at a
// time: the same bits, the same cycles (where each began and its count) and
// the same end, with and without a trace.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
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

struct Cycles {
  std::vector<std::uint8_t> Bits;
  std::vector<std::int32_t> Start;
  std::vector<std::int32_t> Count;
  DemodulationEnd End = DemodulationEnd::EndOfSamples;
};

// The rule, one sample at a time: from the sample after the one that ended
// the cycle before, skip mid samples, count a run, skip mid samples, count
// a run on the other side; the first sample after it ends the cycle.
Cycles ByTheRule(const std::vector<std::uint8_t>& file) {
  const auto size = static_cast<std::int32_t>(file.size());
  const auto level = [&](std::int32_t i) { return SliceSample(file[static_cast<std::size_t>(i)]); };
  Cycles cycles;
  std::int32_t cursor = WavHeaderSize;
  const auto run = [&](Level of) {
    std::int32_t n = 0;
    for (; cursor < size && level(cursor) == of; ++cursor) ++n;
    return n;
  };
  while (cursor < size) {
    const std::int32_t start = cursor;
    run(Level::Mid);
    std::int32_t count = 0;
    if (cursor < size) {
      const Level first = level(cursor);
      count = run(first);
      run(Level::Mid);
      count += run(first == Level::High ? Level::Low : Level::High);
    }
    if (cursor >= size) break;
    if (cycles.Bits.size() == std::size_t{BitCapacity}) {
      cycles.End = DemodulationEnd::BitStreamFull;
      break;
    }
    cycles.Bits.push_back(count > CycleThreshold ? 1 : 0);
    cycles.Start.push_back(start);
    cycles.Count.push_back(count);
    ++cursor;
  }
  return cycles;
}

const std::vector<CyclePass> everyPass = {CyclePass::Best,   CyclePass::Window,     CyclePass::WindowAvx2,
                                          CyclePass::Blocks, CyclePass::BlocksAvx2, CyclePass::BlocksBmi2};

// The index of the first difference of two lists, or -1.
template <typename T>
std::ptrdiff_t FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<std::ptrdiff_t>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<std::ptrdiff_t>(n);
}

// Each pass this processor runs must give the rule's cycles; the first
// difference is named.
void ExpectEveryPassMatches(const std::vector<std::uint8_t>& samples) {
  const std::vector<std::uint8_t> file = tapegen::WavFile(samples);
  const Cycles rule = ByTheRule(file);
  const auto bits = std::make_unique<BitStream>();
  for (const CyclePass pass : everyPass) {
    if (!PassRuns(pass)) continue;
    SCOPED_TRACE(std::string("pass ") + std::string(PassName(pass)));
    CycleTrace trace;
    Cycles got;
    got.End = DemodulateBits(CopyToSampleBuffer(file), *bits, &trace, pass);
    got.Bits.assign(bits->Bits.begin(), bits->Bits.begin() + bits->N);
    got.Start = trace.Start;
    got.Count = trace.Count;
    EXPECT_EQ(got.End, rule.End);
    const std::ptrdiff_t start = FirstDifference(got.Start, rule.Start);
    const std::ptrdiff_t count = FirstDifference(got.Count, rule.Count);
    const std::ptrdiff_t bit = FirstDifference(got.Bits, rule.Bits);
    ASSERT_EQ(start, -1) << "cycle " << start << " of " << rule.Start.size() << " begins elsewhere";
    ASSERT_EQ(count, -1) << "cycle " << count << " (from sample "
                         << rule.Start[static_cast<std::size_t>(count)] << ") counts "
                         << got.Count[static_cast<std::size_t>(count)] << ", not "
                         << rule.Count[static_cast<std::size_t>(count)];
    ASSERT_EQ(bit, -1) << "bit " << bit;
    // Without a trace the pass is compiled apart: the same bits again.
    const DemodulationEnd untracedEnd = DemodulateBits(CopyToSampleBuffer(file), *bits, nullptr, pass);
    EXPECT_EQ(untracedEnd, rule.End);
    ASSERT_EQ(FirstDifference(std::vector<std::uint8_t>(bits->Bits.begin(), bits->Bits.begin() + bits->N),
                              rule.Bits),
              -1)
        << "without a trace";
  }
}

std::uint8_t Pick(std::mt19937& random, std::initializer_list<std::uint8_t> values) {
  return *(values.begin() + random() % values.size());
}

struct Recordings {
  const char* Name;
  int Count;
  std::function<std::vector<std::uint8_t>(std::mt19937&)> Make;
};

TEST(CyclePasses, MatchTheRuleCycleByCycle) {
  const std::vector<Recordings> kinds = {
      {"runs of random lengths and levels", 200,
       [](std::mt19937& random) {
         Signal signal;
         const int runs = static_cast<int>(random() % 600);
         for (int r = 0; r < runs; ++r) {
           const int length = static_cast<int>(random() % 8 == 0 ? random() % 200 : 1 + random() % 30);
           signal.Run(random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                                        : Pick(random, {20, 126, 127, 129, 130, 250}),
                      length);
         }
         return signal.Samples;
       }},
      {"a level change at nearly every sample", 200,
       [](std::mt19937& random) {
         std::vector<std::uint8_t> samples(1 + random() % 3000);
         const auto mids = random() % 4;  // how often mid samples come
         for (auto& v : samples) v = random() % 8 < mids ? 128 : Pick(random, {40, 126, 130, 220});
         return samples;
       }},
      {"tones with the odd fault", 200,
       [](std::mt19937& random) {
         // Clean tones of one or two lengths, where now and then a run
         // repeats its level across a mid sample, a run is one sample long,
         // or a crossing has a mid sample.
         Signal signal;
         const int high = 1 + static_cast<int>(random() % 30);
         const int low = 1 + static_cast<int>(random() % 30);
         for (int i = 0, n = static_cast<int>(random() % 300); i < n; ++i) {
           switch (random() % 12) {
             case 0:
               signal.High(high).Mid(1 + static_cast<int>(random() % 3)).High(2).Low(low);
               break;
             case 1:
               signal.High(1).Low(low);
               break;
             case 2:
               signal.High(high).Mid(1).Low(low).Mid(1);
               break;
             default:
               signal.High(high).Low(low);
           }
         }
         return signal.Samples;
       }},
      {"silence with bursts", 60,
       [](std::mt19937& random) {
         Signal signal;
         for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i) {
           if (random() % 2 == 0) {
             signal.Mid(static_cast<int>(random() % 20000));
           } else {
             signal.Hiss(static_cast<std::int64_t>(random() % 20000));
           }
           const int high = 3 + static_cast<int>(random() % 25);
           signal.Cycles({high, high + static_cast<int>(random() % 3)}, static_cast<int>(random() % 200));
         }
         return signal.Samples;
       }},
  };
  for (const Recordings& kind : kinds) {
    std::mt19937 random(7);
    for (int i = 0; i < kind.Count; ++i) {
      const std::vector<std::uint8_t> samples = kind.Make(random);
      SCOPED_TRACE(testing::Message()
                   << kind.Name << ", recording " << i << ", " << samples.size() << " samples");
      ExpectEveryPassMatches(samples);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(CyclePasses, MatchTheRuleWhereAFaultFallsOnEveryPlaceOfABlock) {
  // A clean tone with one fault, shifted sample by sample so that the fault
  // and the cycle ends around it fall on each of a block's 64 places and
  // across the edge between two blocks; the pass carries the run ends'
  // parity, the levels and the mid runs across that edge.
  struct Fault {
    const char* Name;
    std::function<void(Signal&)> Add;
  };
  const std::vector<Fault> faults = {
      {"none", [](Signal&) {}},
      {"a run that repeats its level across a mid sample", [](Signal& s) { s.High(5).Mid(1).High(5); }},
      {"a low run that repeats its level across mid samples", [](Signal& s) { s.Low(4).Mid(3).Low(1); }},
      {"a cycle ending on a one-sample run", [](Signal& s) { s.Low(9).High(1).Low(9); }},
      {"a mid sample at a crossing", [](Signal& s) { s.High(9).Mid(1).Low(9); }},
      {"a run of mid samples longer than a block", [](Signal& s) { s.High(9).Mid(70).Low(9); }},
      {"a high run longer than a block", [](Signal& s) { s.High(130).Low(9); }},
  };
  for (const Fault& fault : faults) {
    for (const auto& [high, low] : {std::pair{9, 9}, std::pair{13, 12}, std::pair{2, 3}}) {
      for (int shift = 0; shift < 130; ++shift) {
        Signal signal;
        signal.Mid(shift % 3).Low(shift);
        signal.Cycles({high, low}, 300 / (high + low) + 1);
        fault.Add(signal);
        signal.Cycles({high, low}, 400 / (high + low) + 1);
        fault.Add(signal);
        signal.Cycles({high, low}, 10);
        SCOPED_TRACE(testing::Message()
                     << fault.Name << ", " << high << " high, " << low << " low, shift " << shift);
        ExpectEveryPassMatches(signal.Samples);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(CyclePasses, MatchTheRuleWhereQuietEndsOnEveryPlaceOfABlock) {
  // Dead-zone hiss long enough for the block pass to pass over it, met
  // between cycles and inside one, starting on three places of a block (the
  // tone shifted by mid samples before it) and
  // ending on each place of two blocks (so on each of a 32-sample piece's
  // too), and running into the end. What follows must be read as the rule
  // reads it: in the same cycle, or in the next.
  struct Meeting {
    const char* Name;
    std::function<void(Signal&, int quiet)> Add;
  };
  const std::vector<Meeting> meetings = {
      {"between cycles",
       [](Signal& s, int quiet) {
         s.Hiss(quiet).Cycles({9, 9}, 20);
       }},
      {"between cycles, the one before ended by a high sample",
       [](Signal& s, int quiet) {
         s.High(1).Hiss(quiet).Cycles({12, 13}, 20);
       }},
      {"after a cycle's first run",
       [](Signal& s, int quiet) {
         s.High(9).Hiss(quiet).Low(9).Cycles({9, 9}, 20);
       }},
      {"after a cycle's first run, the same side again",
       [](Signal& s, int quiet) {
         s.High(9).Hiss(quiet).High(5).Low(7).Cycles({9, 9}, 20);
       }},
      // A fault just before the quiet leaves it to the window's stretch.
      {"between cycles, after a fault",
       [](Signal& s, int quiet) {
         s.High(5).Mid(1).High(5).Low(9).Hiss(quiet).Cycles({9, 9}, 20);
       }},
      {"after a cycle's first run, after a fault",
       [](Signal& s, int quiet) {
         s.High(5).Mid(1).High(5).Low(9).High(9).Hiss(quiet).Low(9).Cycles({9, 9}, 20);
       }},
      {"between cycles, faults on both sides of it",
       [](Signal& s, int quiet) {
         s.High(5).Mid(1).High(5).Low(9).Hiss(quiet).High(5).Mid(1).High(5).Low(9).Cycles({9, 9}, 20);
       }},
      {"to the end", [](Signal& s, int quiet) { s.Hiss(quiet); }},
      {"to the end, after a cycle's first run", [](Signal& s, int quiet) { s.Low(9).Hiss(quiet); }},
  };
  for (const Meeting& meeting : meetings) {
    for (const int lead : {0, 21, 40}) {
      for (int end = 0; end < 128; ++end) {
        Signal signal;
        signal.Mid(lead).Cycles({9, 9}, 30);
        meeting.Add(signal, 17000 + end);
        SCOPED_TRACE(testing::Message() << meeting.Name << ", lead " << lead << ", quiet of 17000 + " << end);
        ExpectEveryPassMatches(signal.Samples);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(CyclePasses, MatchTheRuleWhereTheWindowLeavesTheBlocksAQuiet) {
  // A fault a few cycles before the quiet, on every place of a block: the
  // window measures from the failing block's last cycle to a cycle's end
  // past it, which is now and then the quiet's start, so that the blocks
  // begin in the quiet and leave it to the window; a fault just after it
  // leaves the cycle that began there to the window too.
  for (int lead = 0; lead < 64; ++lead) {
    for (int cycles = 2; cycles <= 8; ++cycles) {
      Signal signal;
      signal.Mid(lead).Cycles({9, 9}, 30).High(5).Mid(1).High(5).Low(9).Cycles({9, 9}, cycles);
      signal.Hiss(17000).High(5).Mid(1).High(5).Low(9).Cycles({9, 9}, 20);
      SCOPED_TRACE(testing::Message() << "lead " << lead << ", " << cycles << " cycles before the quiet");
      ExpectEveryPassMatches(signal.Samples);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(CyclePasses, MatchTheRuleWhereQuietBeginsWhereTheBlocksLookForIt) {
  // A clean tone, read by blocks from its first sample, cut on the places
  // around one of the block pass's looks for quiet: the quiet begins after
  // a run cut anywhere, in a cycle's first run or its second, or after the
  // sample that ended a cycle.
  for (const auto& [high, low] : {std::pair{9, 9}, std::pair{13, 12}}) {
    for (int cut = QuietLookSamples - 20; cut <= QuietLookSamples + 20; ++cut) {
      for (const bool toTheEnd : {false, true}) {
        Signal signal;
        signal.Cycles({high, low}, QuietLookSamples / (high + low) + 2);
        signal.Samples.resize(static_cast<std::size_t>(cut));
        signal.Hiss(20000);
        if (!toTheEnd) signal.Cycles({high, low}, 20);
        SCOPED_TRACE(testing::Message() << high << " high, " << low << " low, quiet from " << cut
                                        << (toTheEnd ? " to the end" : ""));
        ExpectEveryPassMatches(signal.Samples);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(CyclePasses, MatchTheRuleOnGeneratedTapes) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "PASS"),
                           .Body = tapegen::PseudoRandomBytes(std::size_t{6} * 256)};
  ExpectEveryPassMatches(tapegen::RenderTape(tape).Samples);
  // Sampled at levels from loud to so quiet that most samples are mid,
  // with jitter and noise.
  for (const double amplitude : {120.0, 20.0, 4.0, 1.5}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(testing::Message() << "amplitude " << amplitude << ", seed " << seed);
      Signal signal;
      std::mt19937 random(seed);
      std::vector<std::uint8_t> bits(3000);
      for (auto& bit : bits) bit = static_cast<std::uint8_t>(random() % 2);
      tapegen::AppendSampledBits(
          signal, bits, {},
          {.Amplitude = amplitude, .Jitter = 2, .Noise = 1.5, .Speed = 0.7 + 0.2 * seed, .Seed = seed});
      ExpectEveryPassMatches(signal.Samples);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(CyclePasses, StopAtTheCapacityWhereTheRuleDoes) {
  // One cycle more than the capacity, and exactly the capacity: short cycles
  // so that the blocks reach the capacity's margin.
  for (const int extra : {1, 0}) {
    SCOPED_TRACE(testing::Message() << extra << " cycles past the capacity");
    Signal signal;
    signal.Cycles({2, 3}, BitCapacity + extra).Mid(1);
    ExpectEveryPassMatches(signal.Samples);
  }
}

TEST(CyclePasses, NamedChosenAndReplacedWhereTheProcessorLacksThem) {
  for (const CyclePass pass : everyPass) EXPECT_EQ(PassNamed(PassName(pass)), pass);
  EXPECT_EQ(PassNamed("fastest"), CyclePass::Chosen);
  // The best pass runs here, and is one of the concrete ones.
  const CyclePass best = PassToRun(CyclePass::Best);
  EXPECT_TRUE(PassRuns(best));
  EXPECT_NE(best, CyclePass::Best);
  EXPECT_NE(best, CyclePass::Chosen);
  SetCyclePass(CyclePass::Window);
  EXPECT_EQ(PassToRun(CyclePass::Chosen), CyclePass::Window);
  EXPECT_EQ(PassToRun(CyclePass::Blocks), PassRuns(CyclePass::Blocks) ? CyclePass::Blocks : best);
  SetCyclePass(CyclePass::Chosen);
  EXPECT_EQ(PassToRun(CyclePass::Chosen), best);
  SetCyclePass(CyclePass::Best);
  for (const CyclePass pass : everyPass) {
    if (!PassRuns(pass)) {
      EXPECT_EQ(PassToRun(pass), best) << PassName(pass);
    }
  }
}

}  // namespace
}  // namespace cassdec
