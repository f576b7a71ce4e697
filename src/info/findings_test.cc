#include "info/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>

#include "info/analysis.h"
#include "info/finding_rules.h"
#include "info/test_findings.h"
#include "tape/layout.h"
#include "tapegen/habits.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Signal;
using tapegen::Tape;

// Every finding comes from a line of the table, in the table's order, and
// bears on the image as that line says.
void ExpectAsTheTableSays(const std::vector<Finding>& findings) {
  std::size_t line = 0;
  for (const Finding& f : findings) {
    SCOPED_TRACE(f.Code + ": " + f.Message);
    while (line < FindingRules.size() && FindingRules[line].Code != f.Code) ++line;
    ASSERT_LT(line, FindingRules.size()) << "no table line, or out of the table's order";
    const Bearing bears = FindingRules[line].Bears;
    if (bears != Bearing::Either) {
      EXPECT_EQ(f.Damage, bears == Bearing::Damage);
    }
  }
}

Analysis Analyse(const std::vector<std::uint8_t>& wav) {
  Analysis a = info::Analyse(CopyToSampleBuffer(wav), "t.wav");
  ExpectAsTheTableSays(a.Findings);
  return a;
}

// The findings with this code.
std::vector<Finding> WithCode(const Analysis& a, std::string_view code) {
  std::vector<Finding> found;
  std::copy_if(a.Findings.begin(), a.Findings.end(), std::back_inserter(found),
               [&](const Finding& f) { return f.Code == code; });
  return found;
}

using test::Codes;
using test::FigureOf;

// A type B tape whose header announces its true length.
Tape BlocksTape(std::size_t bytes) {
  return {.Header = HeaderBlock('B', "BLOCKS", 0, static_cast<std::uint16_t>(bytes)),
          .Body = tapegen::PseudoRandomBytes(bytes)};
}

Tape StreamTape(std::size_t bytes, std::uint16_t length) {
  return {.Header = HeaderBlock('O', "STREAM", 0x400, length),
          .Body = tapegen::PseudoRandomBytes(bytes),
          .BodyLayout = Layout::Stream};
}

// The first bit of the header block's bytes and of the first block's, on a
// tape of the generator's leaders.
constexpr std::size_t HeaderBytesBit = 64 + 8;
constexpr std::size_t FirstBlockBit = HeaderBytesBit + 2048 + 64 + 8;

// The tape's bits as square cycles, with the cycle of each bit in `shapes`
// drawn as its shape instead.
std::vector<std::uint8_t> WavWith(const std::vector<std::uint8_t>& bits,
                                  const std::map<std::size_t, tapegen::CycleShape>& shapes,
                                  const tapegen::CycleLengths& lengths = {}) {
  Signal signal;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (const auto shape = shapes.find(i); shape != shapes.end()) {
      signal.Cycle(shape->second);
    } else {
      signal.Bit(bits[i], lengths);
    }
  }
  return tapegen::WavFile(signal.Mid(4).Samples);
}

// The same with the cycle of bit `at` alone drawn as `shape`.
std::vector<std::uint8_t> WavWith(const std::vector<std::uint8_t>& bits, std::size_t at,
                                  tapegen::CycleShape shape, const tapegen::CycleLengths& lengths = {}) {
  return WavWith(bits, {{at, shape}}, lengths);
}

std::vector<std::uint8_t> BitsWav(const std::vector<std::uint8_t>& bits) {
  return tapegen::WavFile(Signal().Bits(bits).Mid(4).Samples);
}

TEST(Findings, ConvertingTapesGetNoFindingEvenWithLongSilence) {
  for (const Tape& tape : {BlocksTape(700), StreamTape(300, 300)}) {
    SCOPED_TRACE(tape.BodyLayout == Layout::Blocks ? "blocks" : "stream");
    // Half a minute of dead zone on either side of the tape.
    Signal signal;
    signal.Hiss(std::int64_t{44100} * 30);
    const Signal rendered = tapegen::RenderTape(tape);
    signal.Samples.insert(signal.Samples.end(), rendered.Samples.begin(), rendered.Samples.end());
    signal.Hiss(std::int64_t{44100} * 30);
    const Analysis a = Analyse(tapegen::WavFile(signal.Samples));
    EXPECT_EQ(a.ExitStatus, 0);
    EXPECT_EQ(Codes(a), "");
    EXPECT_EQ(VerdictOf(a), Verdict::Converts);
    EXPECT_EQ(VerdictLine(a), "converts: an image of " + std::to_string(*a.ImageBytes) + " bytes");
  }
}

TEST(Findings, LengthOfBlocksAtTheBoundary) {
  struct Case {
    std::uint16_t Length;  // announced, for a body of two blocks
    std::string Finding;   // the length finding's words, or none
  };
  const std::vector<Case> cases = {
      {512, ""},  // two blocks asked for, two read
      {257, ""},
      {513, "The header announces 0201 bytes (3 blocks), the body holds 0200 (block 3 missing)."},
      {256, "The header announces 0100 bytes (1 blocks), the body holds 2 blocks (block 2 is extra)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Length);
    Tape tape = BlocksTape(512);
    tape.Header = HeaderBlock('B', "BLOCKS", 0, c.Length);
    const Analysis a = Analyse(tapegen::TapeWav(tape));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> length = WithCode(a, "length");
    if (c.Finding.empty()) {
      EXPECT_TRUE(length.empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts);
    } else {
      ASSERT_EQ(length.size(), 1u) << Codes(a);
      EXPECT_EQ(length[0].Message, c.Finding);
      EXPECT_TRUE(length[0].Damage);
      EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
      EXPECT_EQ(VerdictLine(a), "suspect: " + c.Finding);
    }
  }
}

TEST(Findings, ATypeWithNoBodyFollowedByABlocksWorthOfTape) {
  // Type 'X' has no body, so the image is the header whatever follows; a
  // block's worth of bits after it (2056) says the type byte was misread.
  for (const int tail : {2055, 2056}) {
    SCOPED_TRACE(tail);
    Tape tape{.Header = HeaderBlock('X', "NOBODY", 0, 0x0300), .Body = {}};
    tape.TailBits = tail;
    const Analysis a = Analyse(tapegen::TapeWav(tape));
    ASSERT_EQ(a.ExitStatus, 0);
    ASSERT_EQ(a.ImageBytes, 256);  // the header alone
    const std::vector<Finding> length = WithCode(a, "length");
    if (tail < 2056) {
      EXPECT_TRUE(length.empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
      continue;
    }
    ASSERT_EQ(length.size(), 1u) << Codes(a);
    EXPECT_TRUE(length[0].Damage);
    EXPECT_EQ(FigureOf(length[0], "bits_after"), 2056);
    EXPECT_EQ(length[0].Bit, a.Trace.HeaderStart + 8 + 8 * 256);
    EXPECT_EQ(
        VerdictLine(a),
        "suspect: The header's type (byte 58) has no body, so the image holds the header alone, yet 2056 "
        "more bits of tape follow it: the type byte is probably misread (bits slipped in the header).");
  }
}

TEST(Findings, LengthOfAStreamAtTheBoundary) {
  // A stream of 300 bytes, the tail too short to add one: the header may
  // announce up to 8 bytes less, never more. (Bytes past the length that
  // are not zero are trailing, judged below.)
  struct Case {
    std::uint16_t Length;
    bool Found;
  };
  for (const Case c : {Case{300, false}, {292, false}, {291, true}, {301, true}}) {
    SCOPED_TRACE(c.Length);
    const Analysis a = Analyse(tapegen::TapeWav(StreamTape(300, c.Length)));
    ASSERT_EQ(a.ExitStatus, 0);
    ASSERT_EQ(a.Trace.Sections.front().Bytes, 300);
    EXPECT_EQ(WithCode(a, "length").size(), c.Found ? 1u : 0u) << Codes(a);
    if (c.Found) {
      EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
    }
  }
}

TEST(Findings, LeadersOfAnyLengthAreNoDamage) {
  // Three blocks; the third one's leader longer or shorter by some bits:
  // the blocks are read whole either way, and the image is right.
  const std::vector<std::uint8_t> right = [] {
    const Analysis a = Analyse(tapegen::TapeWav(BlocksTape(768)));
    return std::vector<std::uint8_t>(StoredBytes(*a.Image).begin(), StoredBytes(*a.Image).end());
  }();
  for (const int longer : {0, 9, -9, 40, -40}) {
    SCOPED_TRACE(longer);
    std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(768));
    const std::size_t thirdLeader = FirstBlockBit + std::size_t{2} * (2048 + 64 + 8) - 64 - 8;
    if (longer > 0) bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(thirdLeader), longer, 0);
    if (longer < 0)
      bits.erase(bits.begin() + static_cast<std::ptrdiff_t>(thirdLeader),
                 bits.begin() + static_cast<std::ptrdiff_t>(thirdLeader) - longer);
    const Analysis a = Analyse(BitsWav(bits));
    ASSERT_EQ(a.Trace.Sections.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(StoredBytes(*a.Image).begin(), StoredBytes(*a.Image).end()), right);
    EXPECT_TRUE(WithCode(a, "spacing").empty()) << Codes(a);
    EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
  }
}

