// The rules on the cycles against tapes with the habits of real ones: a
// clean recording is judged against its own spread of cycles, and a
// dropout inside a block is a finding wherever it falls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "info/analysis.h"
#include "info/findings.h"
#include "info/test_findings.h"
#include "signal/wav_header.h"
#include "tape/layout.h"
#include "tapegen/habits.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::Habits;
using tapegen::HabitTape;
using test::CleanHabits;

Analysis AnalyseSamples(const std::vector<std::uint8_t>& samples) {
  return Analyse(CopyToSampleBuffer(tapegen::WavFile(samples)), "t.wav");
}

std::vector<std::uint8_t> ImageOf(const Analysis& a) {
  const auto stored = StoredBytes(*a.Image);
  return {stored.begin(), stored.end()};
}

const Finding* WithCode(const Analysis& a, std::string_view code) {
  const auto it =
      std::find_if(a.Findings.begin(), a.Findings.end(), [&](const Finding& f) { return f.Code == code; });
  return it == a.Findings.end() ? nullptr : &*it;
}

using test::Codes;
using test::FigureOf;

// The cycles inside the body's blocks that count `count` samples or more.
std::int64_t CyclesFrom(const Analysis& a, std::int32_t count) {
  std::int64_t n = 0;
  for (const BodySection& section : a.Trace.Sections) {
    for (std::int32_t bit = section.Bit; bit < SectionEndBit(section); ++bit)
      n += a.Trace.Cycles.Count[static_cast<std::size_t>(bit)] >= count;
  }
  return n;
}

// One cycle of `length` samples at the level `peak` from the centre,
// half-sine, high half first.
void AppendCycle(std::vector<std::uint8_t>& samples, std::size_t length, double peak) {
  for (std::size_t i = 0; i < length; ++i) {
    const double phase = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
    samples.push_back(
        static_cast<std::uint8_t>(std::lround(128 + peak * std::sin(2 * 3.14159265358979 * phase))));
  }
}

TEST(CycleRules, LongCyclesSpreadByAFifthAreLongCycles) {
  // A deck whose long cycles spread by up to 20%, jittered: they reach 39
  // samples and more (counting 38 and up), seven or more past the most
  // frequent long count. That is the recording's own spread, not two
  // cycles run into one.
  Habits h = CleanHabits();
  h.LongSpread = 0.2;
  const HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("CYCLES"), h);
  const Analysis a = AnalyseSamples(rendered.Recording.Samples);
  ASSERT_EQ(a.ExitStatus, 0);
  ASSERT_EQ(ImageOf(a), rendered.Image);
  ASSERT_GE(CyclesFrom(a, 38), 10);
  ASSERT_LE(a.Cycles.LongPeak, 31);
  EXPECT_EQ(WithCode(a, "merged"), nullptr) << Codes(a);
  EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);

  // The same recording with a one and the zero after it run into one
  // cycle (a muffled head lost the crossing between them) in block 3.
  const BodySection& third = a.Trace.Sections[2];
  std::int32_t lost = third.Bit + 100;
  while (a.Bits->Bits[static_cast<std::size_t>(lost)] != 1 ||
         a.Bits->Bits[static_cast<std::size_t>(lost) + 1] != 0)
    ++lost;
  const CycleTrace& trace = a.Trace.Cycles;
  std::vector<std::uint8_t> samples = rendered.Recording.Samples;
  // The samples of the trace count from the WAV file's first byte.
  const auto at = [](std::int32_t start) { return static_cast<std::size_t>(start - WavHeaderSize); };
  const std::size_t from = at(trace.Start[static_cast<std::size_t>(lost)]);
  const std::size_t end = at(trace.Start[static_cast<std::size_t>(lost) + 2]);
  // One cycle over both cycles' samples.
  std::vector<std::uint8_t> one;
  AppendCycle(one, end - from, 80);
  std::copy(one.begin(), one.end(), samples.begin() + static_cast<std::ptrdiff_t>(from));
  const Analysis merged = AnalyseSamples(samples);
  const Finding* f = WithCode(merged, "merged");
  ASSERT_NE(f, nullptr) << Codes(merged);
  EXPECT_TRUE(f->Damage);
  EXPECT_EQ(f->Bit, lost);
  EXPECT_EQ(f->Block, 3);
  EXPECT_EQ(VerdictOf(merged), Verdict::Suspect);
}

