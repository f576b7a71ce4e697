#include "info/merge.h"

#include <gtest/gtest.h>

#include "info/findings.h"
#include "signal/wav_header.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::CycleLengths;
using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Tape;

Tape Program(Layout layout, std::int32_t bytes, const char* name = "TAKES") {
  Tape tape;
  tape.BodyLayout = layout;
  tape.Header =
      HeaderBlock(layout == Layout::Stream ? 'O' : 'B', name, 0x0400, static_cast<std::uint16_t>(bytes));
  tape.Body = tapegen::PseudoRandomBytes(static_cast<std::size_t>(bytes));
  if (layout == Layout::Blocks) tape.Body.resize(static_cast<std::size_t>((bytes + 255) / 256) * 256);
  return tape;
}

// The bit where the data of block `k` (from 1) of such a tape begins, 64
// zeros before each start byte; for a stream, `k` 1 is its first byte.
constexpr std::int32_t DataOf(int k) { return 64 + 8 + 2048 + (k - 1) * (64 + 8 + 2048) + 64 + 8; }

// How a take is damaged: a burst of noise, which adds cycles, or eight bits
// read the other way by cycles near the threshold, which keeps them in
// place.
enum class Damage { Noise, Flips };

// A take of `tape` at its own cycle lengths, damaged 300 bits into the
// data of each block in `damaged`: the block reads wrong.
Take TakeOf(const Tape& tape, const std::string& name, const CycleLengths& lengths,
            const std::vector<int>& damaged, Damage damage = Damage::Noise) {
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  tapegen::Signal signal;
  std::size_t at = 0;
  for (const int k : damaged) {
    const auto noisy = static_cast<std::size_t>(DataOf(k)) + 300;
    signal.Bits(std::span(bits).subspan(at, noisy - at), lengths);
    at = noisy;
    if (damage == Damage::Noise) {
      for (int i = 0; i < 6; ++i) signal.High(2).Low(1);
      continue;
    }
    // 12 and 12 samples count 23, a 0; 13 and 13 count 25, a 1.
    for (int i = 0; i < 8; ++i, ++at)
      signal.Cycle(bits[at] != 0 ? tapegen::CycleShape{12, 12} : tapegen::CycleShape{13, 13});
  }
  signal.Bits(std::span(bits).subspan(at), lengths).Mid(4);
  Take take;
  take.Name = name;
  take.Wav = tapegen::WavFile(signal.Samples);
  take.Reading = Analyse(CopyToSampleBuffer(take.Wav), name);
  return take;
}

const CycleLengths Slow{{18, 17}, {9, 9}};

// The takes as one list: an analysis is moved, not copied.
template <typename... Each>
std::vector<Take> Takes(Each&&... each) {
  std::vector<Take> takes;
  (takes.push_back(std::forward<Each>(each)), ...);
  return takes;
}  // a deck a tenth slower

// The image cassdec gives for a recording.
std::vector<std::uint8_t> ImageOf(const std::vector<std::uint8_t>& wav) {
  const Analysis a = Analyse(CopyToSampleBuffer(wav), "m.wav");
  if (a.ExitStatus != 0) return {};
  const auto stored = StoredBytes(*a.Image);
  return {stored.begin(), stored.end()};
}

std::vector<std::uint8_t> CleanImage(const Tape& tape) { return ImageOf(tapegen::TapeWav(tape)); }

TEST(MergeTakes, EachBlockFromATakeThatReadsItCleanly) {
  const Tape tape = Program(Layout::Blocks, 6 * 256);
  const std::vector<Take> takes = Takes(TakeOf(tape, "a.wav", {}, {3}), TakeOf(tape, "b.wav", Slow, {5}));
  ASSERT_NE(ImageOf(takes[0].Wav), CleanImage(tape)) << "each take alone is wrong";
  ASSERT_NE(ImageOf(takes[1].Wav), CleanImage(tape));
  const Merge m = MergeTakes(takes);
  ASSERT_EQ(m.Error, "");
  ASSERT_EQ(m.Places.size(), 7u);
  EXPECT_EQ(m.Places[3].Take, 1);
  EXPECT_EQ(m.Places[3].Why, Choice::OnlyClean);
  EXPECT_EQ(m.Places[5].Take, 0);
  EXPECT_EQ(m.Places[5].Why, Choice::OnlyClean);
  for (const int k : {0, 1, 2, 4, 6})
    EXPECT_EQ(m.Places[static_cast<std::size_t>(k)].Why, Choice::Vouched) << k;
  EXPECT_TRUE(m.InDoubt().empty());
  EXPECT_EQ(ImageOf(m.Wav), CleanImage(tape));
}