TEST(Findings, ALastBlockCutShortSaysHowMuchOfItIsZerosPastTheEnd) {
  struct Case {
    std::size_t Cut;      // bits taken off the end of block 2's data
    std::string Message;  // the length finding's words, or none
    int Bytes;            // its bytes_past_end
  };
  const std::vector<Case> cases = {
      {0, "", 0},
      {3, "Block 2 runs 3 bits past the end of the recording: the image holds zeros there.", 1},
      {1, "Block 2 runs 1 bit past the end of the recording: the image holds zeros there.", 1},
      {8, "Block 2 runs 1 byte past the end of the recording: the image holds zeros there.", 1},
      {20, "Block 2 runs 3 bytes past the end of the recording: the image holds zeros there.", 3},
  };
  const std::size_t end = FirstBlockBit + 2048 + 64 + 8 + 2048;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cut);
    std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(512));
    ASSERT_GE(bits.size(), end);
    bits.resize(end - c.Cut);
    const Analysis a = Analyse(BitsWav(bits));
    ASSERT_EQ(a.ExitStatus, 0);
    std::vector<Finding> past;
    for (const Finding& f : WithCode(a, "length")) {
      if (f.Message.find("past the end") != std::string::npos) past.push_back(f);
    }
    if (c.Message.empty()) {
      EXPECT_TRUE(past.empty()) << Codes(a);
      continue;
    }
    ASSERT_EQ(past.size(), 1u) << Codes(a);
    EXPECT_EQ(past[0].Message, c.Message);
    EXPECT_EQ(FigureOf(past[0], "bytes_past_end"), c.Bytes);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
  }
}

// A recording that ends inside the last block's last cycle: the reader
// drops that cycle, and the block runs one bit past the end. Where the
// cycle's first run is whole and as long as a zero's, the bit is the zero
// the image holds; a one's first run, or a first run cut short, says
// nothing of it.
TEST(Findings, ARecordingEndingInsideALastZeroHoldsItsBit) {
  struct Case {
    const char* Name;
    std::uint8_t Last;  // the last byte of the data; its last bit is bit 7
    std::size_t Cut;    // samples taken off the end of the last cycle
    bool Damage;        // the length finding bears on the image
  };
  const Case cases[] = {
      {"a zero, the end of its second run cut", 0x12, 3, false},
      {"a zero, its second run cut to a sample", 0x12, 7, false},
      {"a zero, cut inside its first run", 0x12, 12, true},
      {"a one, cut inside its second run", 0x92, 6, true},
      {"a one, its second run cut to a sample", 0x92, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Tape tape = BlocksTape(512);
    tape.Body.back() = c.Last;
    tape.TailBits = 0;
    std::vector<std::uint8_t> samples = Signal().Bits(tapegen::TapeBits(tape)).Samples;
    samples.resize(samples.size() - c.Cut);
    const Analysis a = Analyse(tapegen::WavFile(samples));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> length = WithCode(a, "length");
    ASSERT_EQ(length.size(), 1u) << Codes(a);
    EXPECT_EQ(FigureOf(length[0], "bytes_past_end"), 1);
    EXPECT_EQ(length[0].Damage, c.Damage) << length[0].Message;
    EXPECT_EQ(VerdictOf(a), c.Damage ? Verdict::Suspect : Verdict::Converts) << Codes(a);
    if (!c.Damage) {
      const std::span<const std::uint8_t> image = StoredBytes(*a.Image);
      const std::vector<std::uint8_t> want = tapegen::ExpectedImage(tape);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), want.begin(), want.end()));
    }
  }
}