TEST(CycleRules, AToneOfLongerCyclesAfterAStreamIsItsEnding) {
  // A stream followed by a tone of 40-sample cycles, which the stream
  // reader reads on into: a perfect recording gives the same bytes, and
  // the tone's cycles are none run together. The same run of cycles in
  // the middle of the stream is inside the data.
  Habits h = CleanHabits();
  h.End = tapegen::Ending::Tone;
  h.TonePeriod = 40;
  h.EndLength = 48;
  const tapegen::Tape stream = {.Header = tapegen::HeaderBlock('O', "TONE", 0x400, 900),
                                .Body = tapegen::PseudoRandomBytes(900),
                                .BodyLayout = tapegen::Layout::Stream};
  const HabitTape rendered = tapegen::RenderHabitTape(stream, h);
  const Analysis a = AnalyseSamples(rendered.Recording.Samples);
  ASSERT_EQ(a.ExitStatus, 0);
  ASSERT_EQ(ImageOf(a), rendered.Image);
  EXPECT_EQ(WithCode(a, "merged"), nullptr) << Codes(a);

  const BodySection& body = a.Trace.Sections.front();
  const std::int32_t middle = body.Bit + 4 * body.Bytes;
  const auto at =
      static_cast<std::size_t>(a.Trace.Cycles.Start[static_cast<std::size_t>(middle)] - WavHeaderSize);
  std::vector<std::uint8_t> samples(rendered.Recording.Samples.begin(),
                                    rendered.Recording.Samples.begin() + static_cast<std::ptrdiff_t>(at));
  for (int i = 0; i < 16; ++i) AppendCycle(samples, 40, 80);
  samples.insert(samples.end(), rendered.Recording.Samples.begin() + static_cast<std::ptrdiff_t>(at),
                 rendered.Recording.Samples.end());
  const Analysis inside = AnalyseSamples(samples);
  const Finding* f = WithCode(inside, "merged");
  ASSERT_NE(f, nullptr) << Codes(inside);
  EXPECT_EQ(f->Bit, middle);
  EXPECT_EQ(FigureOf(*f, "cycles"), 16);
  EXPECT_EQ(VerdictOf(inside), Verdict::Suspect);
}

TEST(CycleRules, ADropoutInsideABlockIsAFinding) {
  // Silence in place of the signal in the middle of block 2, of 1, 3 and
  // 10 ms: the image loses bits there, fewer than the spacing of the
  // blocks shows for the shortest.
  const HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("CYCLES"), CleanHabits());
  const Analysis clean = AnalyseSamples(rendered.Recording.Samples);
  ASSERT_EQ(ImageOf(clean), rendered.Image);
  EXPECT_EQ(WithCode(clean, "dropout"), nullptr) << Codes(clean);
  const BodySection& second = clean.Trace.Sections[1];
  const auto middle =
      static_cast<std::size_t>(SampleOfBit(clean, second.Bit + 4 * second.Bytes) - WavHeaderSize);
  for (const double ms : {1.0, 3.0, 10.0}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    const auto samples = static_cast<std::size_t>(std::lround(44.1 * ms));
    std::vector<std::uint8_t> dropped = rendered.Recording.Samples;
    std::fill_n(dropped.begin() + static_cast<std::ptrdiff_t>(middle), samples, 128);
    const Analysis a = AnalyseSamples(dropped);
    ASSERT_EQ(a.ExitStatus, 0);
    ASSERT_NE(ImageOf(a), rendered.Image);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect) << Codes(a);
    const Finding* f = WithCode(a, "dropout");
    if (f == nullptr) {
      ADD_FAILURE() << "no dropout: " << Codes(a);
      continue;
    }
    EXPECT_TRUE(f->Damage);
    EXPECT_EQ(f->Block, 2);
    EXPECT_EQ(FigureOf(*f, "stretches"), 1);
    // The stretch holds the silence and the dead zone of the crossing it
    // fell into.
    EXPECT_GE(FigureOf(*f, "longest"), static_cast<double>(samples));
    EXPECT_LE(FigureOf(*f, "longest"), static_cast<double>(samples) + 8);
  }
}

// The samples turned down to `volume` around the centre, as an 8-bit
// recording made at that level holds them.
std::vector<std::uint8_t> TurnedDown(std::vector<std::uint8_t> samples, double volume) {
  for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>(std::lround(128 + (s - 128.0) * volume));
  return samples;
}

// The samples raised until the farthest reaches the full scale, as sox's
// gain -n does.
std::vector<std::uint8_t> Normalised(std::vector<std::uint8_t> samples) {
  int peak = 1;
  for (const std::uint8_t s : samples) peak = std::max(peak, std::abs(s - 128));
  for (std::uint8_t& s : samples) {
    s = static_cast<std::uint8_t>(std::clamp(std::lround(128 + (s - 128.0) * 127 / peak), 0L, 255L));
  }
  return samples;
}

TEST(CycleRules, AQuietRecordingGetsTheGainThatConvertsIt) {
  // At a twentieth of its level a fifth of the samples lie in the dead
  // zone and the cycles count short by them, which looks like a fast deck;
  // the image is wrong. The level finding's gain gives the right one.
  Habits h = CleanHabits();
  h.Amplitude = 90;
  const HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("CYCLES"), h);
  const std::vector<std::uint8_t> quiet = TurnedDown(rendered.Recording.Samples, 0.05);
  const Analysis a = AnalyseSamples(quiet);
  ASSERT_EQ(a.ExitStatus, 0);
  ASSERT_NE(ImageOf(a), rendered.Image);
  const Finding* level = WithCode(a, "level");
  ASSERT_NE(level, nullptr) << Codes(a);
  EXPECT_FALSE(level->Damage);
  EXPECT_GE(FigureOf(*level, "dead_zone_share"), 0.1);
  ASSERT_FALSE(level->Commands.empty());
  EXPECT_NE(level->Commands[0].find("gain -n"), std::string::npos) << level->Commands[0];
  EXPECT_EQ(WithCode(a, "speed"), nullptr) << Codes(a);
  const Analysis raised = AnalyseSamples(Normalised(quiet));
  ASSERT_EQ(raised.ExitStatus, 0);
  EXPECT_EQ(ImageOf(raised), rendered.Image);

  // At its own level the recording holds a few in a hundred there, and
  // gets no level finding.
  EXPECT_EQ(WithCode(AnalyseSamples(rendered.Recording.Samples), "level"), nullptr);
}