TEST(MergeTakes, BlocksAreFoundByTheirLeadersNotAsTheReaderReadsThem) {
  // In take a, block 3's start byte is lost and one stands after two zeros
  // inside its data: the reader takes that for a block and reads over
  // block 4's start byte. Take b has noise in block 4. Found by its leader,
  // a's block 4 is clean.
  const Tape tape = Program(Layout::Blocks, 5 * 256);
  std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  bits[static_cast<std::size_t>(DataOf(3)) - 8] = 0;  // the start byte's first bit
  const std::uint8_t falseStart[] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
  std::copy(std::begin(falseStart), std::end(falseStart), bits.begin() + DataOf(3) + 800);
  tapegen::Signal signal;
  signal.Bits(bits).Mid(4);
  Take a;
  a.Name = "a.wav";
  a.Wav = tapegen::WavFile(signal.Samples);
  a.Reading = Analyse(CopyToSampleBuffer(a.Wav), a.Name);
  const Merge m = MergeTakes(Takes(std::move(a), TakeOf(tape, "b.wav", Slow, {4})));
  ASSERT_EQ(m.Error, "");
  EXPECT_EQ(m.Places[3].Take, 1);
  EXPECT_EQ(m.Places[4].Take, 0);
  EXPECT_EQ(m.Places[4].Why, Choice::OnlyClean);
  EXPECT_TRUE(m.InDoubt().empty());
  EXPECT_EQ(ImageOf(m.Wav), CleanImage(tape));
}

TEST(MergeTakes, ATakeOutOfStepAfterNoiseIsReadInStepAgain) {
  // In take a, the high run of one of block 3's leader zeros is lost in
  // dead zone: read as it is, every half cycle after it pairs with the
  // wrong neighbour and blocks 3 and 4 are lost. Take b has noise in
  // block 1. Read again in step from the dead zone, a gives blocks 3 and 4.
  const Tape tape = Program(Layout::Blocks, 4 * 256);
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const auto leader = static_cast<std::size_t>(DataOf(3) - 8 - 32);
  tapegen::Signal signal;
  signal.Bits(std::span(bits).first(leader)).Mid(100).Low(8).Bits(std::span(bits).subspan(leader + 1)).Mid(4);
  Take a;
  a.Name = "a.wav";
  a.Wav = tapegen::WavFile(signal.Samples);
  a.Reading = Analyse(CopyToSampleBuffer(a.Wav), a.Name);
  ASSERT_NE(ImageOf(a.Wav), CleanImage(tape));
  const Merge m = MergeTakes(Takes(std::move(a), TakeOf(tape, "b.wav", Slow, {1})));
  ASSERT_EQ(m.Error, "");
  EXPECT_EQ(m.Places[1].Take, 0);
  EXPECT_EQ(m.Places[1].InStepFrom, -1);
  for (const std::size_t k : {3, 4}) {
    EXPECT_EQ(m.Places[k].Clean, std::vector<std::int32_t>({0, 1})) << k;
    EXPECT_EQ(m.Places[k].Why, Choice::Vouched) << k;
  }
  EXPECT_TRUE(m.InDoubt().empty());
  EXPECT_EQ(ImageOf(m.Wav), CleanImage(tape));
}

TEST(MergeTakes, ABlockThatEveryTakeLosesIsNamed) {
  const Tape tape = Program(Layout::Blocks, 4 * 256);
  const Merge m = MergeTakes(Takes(TakeOf(tape, "a.wav", {}, {2, 3}), TakeOf(tape, "b.wav", Slow, {2})));
  ASSERT_EQ(m.Error, "");
  EXPECT_EQ(m.InDoubt(), std::vector<std::int32_t>{2});
  EXPECT_EQ(m.Places[2].Why, Choice::LeastDoubt);
  EXPECT_EQ(m.Places[3].Take, 1);
  EXPECT_NE(ImageOf(m.Wav), CleanImage(tape));
}