// A type B tape of six blocks with the habits of real ones, rendered and
// then damaged: where bits were lost inside a block its leader begins
// early, and nothing else the tape does between its blocks is damage.
TEST(Findings, SpacingJudgedByWhereEachLeaderBegins) {
  const Tape tape = BlocksTape(std::size_t{6} * 256);
  tapegen::Habits uneven;
  uneven.LeaderVary = 40;
  uneven.HeaderLeaderExtra = 2000;
  uneven.GapBytes = 1;  // the check byte
  tapegen::Habits paused = uneven;
  paused.PauseShare = 1;
  paused.PauseMin = paused.PauseMax = 0.5;
  tapegen::Habits hissing = paused;
  hissing.PauseHiss = true;

  const tapegen::HabitTape rendered = tapegen::RenderHabitTape(tape, uneven);
  const Analysis clean = Analyse(tapegen::WavFile(rendered.Recording.Samples));
  ASSERT_EQ(clean.Trace.Sections.size(), 6u);
  const std::vector<BodySection>& sections = clean.Trace.Sections;
  // The whole cycles of about 10 ms of the recording from a bit of the
  // clean one on, cut out or turned to silence; or 10 ms from the middle of
  // that bit's cycle, which turns the reader's pairing of halves.
  enum Damage { Cut, Dropout, CutMidCycle };
  const auto damaged = [&](std::int32_t bit, Damage damage) {
    std::vector<std::uint8_t> samples = rendered.Recording.Samples;
    auto from = static_cast<std::ptrdiff_t>(SampleOfBit(clean, bit));
    std::ptrdiff_t to = from + 441;
    if (damage == CutMidCycle) {
      from += 10;
      to += 10;
    } else {
      while (SampleOfBit(clean, bit) < to) ++bit;
      to = SampleOfBit(clean, bit);
    }
    if (damage == Dropout) {
      std::fill(samples.begin() + from, samples.begin() + to, tapegen::MidSample);
    } else {
      samples.erase(samples.begin() + from, samples.begin() + to);
    }
    return samples;
  };
  const std::int32_t insideBlock2 = sections[1].Bit + 1024;
  // The middle of the leader before block 3, past block 2's check byte.
  const std::int32_t insideLeader3 = (SectionEndBit(sections[1]) + 8 + sections[2].Bit - 8) / 2;

  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Samples;
    // Named by the finding; -1 for none, and then the image is right; 0 for
    // a finding on whichever block the reading went wrong in.
    std::int32_t Block;
  };
  const Case cases[] = {
      {"leaders differing by 40 bits, a longer header leader, a check byte", rendered.Recording.Samples, -1},
      {"a pause of 0.5 s in silence between each two blocks",
       tapegen::RenderHabitTape(tape, paused).Recording.Samples, -1},
      {"a pause of 0.5 s in dead-zone hiss between each two blocks",
       tapegen::RenderHabitTape(tape, hissing).Recording.Samples, -1},
      {"a 10 ms cut inside a leader", damaged(insideLeader3, Cut), -1},
      {"a 10 ms cut inside block 2", damaged(insideBlock2, Cut), 2},
      {"a 10 ms dropout inside block 2", damaged(insideBlock2, Dropout), 2},
      {"a 10 ms cut inside block 2, in the middle of a cycle", damaged(insideBlock2, CutMidCycle), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Analysis a = Analyse(tapegen::WavFile(c.Samples));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<std::uint8_t> image(StoredBytes(*a.Image).begin(), StoredBytes(*a.Image).end());
    const std::vector<Finding> spacing = WithCode(a, "spacing");
    if (c.Block < 0) {
      EXPECT_EQ(image, rendered.Image);
      EXPECT_TRUE(spacing.empty()) << spacing.front().Message;
    } else {
      EXPECT_NE(image, rendered.Image);
      ASSERT_EQ(spacing.size(), 1u) << Codes(a);
      EXPECT_TRUE(spacing[0].Damage);
      EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
      if (c.Block > 0) {
        EXPECT_EQ(spacing[0].Block, c.Block) << spacing[0].Message;
        EXPECT_GE(FigureOf(spacing[0], "leader_early"), LeaderEarlyBits);
        const auto early = static_cast<int>(FigureOf(spacing[0], "leader_early"));
        EXPECT_EQ(spacing[0].Message,
                  "The leader of block 3 begins " + std::to_string(early) +
                      " bits before the end of block 2 and the byte that follows each block: "
                      "bits were lost inside block 2 (a cut or a dropout), or the recording "
                      "was cut at its end.");
      }
    }
  }
}

// A program whose blocks end in zero bytes, as tables and buffers do, on a
// tape whose leaders differ: each block's zeros run into the next leader,
// and a leader shorter than the longest seems to begin early by as many
// bits as a cut would leave. The other blocks end in as many zero bytes,
// and that leader is no shorter than the others: the zeros are the
// program's. A cut in such a block brings its leader early by more.
TEST(Findings, ZerosThatEndTheBlocksAsTheOthersDoAreNoSpacingFault) {
  Tape tape = BlocksTape(std::size_t{6} * 256);
  for (std::size_t block = 2; block <= 5; ++block) {
    const auto end = tape.Body.begin() + static_cast<std::ptrdiff_t>(block * 256);
    end[-3] = 0xFF;  // no zeros of its own before the two zero bytes
    std::fill(end - 2, end, 0);
  }
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const std::vector<std::uint8_t> want = tapegen::ExpectedImage(tape);
  // The leaders of blocks 2 to 6 made longer or shorter than the 64 bits of
  // block 1's, the last first so that the places before stay.
  const auto leaders = [](std::vector<std::uint8_t> bits) {
    const int change[] = {-16, 4, -12, 12, -4};
    for (int block = 6; block >= 2; --block) {
      const auto at = bits.begin() + static_cast<std::ptrdiff_t>(
                                         FirstBlockBit + std::size_t(block - 1) * (2048 + 64 + 8) - 40);
      const int n = change[block - 2];
      if (n > 0) bits.insert(at, static_cast<std::size_t>(n), 0);
      if (n < 0) bits.erase(at, at - n);
    }
    return bits;
  };
  const std::vector<std::uint8_t> uneven = leaders(bits);
  std::vector<std::uint8_t> cut = bits;
  const auto inside3 =
      cut.begin() + static_cast<std::ptrdiff_t>(FirstBlockBit + std::size_t{2} * (2048 + 64 + 8) + 1000);
  cut.erase(inside3, inside3 + 20);
  cut = leaders(cut);
  {
    const Analysis a = Analyse(BitsWav(uneven));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::span<const std::uint8_t> image = StoredBytes(*a.Image);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), want.begin(), want.end()));
    EXPECT_TRUE(WithCode(a, "spacing").empty()) << Codes(a);
    EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
  }
  {
    const Analysis a = Analyse(BitsWav(cut));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> spacing = WithCode(a, "spacing");
    ASSERT_EQ(spacing.size(), 1u) << Codes(a);
    EXPECT_EQ(spacing[0].Block, 3) << spacing[0].Message;
    EXPECT_EQ(FigureOf(spacing[0], "leader_early"), 36);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
  }
}

// The deck waits longer after the header than between blocks. Where block
// leaders follow each other, the header's is no measure of them, not even
// where each block's last bytes are zeros that run into the next leader and
// make it seem to begin early. (Where the header's leader is the only other
// one, such zeros before a leader that follows a longer header leader look
// as bits cut from the block do, and are judged so.)
TEST(Findings, ALongerLeaderAfterTheHeaderIsNoSpacingFault) {
  struct Case {
    std::size_t Blocks;
    std::size_t ZeroEnd;  // zero bytes that end each block
  };
  for (const Case c : {Case{2, 0}, Case{6, 4}}) {
    for (const int extra : {0, 40, 2000}) {
      SCOPED_TRACE(testing::Message() << c.Blocks << " blocks ending in " << c.ZeroEnd
                                      << " zero bytes, the header's leader " << extra << " bits longer");
      Tape tape = BlocksTape(c.Blocks * 256);
      for (std::size_t end = 256; end <= tape.Body.size(); end += 256)
        std::fill(tape.Body.begin() + static_cast<std::ptrdiff_t>(end - c.ZeroEnd),
                  tape.Body.begin() + static_cast<std::ptrdiff_t>(end), 0);
      std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
      bits.insert(bits.begin() + static_cast<std::ptrdiff_t>(FirstBlockBit - 64 - 8), extra, 0);
      const Analysis a = Analyse(BitsWav(bits));
      ASSERT_EQ(a.ExitStatus, 0);
      ASSERT_EQ(a.Trace.Sections.size(), c.Blocks);
      const std::span<const std::uint8_t> image = StoredBytes(*a.Image);
      const std::vector<std::uint8_t> want = tapegen::ExpectedImage(tape);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), want.begin(), want.end()));
      EXPECT_TRUE(WithCode(a, "spacing").empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
    }
  }
}

TEST(Findings, ACutInsideABlockIsFlagged) {
  // 40 bits cut from the middle of block 2 of 3: cassdec reads the rest
  // and exits 0, with a wrong block 2.
  std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(768));
  const auto cut = static_cast<std::ptrdiff_t>(FirstBlockBit + 2048 + 64 + 8 + 1000);
  bits.erase(bits.begin() + cut, bits.begin() + cut + 40);
  const Analysis a = Analyse(BitsWav(bits));
  ASSERT_EQ(a.ExitStatus, 0);
  EXPECT_EQ(VerdictOf(a), Verdict::Suspect) << Codes(a);
}