TEST(CycleRules, AZeroDrawnOutWhereTheSignalStopsIsNoFlippedBit) {
  // A type B tape of two blocks whose first ends in a zero, its last run
  // drawn out to count nearer a one than a zero, as a muffled head draws
  // out the last run before the signal stops: before a pause it is a zero
  // drawn out, and the image is right; the same cycle with the next
  // leader right after it lies nearer the other peak with nothing to
  // explain it, and its bit is probably wrong.
  tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "PAUSE", 0, 512),
                     .Body = tapegen::PseudoRandomBytes(512)};
  tape.Body[255] = 0x41;
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const std::size_t last = 64 + 8 + 2048 + 64 + 8 + 2048 - 1;  // the first block's last bit
  ASSERT_EQ(bits[last], 0);
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "a pause after it" : "the leader right after it");
    tapegen::Signal signal;
    signal.Bits(std::span(bits).first(last)).Cycle({8, 16});
    if (pause) signal.Mid(4000);
    signal.Bits(std::span(bits).subspan(last + 1)).Mid(4);
    const Analysis a = AnalyseSamples(signal.Samples);
    ASSERT_EQ(a.ExitStatus, 0);
    ASSERT_EQ(ImageOf(a), tapegen::ExpectedImage(tape));
    ASSERT_EQ(a.Trace.Cycles.Count[last], 23);
    const Finding* f = WithCode(a, "ambiguous");
    ASSERT_NE(f, nullptr) << Codes(a);
    EXPECT_EQ(f->Bit, static_cast<std::int32_t>(last));
    EXPECT_EQ(f->Damage, !pause);
    EXPECT_EQ(FigureOf(*f, "flipped"), pause ? 0 : 1);
    EXPECT_EQ(VerdictOf(a), pause ? Verdict::Converts : Verdict::Suspect) << Codes(a);
  }
}

TEST(CycleRules, AZeroDrawnOutToAOneAtASectionsEndIsAFlippedBit) {
  // A type B tape of two blocks: the header ends in a zero, the first block
  // in a one. A muffled head draws the header's last zero out to a one's
  // count where the signal falls after it (a pause, or the next leader
  // right after it, weak): its first run is still a zero's, shorter than
  // every one's, and the bit read is wrong. The block's last one, as long
  // as the others and before a pause, is a one.
  tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "DRAWN", 0, 512),
                     .Body = tapegen::PseudoRandomBytes(512)};
  tape.Body[255] = 0xC1;
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const std::size_t header = 64 + 8 + 2048 - 1;      // the header's last bit
  const std::size_t block = header + 64 + 8 + 2048;  // the first block's
  ASSERT_EQ(bits[header], 0);
  ASSERT_EQ(bits[block], 1);
  struct Case {
    const char* Name;
    bool Drawn;  // the header's last zero drawn out to 31 samples
    bool Pause;  // after the header
  };
  for (const Case c :
       {Case{"drawn, a pause after it", true, true}, Case{"drawn, the leader after it", true, false},
        Case{"a zero, a pause after it", false, true}}) {
    SCOPED_TRACE(c.Name);
    tapegen::Signal signal;
    signal.Bits(std::span(bits).first(header));
    if (c.Drawn) {
      signal.Cycle({8, 24});
    } else {
      signal.Bit(0);
    }
    if (c.Pause) signal.Mid(4000);
    signal.Bits(std::span(bits).subspan(header + 1, block - header - 1)).Bit(1).Mid(4000);
    signal.Bits(std::span(bits).subspan(block + 1)).Mid(4);
    const Analysis a = AnalyseSamples(signal.Samples);
    ASSERT_EQ(a.ExitStatus, 0);
    EXPECT_EQ(ImageOf(a) == tapegen::ExpectedImage(tape), !c.Drawn);
    const Finding* f = WithCode(a, "merged");
    EXPECT_EQ(VerdictOf(a), c.Drawn ? Verdict::Suspect : Verdict::Converts) << Codes(a);
    if (!c.Drawn) {
      EXPECT_EQ(f, nullptr) << f->Message;
      continue;
    }
    ASSERT_NE(f, nullptr) << Codes(a);
    EXPECT_TRUE(f->Damage);
    EXPECT_EQ(f->Bit, static_cast<std::int32_t>(header));
    EXPECT_EQ(f->Block, 0);
    // 7: the sample that ends the cycle before is the first of this run.
    EXPECT_EQ(FigureOf(*f, "first_run"), 7);
  }
}

}  // namespace
}  // namespace cassdec::info