TEST(MergeTakes, ThreeTakesDecideByMajority) {
  // Take c holds another block 2, read cleanly: a and b outvote it.
  const Tape tape = Program(Layout::Blocks, 3 * 256);
  Tape other = tape;
  other.Body[256 + 10] ^= 0x40;
  const Merge two = MergeTakes(Takes(TakeOf(tape, "a.wav", {}, {}), TakeOf(other, "c.wav", Slow, {})));
  EXPECT_EQ(two.Places[2].Why, Choice::Disagree);
  EXPECT_EQ(two.InDoubt(), std::vector<std::int32_t>{2});
  const Merge three = MergeTakes(
      Takes(TakeOf(other, "c.wav", {}, {}), TakeOf(tape, "a.wav", {}, {1}), TakeOf(tape, "b.wav", Slow, {})));
  EXPECT_EQ(three.Places[2].Why, Choice::Majority);
  EXPECT_EQ(three.Places[1].Why, Choice::Vouched);  // c and b: a's block 1 is damaged
  EXPECT_EQ(ImageOf(three.Wav), CleanImage(tape));
}

TEST(MergeTakes, AStreamIsMergedByItsBytes) {
  // Stretch k of the stream holds bytes 256 (k - 1) on; DataOf(3) + 300
  // lies in its third.
  const Tape tape = Program(Layout::Stream, 900);
  const Merge m = MergeTakes(
      Takes(TakeOf(tape, "a.wav", {}, {1}, Damage::Flips), TakeOf(tape, "b.wav", Slow, {3}, Damage::Flips)));
  ASSERT_EQ(m.Error, "");
  EXPECT_TRUE(m.Stream);
  ASSERT_EQ(m.Places.size(), 5u);  // the header and four stretches of 256 bytes
  EXPECT_EQ(m.Places[1].Take, 1);
  EXPECT_EQ(m.Places[3].Take, 0);
  EXPECT_TRUE(m.InDoubt().empty());
  EXPECT_EQ(ImageOf(m.Wav), CleanImage(tape));
}

// A take of `tape` sampled as a deck would (its own seed and speed), with
// a dropout of `seconds` where byte `at` of its stream begins in the
// clean sampling, for each byte in `dropouts`.
Take SampledTake(const Tape& tape, const std::string& name, std::uint32_t seed, double speed,
                 const std::vector<std::int32_t>& dropouts, double seconds = 0.03) {
  tapegen::Sampling sampling;
  sampling.Seed = seed;
  sampling.Speed = speed;
  tapegen::Signal signal = tapegen::RenderSampledTape(tape, sampling);
  const Analysis clean = Analyse(CopyToSampleBuffer(tapegen::WavFile(signal.Samples)), name);
  for (const std::int32_t at : dropouts) {
    const std::int32_t bit = clean.Trace.Sections.front().Bit + 8 * at;
    const auto sample = static_cast<std::size_t>(clean.Trace.Cycles.Start[static_cast<std::size_t>(bit)]);
    tapegen::Dropout(signal, sample - WavHeaderSize, static_cast<std::size_t>(seconds * 44100));
  }
  Take take;
  take.Name = name;
  take.Wav = tapegen::WavFile(signal.Samples);
  take.Reading = Analyse(CopyToSampleBuffer(take.Wav), name);
  return take;
}

TEST(MergeTakes, AStreamIsLinedUpAgainAfterEachTakesSlip) {
  // Noise adds bits and a dropout loses them: every byte after it is out
  // of place in that take until it is lined up with the other take's.
  // Take a slips in the stream's first 256 bytes, take b in its third;
  // every stretch that neither slips in is read cleanly by both. Data that
  // repeats every 64 bytes lines up as well: no other shift within what
  // a dropout of 30 ms can hide agrees.
  const Tape tape = Program(Layout::Stream, 1200);
  Tape repeating = tape;
  for (std::size_t i = 64; i < repeating.Body.size(); ++i) repeating.Body[i] = repeating.Body[i - 64];
  struct Case {
    const char* Name;
    const Tape& Of;
    std::vector<Take> Takes;
  };
  Case cases[] = {
      {"noise", tape, Takes(TakeOf(tape, "a.wav", {}, {1}), TakeOf(tape, "b.wav", Slow, {3}))},
      {"dropouts", tape,
       Takes(SampledTake(tape, "a.wav", 3, 1.0, {100}), SampledTake(tape, "b.wav", 4, 0.93, {600}))},
      {"dropouts in data that repeats", repeating,
       Takes(SampledTake(repeating, "a.wav", 3, 1.0, {100}),
             SampledTake(repeating, "b.wav", 4, 0.93, {600}))},
  };
  for (Case& c : cases) {
    ASSERT_NE(ImageOf(c.Takes[0].Wav), CleanImage(c.Of)) << c.Name << ": each take alone is wrong";
    ASSERT_NE(ImageOf(c.Takes[1].Wav), CleanImage(c.Of)) << c.Name;
    const Merge m = MergeTakes(c.Takes);
    ASSERT_EQ(m.Error, "") << c.Name;
    ASSERT_EQ(m.Places.size(), 6u) << c.Name;
    EXPECT_EQ(m.Places[1].Take, 1) << c.Name;
    EXPECT_EQ(m.Places[1].Why, Choice::OnlyClean) << c.Name;
    EXPECT_EQ(m.Places[3].Take, 0) << c.Name;
    EXPECT_EQ(m.Places[3].Why, Choice::OnlyClean) << c.Name;
    for (const std::size_t k : {2, 4, 5}) EXPECT_EQ(m.Places[k].Why, Choice::Vouched) << c.Name << " " << k;
    EXPECT_TRUE(m.InDoubt().empty()) << c.Name;
    EXPECT_EQ(ImageOf(m.Wav), CleanImage(c.Of)) << c.Name;
  }
}