// A DATA tape: no signature, `before` bits ahead of the leader.
std::vector<std::uint8_t> DataTapeBits(const std::vector<std::uint8_t>& before, int leader = 64) {
  std::vector<std::uint8_t> header = tapegen::PseudoRandomBytes(256);
  header[0] = header[1] = header[2] = header[3] = 0x20;
  std::vector<std::uint8_t> bits = before;
  const std::vector<std::uint8_t> tape = tapegen::TapeBits({.Header = header,
                                                            .Body = tapegen::PseudoRandomBytes(100),
                                                            .BodyLayout = Layout::Data,
                                                            .LeaderBits = leader});
  bits.insert(bits.end(), tape.begin(), tape.end());
  return bits;
}

// `ones` one bits, each between zeros.
std::vector<std::uint8_t> ScatteredOnes(int ones) {
  std::vector<std::uint8_t> bits;
  for (int i = 0; i < ones; ++i) bits.insert(bits.end(), {0, 0, 1, 0});
  return bits;
}

TEST(Findings, SignatureIsAdviceForPlainDataAndDamageForABrokenHeader) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bits;
    bool Damage;
  };
  std::vector<std::uint8_t> slipped = tapegen::TapeBits(BlocksTape(256));
  slipped[HeaderBytesBit + std::size_t{8} * 2 + 3] ^= 1;  // the third signature byte
  // Tapes of blocks and of a stream whose header has none of its
  // signature: a leader and a start byte follow its 256 bytes, as no plain
  // data's do; plain data holding a start byte after a zero byte is none.
  std::vector<std::uint8_t> unsigned_ = tapegen::PseudoRandomBytes(256);
  unsigned_[0] = unsigned_[1] = unsigned_[2] = unsigned_[3] = 0x20;
  std::vector<std::uint8_t> body = tapegen::PseudoRandomBytes(600);
  const auto tapeOf = [&](Layout layout) {
    return tapegen::TapeBits({.Header = unsigned_, .Body = body, .BodyLayout = layout});
  };
  std::vector<std::uint8_t> zeroThenStart = tapegen::PseudoRandomBytes(100);
  zeroThenStart[40] = 0x00;
  zeroThenStart[41] = 0x7F;
  const std::vector<Case> cases = {
      {"blocks, their header unsigned", tapeOf(Layout::Blocks), true},
      {"a stream, its header unsigned", tapeOf(Layout::Stream), true},
      {"plain data, a zero byte and a start byte in it",
       tapegen::TapeBits({.Header = unsigned_, .Body = zeroThenStart, .BodyLayout = Layout::Data}), false},
      {"plain data", DataTapeBits({}), false},
      {"15 ones before the leader", DataTapeBits(ScatteredOnes(15)), false},
      {"16 ones before the leader", DataTapeBits(ScatteredOnes(16)), true},
      {"a leader of 16 zeros", DataTapeBits({1, 1}, 16), false},
      {"a leader of 15 zeros", DataTapeBits({1, 1}, 15), true},
      {"3 of the signature's bytes", slipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Analysis a = Analyse(BitsWav(c.Bits));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> signature = WithCode(a, "signature");
    ASSERT_EQ(signature.size(), 1u) << Codes(a);
    EXPECT_EQ(signature[0].Damage, c.Damage) << signature[0].Message;
    EXPECT_EQ(signature[0].Bit, a.Trace.HeaderStart);
    EXPECT_EQ(VerdictOf(a), c.Damage ? Verdict::Suspect : Verdict::Converts);
  }
}

TEST(Findings, ANoisyStartByteBeforeTheHeaderIsFlagged) {
  // A start byte and 256 bytes read from what comes before the tape: the
  // real header follows, and is read as data.
  std::vector<std::uint8_t> bits = {1, 1, 1, 1, 1, 1, 1, 0};
  bits.resize(8 + 8 * 300, 0);
  const std::vector<std::uint8_t> tape = tapegen::TapeBits(BlocksTape(256));
  bits.insert(bits.end(), tape.begin(), tape.end());
  const Analysis a = Analyse(BitsWav(bits));
  ASSERT_EQ(a.ExitStatus, 0);
  const std::vector<Finding> signature = WithCode(a, "signature");
  ASSERT_EQ(signature.size(), 1u) << Codes(a);
  EXPECT_TRUE(signature[0].Damage);
  EXPECT_EQ(FigureOf(signature[0], "signed_start_byte"), 8 + 8 * 300 + 64);
}

TEST(Findings, NoiseInsideTheDataAtTheBoundary) {
  // Zeros count 15 samples, or 16: a cycle shorter than half of one is
  // too short for either bit.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(256));
  const std::size_t at = FirstBlockBit + 100;
  struct Case {
    tapegen::CycleShape Zero;
    tapegen::CycleShape Shape;
    bool Found;
  };
  const std::vector<Case> cases = {
      {{8, 8}, {4, 4}, true}, {{8, 8}, {4, 5}, false}, {{8, 8}, {3, 3}, true},
      {{8, 9}, {4, 4}, true}, {{8, 9}, {4, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Shape.High + c.Shape.Low - 1) + " against " +
                 std::to_string(c.Zero.High + c.Zero.Low - 1));
    const Analysis split = Analyse(WavWith(bits, at, c.Shape, {.Zero = c.Zero}));
    ASSERT_EQ(split.Cycles.ShortPeak, c.Zero.High + c.Zero.Low - 1);
    const std::vector<Finding> noise = WithCode(split, "noise");
    EXPECT_EQ(noise.size(), c.Found ? 1u : 0u) << Codes(split);
    if (c.Found) {
      EXPECT_TRUE(noise[0].Damage);
      EXPECT_EQ(noise[0].Block, 1);
      EXPECT_EQ(noise[0].Bit, static_cast<std::int32_t>(at));
    }
  }
}

TEST(Findings, AmbiguousCyclesAtTheBoundary) {
  // With peaks of 15 and 31, a 0 counting 23 lies nearer the 1s (damage),
  // 22 lies nearer its own and outside 23 to 26; a 1 counting 26 is near
  // the threshold (advice), 27 is not.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(256));
  std::size_t zero = FirstBlockBit, one = FirstBlockBit;
  while (bits[zero] != 0) ++zero;
  while (bits[one] != 1) ++one;
  struct Case {
    std::size_t At;
    tapegen::CycleShape Shape;
    const char* Expected;  // "" none, "advice" or "damage"
  };
  const std::vector<Case> cases = {
      {zero, {12, 12}, "damage"}, {zero, {12, 11}, ""}, {one, {13, 14}, "advice"}, {one, {14, 14}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shape.High + c.Shape.Low - 1);
    const Analysis a = Analyse(WavWith(bits, c.At, c.Shape));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> ambiguous = WithCode(a, "ambiguous");
    if (std::string_view(c.Expected).empty()) {
      EXPECT_TRUE(ambiguous.empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
      continue;
    }
    ASSERT_EQ(ambiguous.size(), 1u) << Codes(a);
    EXPECT_EQ(ambiguous[0].Damage, std::string_view(c.Expected) == "damage");
    EXPECT_EQ(ambiguous[0].Bit, static_cast<std::int32_t>(c.At));
    EXPECT_EQ(ambiguous[0].Block, 1);
    EXPECT_EQ(FigureOf(ambiguous[0], "cycles"), 1);
  }
}

TEST(Findings, AmbiguousPointsAtTheFirstCycleWhoseBitIsProbablyWrong) {
  // A one counting 26, near the threshold but nearer its own peak, and 300
  // bits on a zero counting 23, nearer the ones' peak: the image goes wrong
  // at the zero, and the finding points there, not at the first doubt.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(256));
  std::size_t near = FirstBlockBit, flipped = FirstBlockBit + 300;
  while (bits[near] != 1) ++near;
  while (bits[flipped] != 0) ++flipped;
  const Analysis a = Analyse(WavWith(bits, {{near, {13, 14}}, {flipped, {12, 12}}}));
  ASSERT_EQ(a.ExitStatus, 0);
  ASSERT_EQ(a.Trace.Cycles.Count[near], 26);
  ASSERT_EQ(a.Trace.Cycles.Count[flipped], 23);
  const std::vector<Finding> ambiguous = WithCode(a, "ambiguous");
  ASSERT_EQ(ambiguous.size(), 1u) << Codes(a);
  EXPECT_TRUE(ambiguous[0].Damage);
  EXPECT_EQ(FigureOf(ambiguous[0], "cycles"), 2);
  EXPECT_EQ(FigureOf(ambiguous[0], "flipped"), 1);
  EXPECT_EQ(ambiguous[0].Bit, static_cast<std::int32_t>(flipped));
  EXPECT_EQ(ambiguous[0].Sample, SampleOfBit(a, static_cast<std::int32_t>(flipped)));
  EXPECT_EQ(ambiguous[0].Block, 1);
}

TEST(Findings, MergedCyclesAtTheBoundary) {
  // With peaks of 15 and 31, a one counting 39 lies nearer a one and a
  // zero run together (46) than a one alone: damage; 38 lies nearer the one.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(256));
  std::size_t one = FirstBlockBit;
  while (bits[one] != 1) ++one;
  // A dropout of 299 samples is merged too, though past the usual counts.
  for (const tapegen::CycleShape shape :
       {tapegen::CycleShape{20, 20}, tapegen::CycleShape{19, 20}, tapegen::CycleShape{150, 150}}) {
    const std::int32_t count = shape.High + shape.Low - 1;
    SCOPED_TRACE(count);
    const Analysis a = Analyse(WavWith(bits, one, shape));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> merged = WithCode(a, "merged");
    if (count == 38) {
      EXPECT_TRUE(merged.empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
      continue;
    }
    ASSERT_EQ(merged.size(), 1u) << Codes(a);
    EXPECT_TRUE(merged[0].Damage);
    EXPECT_EQ(merged[0].Bit, static_cast<std::int32_t>(one));
    EXPECT_EQ(merged[0].Block, 1);
    EXPECT_EQ(FigureOf(merged[0], "from"), 39);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
  }
}

TEST(Findings, ABitLostAndOneGainedIsStillDoubted) {
  // A muffled head runs a one and the zero after it into one cycle of 46
  // samples; further on a one reads as two zeros. The length comes out
  // right and every other cycle is clean, but the bytes between are wrong.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(BlocksTape(256));
  std::size_t lost = FirstBlockBit;
  while (bits[lost] != 1 || bits[lost + 1] != 0) ++lost;
  std::size_t gained = lost + 200;
  while (bits[gained] != 1) ++gained;
  Signal signal;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i == lost) {
      signal.Cycle({23, 24});
      ++i;
    } else if (i == gained) {
      signal.Bit(0).Bit(0);
    } else {
      signal.Bit(bits[i]);
    }
  }
  const Analysis damaged = Analyse(tapegen::WavFile(signal.Mid(4).Samples));
  const Analysis clean = Analyse(BitsWav(bits));
  ASSERT_EQ(damaged.ExitStatus, 0);
  ASSERT_EQ(damaged.ImageBytes, clean.ImageBytes);
  const std::span<const std::uint8_t> wrong = StoredBytes(*damaged.Image), right = StoredBytes(*clean.Image);
  ASSERT_FALSE(std::equal(wrong.begin(), wrong.end(), right.begin(), right.end()));
  const std::vector<Finding> merged = WithCode(damaged, "merged");
  ASSERT_EQ(merged.size(), 1u) << Codes(damaged);
  EXPECT_EQ(merged[0].Bit, static_cast<std::int32_t>(lost));
  EXPECT_EQ(VerdictOf(damaged), Verdict::Suspect);
  EXPECT_EQ(VerdictOf(clean), Verdict::Converts) << Codes(clean);
}

TEST(Findings, TrailingGivesACutThatMendsTheImage) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> After;  // bits after the tape
    int Exit;
  };
  // A spurious start byte and a block's worth of noise, or a tail that
  // holds no start byte.
  std::vector<std::uint8_t> block = {1, 1, 1, 1, 1, 1, 1, 0};
  block.resize(8 + 2048 + 8, 0);
  const std::vector<Case> cases = {{"an added block", block, 0},
                                   {"a failing tail", std::vector<std::uint8_t>(40, 0), 1}};
  const Tape tape = BlocksTape(512);
  const Analysis clean = Analyse(tapegen::TapeWav(tape));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
    bits.insert(bits.end(), c.After.begin(), c.After.end());
    const std::vector<std::uint8_t> wav = BitsWav(bits);
    const Analysis a = Analyse(wav);
    ASSERT_EQ(a.ExitStatus, c.Exit);
    const std::vector<Finding> trailing = WithCode(a, "trailing");
    ASSERT_EQ(trailing.size(), 1u) << Codes(a);
    EXPECT_EQ(trailing[0].Damage, c.Exit == 0);
    ASSERT_EQ(trailing[0].Commands.size(), 1u);
    const auto keep = static_cast<std::size_t>(FigureOf(trailing[0], "trim_samples"));
    EXPECT_EQ(trailing[0].Commands[0],
              "sox -D --no-glob './t.wav' --no-glob './t-trimmed.wav' trim 0 " + std::to_string(keep) + "s");
    // The recording cut there converts to the tape's image.
    const std::vector<std::uint8_t> trimmed(wav.begin(),
                                            wav.begin() + 44 + static_cast<std::ptrdiff_t>(keep));
    const Analysis mended = Analyse(trimmed);
    EXPECT_EQ(mended.ExitStatus, 0);
    const std::span<const std::uint8_t> got = StoredBytes(*mended.Image), want = StoredBytes(*clean.Image);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
    EXPECT_EQ(Codes(mended), "");
  }
}