TEST(MergeTakes, AStretchOfAStreamThatEveryTakeLosesIsNamed) {
  // Three takes, each with a dropout in bytes 256 to 511 of the stream:
  // that stretch is in doubt, the others are lined up and read right.
  const Tape tape = Program(Layout::Stream, 1200);
  const Merge m = MergeTakes(Takes(SampledTake(tape, "a.wav", 3, 1.0, {300}),
                                   SampledTake(tape, "b.wav", 4, 0.93, {380, 900}),
                                   SampledTake(tape, "c.wav", 5, 0.97, {460})));
  ASSERT_EQ(m.Error, "");
  ASSERT_EQ(m.Places.size(), 6u);
  EXPECT_EQ(m.InDoubt(), std::vector<std::int32_t>{2});
  EXPECT_EQ(m.Places[2].Why, Choice::LeastDoubt);
  for (const std::size_t k : {3, 5}) EXPECT_EQ(m.Places[k].Clean, (std::vector<std::int32_t>{0, 1, 2})) << k;
  EXPECT_EQ(m.Places[4].Clean, (std::vector<std::int32_t>{0, 2}));
  const Analysis merged = Analyse(CopyToSampleBuffer(m.Wav), "m.wav");
  EXPECT_NE(ImageOf(m.Wav), CleanImage(tape));
  EXPECT_NE(VerdictOf(merged), Verdict::Converts);
}

TEST(MergeTakes, AStreamOfRepeatingBytesIsNotLinedUpByGuess) {
  // Bytes 200 to 1099 are all one value: after take a's slip at byte 300
  // its bits agree with b's at many shifts, and no telling which is right.
  // What comes after b's slip at byte 700 no take settles.
  Tape tape = Program(Layout::Stream, 1200);
  std::fill(tape.Body.begin() + 200, tape.Body.begin() + 1100, 0x00);
  const Merge m = MergeTakes(
      Takes(SampledTake(tape, "a.wav", 3, 1.0, {300}), SampledTake(tape, "b.wav", 4, 0.93, {700})));
  ASSERT_EQ(m.Error, "");
  EXPECT_EQ(m.Places[2].Take, 1);
  EXPECT_EQ(m.Places[2].Why, Choice::OnlyClean);
  EXPECT_EQ(m.InDoubt(), (std::vector<std::int32_t>{3, 4, 5}));
  const Analysis merged = Analyse(CopyToSampleBuffer(m.Wav), "m.wav");
  EXPECT_NE(ImageOf(m.Wav), CleanImage(tape));
  EXPECT_NE(VerdictOf(merged), Verdict::Converts);
}

TEST(MergeTakes, TakesOfAnotherTapeAreRefused) {
  const Merge m = MergeTakes(Takes(TakeOf(Program(Layout::Blocks, 512), "a.wav", {}, {}),
                                   TakeOf(Program(Layout::Blocks, 768), "b.wav", {}, {})));
  EXPECT_EQ(
      m.Error,
      "the takes are not of one tape: b.wav's header (type, name, start or length) differs from a.wav's");
  EXPECT_TRUE(m.Wav.empty());
  EXPECT_EQ(MergeTakes(Takes(TakeOf(Program(Layout::Blocks, 512), "a.wav", {}, {}))).Error,
            "a merge needs two takes or more");
}

}  // namespace
}  // namespace cassdec::info