// cassdec decodes these tapes but cannot write their images (the output's
// path is a directory, say, as cassinfo predicts it): exit status 1, and
// yet nothing follows the tape that made decoding fail, so the findings
// are those of the image written, with no trailing finding where none was.
TEST(Findings, AnImageThatCannotBeWrittenIsNoTrailingFault) {
  Tape blocks = BlocksTape(512);
  blocks.TailBits = 16;  // the most a tape of blocks may end with
  Tape stream = StreamTape(300, 300);
  stream.TailBits = 40;
  tapegen::Habits ones;
  ones.End = tapegen::Ending::Ones;
  ones.EndLength = 24;
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Wav;
    const char* Codes;  // of the image written
  };
  const Case cases[] = {
      {"type B, a tail of 16 zeros", tapegen::TapeWav(blocks), ""},
      {"type O, a tail of 40 zeros", tapegen::TapeWav(stream), ""},
      {"type O, a tone of ones after it",
       tapegen::WavFile(tapegen::RenderHabitTape(StreamTape(300, 300), ones).Recording.Samples), "trailing "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Analysis written = Analyse(c.Wav);
    ASSERT_EQ(written.ExitStatus, 0);
    ASSERT_EQ(Codes(written), c.Codes);
    const Analysis refused = info::Analyse(CopyToSampleBuffer(c.Wav), "t.wav", {},
                                           []() -> std::optional<Refusal> { return Refusal::CannotWrite; });
    const Analysis afterwards = WithOutputRefused(Analyse(c.Wav), Refusal::CannotWrite);
    for (const Analysis* a : {&refused, &afterwards}) {
      EXPECT_EQ(a->ExitStatus, 1);
      EXPECT_EQ(Codes(*a), c.Codes);
      for (std::size_t i = 0; i < std::min(a->Findings.size(), written.Findings.size()); ++i) {
        EXPECT_EQ(a->Findings[i].Message, written.Findings[i].Message);
        EXPECT_EQ(a->Findings[i].Damage, written.Findings[i].Damage);
      }
      EXPECT_EQ(VerdictOf(*a), Verdict::Fails);
    }
  }
}

// What a deck or the room adds after a tape, as samples after the sampled
// tape: noise, a second of 50 Hz hum at 0.05 of full scale, a steady tone
// of 40-sample cycles. The trailing finding's trim, applied to the
// samples, leaves a recording that converts to the tape's image, and its
// command trims at the sample its figure gives.
TEST(Findings, EachTrailingTrimGivesTheTapesImage) {
  std::vector<std::uint8_t> noise(30000);
  std::uint32_t state = 7;
  for (std::uint8_t& v : noise) {
    state = state * 1103515245 + 12345;
    v = static_cast<std::uint8_t>(28 + (state >> 16) % 200);
  }
  std::vector<std::uint8_t> hum(44100);
  for (std::size_t i = 0; i < hum.size(); ++i) {
    const double sine = std::sin(2 * std::numbers::pi * 50 * static_cast<double>(i) / 44100);
    hum[i] = static_cast<std::uint8_t>(128 + std::lround(0.05 * 128 * sine));
  }
  const std::vector<std::uint8_t> tone = Signal().Cycles({20, 20}, 400).Samples;
  struct Case {
    const char* Name;
    Tape Recorded;
    const std::vector<std::uint8_t>& After;
  };
  const Case cases[] = {
      {"noise after a type B tape", BlocksTape(700), noise},
      {"hum after a type B tape", BlocksTape(700), hum},
      {"a tone after a type B tape", BlocksTape(700), tone},
      {"noise after a type O tape", StreamTape(700, 700), noise},
      {"hum after a type O tape", StreamTape(700, 700), hum},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(c.Recorded, {}).Samples;
    samples.insert(samples.end(), c.After.begin(), c.After.end());
    const std::vector<std::uint8_t> wav = tapegen::WavFile(samples);
    const Analysis a = Analyse(wav);
    const std::vector<Finding> trailing = WithCode(a, "trailing");
    ASSERT_EQ(trailing.size(), 1u) << Codes(a);
    const auto keep = static_cast<std::size_t>(FigureOf(trailing[0], "trim_samples"));
    ASSERT_LE(keep, samples.size());
    ASSERT_EQ(trailing[0].Commands.size(), 1u);
    EXPECT_TRUE(trailing[0].Commands[0].ends_with(" trim 0 " + std::to_string(keep) + "s"))
        << trailing[0].Commands[0];
    samples.resize(keep);
    const Analysis trimmed = Analyse(tapegen::WavFile(samples));
    EXPECT_EQ(trimmed.ExitStatus, 0);
    const std::span<const std::uint8_t> got = StoredBytes(*trimmed.Image);
    const std::vector<std::uint8_t> want = tapegen::ExpectedImage(c.Recorded);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << Codes(trimmed);
    EXPECT_EQ(VerdictOf(trimmed), Verdict::Converts) << Codes(trimmed);
  }
}

TEST(Findings, AStreamsTailIsTrailingOnlyWhereItIsNotZeros) {
  // 300 bytes announced; after them a tail of 70 zero bits (8 zero bytes
  // read), or one byte that is not zero: a one among the zeros, no tone a
  // machine writes, or a cycle of noise in its place was added to the
  // stream.
  const Tape tape = StreamTape(300, 300);
  std::vector<std::uint8_t> zeros = tapegen::TapeBits(tape);
  zeros.resize(zeros.size() + 62, 0);
  std::vector<std::uint8_t> one = zeros;
  one[one.size() - 70 + 3] = 1;
  const Analysis tail = Analyse(BitsWav(zeros));
  ASSERT_EQ(tail.Trace.Sections.front().Bytes, 308);
  EXPECT_EQ(Codes(tail), "");
  const Analysis added = Analyse(BitsWav(one));
  ASSERT_EQ(added.Trace.Sections.front().Bytes, 308);
  EXPECT_EQ(Codes(added), "trailing! ");
  const std::vector<std::uint8_t> before(zeros.begin(), zeros.end() - 70 + 3);
  const std::vector<std::uint8_t> after(zeros.end() - 70 + 4, zeros.end());
  const Analysis noise =
      Analyse(tapegen::WavFile(Signal().Bits(before).Cycle({2, 2}).Bits(after).Mid(4).Samples));
  ASSERT_EQ(noise.Trace.Sections.front().Bytes, 308);
  EXPECT_EQ(Codes(noise), "trailing! ");
}

// A slow deck brings a tape's zeros near the threshold: in the stream and
// in its tail of zeros alike. The tail's near cycles lie on a zero's side,
// as many of the data's do, and are the tape's tail, no noise added to the
// stream; a cycle there nearer a one's peak is noise.
TEST(Findings, ATailOfZerosNearTheThresholdIsTheTapes) {
  const Tape tape = StreamTape(300, 300);
  std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  bits.resize(bits.size() + 62, 0);
  // Every fifth zero counts 23 samples, the others 21, each one 44; and
  // the bit at `odd`, where one is given, 33 (the reader counts a cycle a
  // sample shorter than its two halves).
  const auto slow = [&bits](std::size_t odd) {
    Signal signal;
    int zeros = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (i == odd) {
        signal.Cycle({17, 17});
      } else if (bits[i]) {
        signal.Cycle({22, 23});
      } else {
        signal.Cycle(++zeros % 5 == 0 ? tapegen::CycleShape{12, 12} : tapegen::CycleShape{11, 11});
      }
    }
    return tapegen::WavFile(signal.Mid(4).Samples);
  };
  const Analysis tail = Analyse(slow(bits.size()));
  ASSERT_EQ(tail.Trace.Sections.front().Bytes, 308);
  EXPECT_TRUE(WithCode(tail, "trailing").empty()) << Codes(tail);
  EXPECT_EQ(VerdictOf(tail), Verdict::Converts) << Codes(tail);
  const Analysis noise = Analyse(slow(bits.size() - 30));
  ASSERT_EQ(noise.Trace.Sections.front().Bytes, 308);
  EXPECT_NE(Codes(noise).find("trailing! "), std::string::npos) << Codes(noise);
}

// What follows a stream on a tape drawn with the habits of real ones: the
// machine's ones or tone are in a perfect recording's image too, a note;
// where the recording ends, falls silent or clicks right after the
// stream's last byte, fewer than the two bits the reader needs follow it,
// and the image lacks that byte; a tail of zeros reads it.
TEST(Findings, WhatFollowsAStreamIsJudgedByWhatAPerfectRecordingGives) {
  struct Case {
    const char* Name;
    tapegen::Layout Layout;
    tapegen::Ending End;
    int Length;  // bits or cycles of the ending
    bool Right;  // the image is the tape's, bytes after the stream included
    const char* Codes;
  };
  using tapegen::Ending;
  const std::vector<Case> cases = {
      {"type O, a short tone of ones", Layout::Stream, Ending::Ones, 24, true, "trailing "},
      {"type O, a tone of 40-sample cycles", Layout::Stream, Ending::Tone, 32, true, "trailing "},
      {"type O, 16 zero bits", Layout::Stream, Ending::Zeros, 16, true, ""},
      {"DATA, 16 zero bits", Layout::Data, Ending::Zeros, 16, true, "signature "},
      {"DATA, a short tone of ones", Layout::Data, Ending::Ones, 24, true, "signature "},
      {"DATA, a tone of 40-sample cycles", Layout::Data, Ending::Tone, 32, true, "signature "},
      {"type O, nothing after it", Layout::Stream, Ending::Nothing, 0, false, "length! unread! "},
      {"type O, a click after a silence", Layout::Stream, Ending::Click, 0, false, "length! unread! "},
      {"DATA, nothing after it", Layout::Data, Ending::Nothing, 0, false, "signature unread! "},
      {"DATA, a click after a silence", Layout::Data, Ending::Click, 0, false, "signature unread! "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> body = tapegen::PseudoRandomBytes(700);
    Tape tape = StreamTape(700, 700);
    if (c.Layout == Layout::Data) {
      tape = {.Header = std::vector<std::uint8_t>(body.begin(), body.begin() + 256),
              .Body = std::vector<std::uint8_t>(body.begin() + 256, body.end()),
              .BodyLayout = Layout::Data};
    }
    tapegen::Habits habits;
    habits.End = c.End;
    habits.EndLength = c.Length;
    habits.TonePeriod = 40;
    const tapegen::HabitTape rendered = tapegen::RenderHabitTape(tape, habits);
    const Analysis a = Analyse(tapegen::WavFile(rendered.Recording.Samples));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::span<const std::uint8_t> got = StoredBytes(*a.Image);
    const std::vector<std::uint8_t>& want = rendered.Image;
    EXPECT_EQ(std::equal(got.begin(), got.end(), want.begin(), want.end()), c.Right);
    if (!c.Right) {
      // Only the last byte is lost.
      ASSERT_EQ(got.size() + 1, want.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    }
    EXPECT_EQ(Codes(a), c.Codes);
    EXPECT_EQ(VerdictOf(a), c.Right ? Verdict::Converts : Verdict::Suspect);
    for (const Finding& f : WithCode(a, "trailing")) EXPECT_EQ(f.Commands.size(), 1u);
  }
}

// A cut inside a type O stream that a tone follows: the stream still
// holds the header's length, for its last bytes were read from the tone,
// which now begins before the body's end.
TEST(Findings, AToneBegunInsideTheBodySaysBitsWereLost) {
  const Tape tape = StreamTape(700, 700);
  tapegen::Habits habits;
  habits.End = tapegen::Ending::Tone;
  habits.EndLength = 64;
  habits.TonePeriod = 40;
  const tapegen::HabitTape rendered = tapegen::RenderHabitTape(tape, habits);
  for (const std::size_t cut : {0, 441, 882}) {  // nothing, 10 and 20 ms
    SCOPED_TRACE(cut);
    std::vector<std::uint8_t> samples = rendered.Recording.Samples;
    const auto at = static_cast<std::ptrdiff_t>(samples.size() * 3 / 5);
    samples.erase(samples.begin() + at, samples.begin() + at + static_cast<std::ptrdiff_t>(cut));
    const Analysis a = Analyse(tapegen::WavFile(samples));
    ASSERT_EQ(a.ExitStatus, 0);
    const std::vector<Finding> inside = WithCode(a, "length");
    if (cut == 0) {
      EXPECT_TRUE(inside.empty()) << Codes(a);
      EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
      continue;
    }
    ASSERT_EQ(inside.size(), 1u) << Codes(a);
    EXPECT_NE(inside[0].Message.find("The tone after the tape begins"), std::string::npos);
    // A bit lasts about 19 samples: the cut lost about 23 bits per 441.
    EXPECT_NEAR(FigureOf(inside[0], "bits_inside"), static_cast<double>(cut) / 19, 10);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
  }
}

TEST(Findings, LeadingNoiseIsAdvice) {
  for (const int noise : {0, 1}) {
    SCOPED_TRACE(noise);
    Signal signal;
    // A zero, then six samples, counted five, before the tape; or seven,
    // counted six.
    signal.Cycle({8, 8}).Cycle({noise == 1 ? 3 : 4, 3});
    const Signal tape = tapegen::RenderTape(BlocksTape(256));
    signal.Samples.insert(signal.Samples.end(), tape.Samples.begin(), tape.Samples.end());
    const Analysis a = Analyse(tapegen::WavFile(signal.Samples));
    ASSERT_EQ(a.Trace.Cycles.Count[1], 5 + 1 - noise);
    EXPECT_EQ(WithCode(a, "leading").size(), static_cast<std::size_t>(noise)) << Codes(a);
  }
  Signal signal;
  signal.Cycles({2, 2}, 40);
  const Signal tape = tapegen::RenderTape(BlocksTape(256));
  signal.Samples.insert(signal.Samples.end(), tape.Samples.begin(), tape.Samples.end());
  const Analysis a = Analyse(tapegen::WavFile(signal.Samples));
  ASSERT_EQ(a.ExitStatus, 0);
  const std::vector<Finding> leading = WithCode(a, "leading");
  ASSERT_EQ(leading.size(), 1u) << Codes(a);
  EXPECT_FALSE(leading[0].Damage);
  EXPECT_EQ(FigureOf(leading[0], "noise_cycles"), 40);
  EXPECT_EQ(VerdictOf(a), Verdict::Converts);
}

TEST(Findings, CapacityIsDamageOnlyWhereTheImageNeededMore) {
  for (const std::uint16_t length : {std::uint16_t{1000}, std::uint16_t{65535}}) {
    SCOPED_TRACE(length);
    const Analysis a = Analyse(tapegen::TapeWav(StreamTape(66000, length)));
    const std::vector<Finding> capacity = WithCode(a, "capacity");
    ASSERT_EQ(capacity.size(), 1u) << Codes(a);
    // 524,288 bits hold about 65,500 bytes of the stream.
    EXPECT_EQ(capacity[0].Damage, length > 65000);
  }
}

TEST(Findings, BitsWithoutAStartByteFromSeventeenOn) {
  // A start byte needs a whole byte of bits after it: 17 bits could hold
  // one, 16 cannot.
  for (const std::size_t n : {std::size_t{16}, std::size_t{17}}) {
    SCOPED_TRACE(n);
    const Analysis a = Analyse(BitsWav(std::vector<std::uint8_t>(n, 0)));
    ASSERT_EQ(a.Bits->N, static_cast<std::int32_t>(n));
    EXPECT_EQ(Codes(a), n == 17 ? "start! " : "");
    EXPECT_EQ(VerdictOf(a), Verdict::Fails);
  }
}

// An analysis of an empty recording whose signal summary is then set by
// hand, for the rules on levels.
Analysis SignalOnly(const SignalSummary& s, std::int64_t mid, std::int64_t withCycles) {
  Analysis a = info::Analyse(CopyToSampleBuffer(tapegen::WavFile({})), "");
  a.Signal = s;
  a.Slices = {{.First = 44, .Samples = withCycles, .Mid = mid, .Short = 1},
              {.First = 44 + withCycles, .Samples = 1000, .Mid = 1000}};
  a.Findings = FindingsFor(a);
  ExpectAsTheTableSays(a.Findings);
  return a;
}

TEST(Findings, LevelAndOffsetAtTheirBoundaries) {
  struct Case {
    const char* Name;
    SignalSummary Signal;
    std::int64_t Mid;  // dead-zone samples where the cycles are, of 400
    std::string Codes;
  };
  const std::vector<Case> cases = {
      {"a twentieth in the dead zone", {.Samples = 1400, .High = 190, .Mid = 1020, .Low = 190}, 20, "level "},
      {"one sample less", {.Samples = 1400, .High = 190, .Mid = 1019, .Low = 191}, 19, ""},
      {"2% clipped", {.Samples = 5000, .High = 2500, .Low = 2500, .Clipped = 100}, 0, "level "},
      {"one sample less", {.Samples = 5000, .High = 2500, .Low = 2500, .Clipped = 99}, 0, ""},
      {"three quarters above", {.Samples = 1000, .High = 750, .Low = 250}, 0, "offset "},
      {"one sample less", {.Samples = 1000, .High = 749, .Low = 251}, 0, ""},
      {"a quarter above", {.Samples = 1000, .High = 250, .Low = 750}, 0, "offset "},
      {"one sample more", {.Samples = 1000, .High = 251, .Low = 749}, 0, ""},
      {"too few samples to tell", {.Samples = 999, .High = 999}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Analysis a = SignalOnly(c.Signal, c.Mid, 400);
    EXPECT_EQ(Codes(a), c.Codes);
  }
}

TEST(Findings, SpeedFromBothPeaksAtTheBoundary) {
  // Square cycles count one less than their samples: a zero of h + l
  // samples counts h + l - 1.
  struct Case {
    int Short;  // counts
    int Long;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {17, 35, "Cycles 13% long (short peak 17, long peak 35 samples, against 15 and 31): speed up by 1.13."},
      {17, 34, ""},
      {16, 35, ""},
      {13, 27,
       "Cycles 13% short (short peak 13, long peak 27 samples, against 15 and 31): slow down by 0.87."},
      {14, 27, ""},
      {13, 28, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Short) + ", " + std::to_string(c.Long));
    Signal signal;
    for (int i = 0; i < 100; ++i)
      signal.Cycle({c.Short / 2, c.Short + 1 - c.Short / 2}).Cycle({c.Long / 2, c.Long + 1 - c.Long / 2});
    const Analysis a = Analyse(tapegen::WavFile(signal.Samples));
    ASSERT_EQ(a.Cycles.ShortPeak, c.Short);
    ASSERT_EQ(a.Cycles.LongPeak, c.Long);
    const std::vector<Finding> speed = WithCode(a, "speed");
    if (c.Message.empty()) {
      EXPECT_TRUE(speed.empty()) << Codes(a);
    } else {
      ASSERT_EQ(speed.size(), 1u) << Codes(a);
      EXPECT_EQ(speed[0].Message, c.Message);
      EXPECT_FALSE(speed[0].Damage);
      ASSERT_EQ(speed[0].Commands.size(), 1u);
      EXPECT_TRUE(speed[0].Commands[0].ends_with(" speed " + c.Message.substr(c.Message.size() - 5, 4)));
    }
  }
}

TEST(Findings, NoiseOutsideTheDataAtTheBoundary) {
  // A tenth of the cycles at 5 samples or fewer, none read as a tape.
  struct Case {
    tapegen::CycleShape Noise;
    int Count;
    bool Found;
  };
  for (const Case c : {Case{{3, 3}, 10, true}, {{3, 3}, 9, false}, {{3, 4}, 10, false}}) {
    SCOPED_TRACE(std::to_string(c.Count) + " of " + std::to_string(c.Noise.High + c.Noise.Low - 1));
    Signal signal;
    signal.Cycles({8, 8}, 1).Cycles(c.Noise, c.Count).Cycles({8, 8}, 100 - c.Count - 1).Mid(4);
    const Analysis a = Analyse(tapegen::WavFile(signal.Samples));
    ASSERT_EQ(a.Cycles.Cycles, 100);
    EXPECT_EQ(WithCode(a, "noise").size(), c.Found ? 1u : 0u) << Codes(a);
  }
}

TEST(FindingTable, TheManualListsItsCodesInItsOrder) {
  // The FINDINGS section gives each code as ".TP" then ".B code", in the
  // order the findings come in, and no other.
  std::ifstream file(std::string(EXAMPLES_DIR) + "/../docs/cassinfo.1");
  ASSERT_TRUE(file) << "the manual";
  std::vector<std::string> listed;
  bool inFindings = false, afterTp = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(".SH")) inFindings = line == ".SH FINDINGS";
    if (inFindings && afterTp && line.starts_with(".B ")) listed.push_back(line.substr(3));
    afterTp = line == ".TP";
  }
  const std::vector<std::string> codes(FindingCodes.begin(), FindingCodes.end());
  EXPECT_EQ(listed, codes);
  ASSERT_EQ(FindingRules.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(FindingRules[i].Code, codes[i]);
}

TEST(FindingTable, ARefusedFormatIsTheOnlyFindingWithoutDecoding) {
  // A 16-bit recording: cassdec refuses it, and only the rule that reads
  // the file alone has anything to say, as damage.
  std::vector<std::uint8_t> wav = tapegen::TapeWav(BlocksTape(256));
  wav[34] = 16;  // bits per sample
  const Analysis a = Analyse(wav);
  ASSERT_FALSE(a.Decoded());
  EXPECT_EQ(Codes(a), "format! ");
}

TEST(FindingQueries, DataSpansHoldTheBitsTheLocatorPlacesInside) {
  // Regions as decoding leaves them (in order, apart), touching, overlapping
  // and out of order: the spans hold each bit that Locator calls inside,
  // once, in order, with Locator's block.
  const std::vector<std::vector<Region>> cases = {
      {},
      {{10, 20, 0}},
      {{10, 20, 0}, {30, 40, 1}, {45, 50, 2}},
      {{10, 20, 0}, {20, 30, 1}},
      {{10, 30, 0}, {20, 40, 1}},
      {{10, 60, 0}, {20, 30, 1}, {40, 50, 2}},
      {{10, 20, 0}, {40, 50, 1}, {30, 45, 2}, {60, 70, 3}},
  };
  for (const std::vector<Region>& regions : cases) {
    SCOPED_TRACE(regions.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> placed, spanned;
    Locator where{regions};
    for (std::int32_t bit = 0; bit < 100; ++bit) {
      std::int32_t block = -1;
      if (where.Of(bit, block) == Place::Inside) placed.emplace_back(bit, block);
    }
    for (const DataSpan& span : DataSpans(regions)) {
      for (std::int32_t bit = span.First; bit < span.End; ++bit) spanned.emplace_back(bit, span.Block);
    }
    EXPECT_EQ(spanned, placed);
  }
}

}  // namespace
}  // namespace cassdec::info
