// The out-of-step rule against tapes with the habits of real ones: a
// dropout inside a block that leaves the reader pairing each half cycle
// with the wrong neighbour is found where the signal comes back, and its
// turn puts the blocks after it in step again; one that leaves it in step
// is no such finding, and nor is a clean recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

using test::CleanHabits;
using test::Codes;
using test::FigureOf;

Analysis AnalyseSamples(const std::vector<std::uint8_t>& samples, const std::string& name = "t.wav") {
  return Analyse(CopyToSampleBuffer(tapegen::WavFile(samples)), name);
}

const Finding* OutOfStep(const Analysis& a) {
  const auto it = std::find_if(a.Findings.begin(), a.Findings.end(),
                               [](const Finding& f) { return f.Code == "out-of-step"; });
  return it == a.Findings.end() ? nullptr : &*it;
}

// The image's blocks that differ from `right`, by number (0 the header),
// the last one as long as it is there.
std::vector<std::int32_t> WrongBlocks(const Analysis& a, const std::vector<std::uint8_t>& right) {
  const auto stored = StoredBytes(*a.Image);
  const std::vector<std::uint8_t> image(stored.begin(), stored.end());
  std::vector<std::int32_t> wrong;
  for (std::size_t b = 0; b * 256 < right.size(); ++b) {
    const std::size_t end = std::min(right.size(), (b + 1) * 256);
    const bool same = image.size() >= end && std::equal(image.begin() + static_cast<std::ptrdiff_t>(b * 256),
                                                        image.begin() + static_cast<std::ptrdiff_t>(end),
                                                        right.begin() + static_cast<std::ptrdiff_t>(b * 256));
    if (!same) wrong.push_back(static_cast<std::int32_t>(b));
  }
  return wrong;
}

TEST(OutOfStepRule, ADropoutThatLeavesTheReaderOutOfStepIsFoundWhereTheSignalComesBack) {
  // Silence in place of the signal from the middle of block 3 on (a few
  // samples later for some): where it ends inside a cycle's first half
  // run, the reader pairs the rest of that run with the next one, and
  // every block to the end reads wrong; elsewhere only block 3 does.
  const tapegen::HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("STEP"), CleanHabits());
  const Analysis clean = AnalyseSamples(rendered.Recording.Samples);
  ASSERT_EQ(WrongBlocks(clean, rendered.Image), std::vector<std::int32_t>{});
  const BodySection& third = clean.Trace.Sections[2];
  const std::int32_t middle = SampleOfBit(clean, third.Bit + 4 * third.Bytes) - WavHeaderSize;
  struct Case {
    double Ms;
    std::int32_t Later;  // samples after the middle
    bool OutOfStep;
  };
  const Case cases[] = {{1, 9, true},  {1, 12, true}, {2, 0, true},   {3, 3, true},
                        {10, 0, true}, {20, 9, true}, {1, 3, false},  {1, 20, false},
                        {2, 3, false}, {3, 0, false}, {10, 3, false}, {20, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Ms << " ms, " << c.Later << " samples later");
    const std::int32_t from = middle + c.Later;
    const auto samples = static_cast<std::int32_t>(std::lround(44.1 * c.Ms));
    std::vector<std::uint8_t> dropped = rendered.Recording.Samples;
    std::fill_n(dropped.begin() + from, samples, 128);
    const Analysis a = AnalyseSamples(dropped);
    ASSERT_EQ(a.ExitStatus, 0);
    const Finding* f = OutOfStep(a);
    if (!c.OutOfStep) {
      EXPECT_EQ(f, nullptr) << Codes(a);
      EXPECT_EQ(WrongBlocks(a, rendered.Image), std::vector<std::int32_t>{3});
      continue;
    }
    ASSERT_NE(f, nullptr) << Codes(a);
    EXPECT_TRUE(f->Damage);
    EXPECT_EQ(f->Block, 3);
    // Every block read after it, out of step too: read so, block 8's
    // start byte is not found at all (the length finding says so).
    EXPECT_EQ(f->Blocks, (std::vector<std::int32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(WrongBlocks(a, rendered.Image), (std::vector<std::int32_t>{3, 4, 5, 6, 7, 8}));
    // Placed at the first cycle of the signal again: the one whose dead
    // zone holds the silence (begun at most a cycle before it), or the one
    // right after it.
    EXPECT_LE(f->Sample - WavHeaderSize, from + samples + 2);
    EXPECT_GE(f->Sample - WavHeaderSize, from - 32);
    EXPECT_EQ(f->Sample, SampleOfBit(a, f->Bit));
    // The turn lies two samples or a few more into the first run after it.
    const auto turn = static_cast<std::int32_t>(FigureOf(*f, "turn_sample"));
    EXPECT_GE(turn, from + samples + 2);
    EXPECT_LE(turn, from + samples + 6);
    EXPECT_GE(FigureOf(*f, "near_after"), 0.25);
    EXPECT_LT(FigureOf(*f, "near_before"), 0.1);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
    // Turned there, as its commands do it, the recording reads in step
    // again: block 3 alone is wrong, and the finding is gone.
    std::vector<std::uint8_t> turned = dropped;
    for (auto i = static_cast<std::size_t>(turn); i < turned.size(); ++i)
      turned[i] = static_cast<std::uint8_t>(std::min(255, 256 - turned[i]));
    const Analysis again = AnalyseSamples(turned);
    EXPECT_EQ(WrongBlocks(again, rendered.Image), std::vector<std::int32_t>{3});
    EXPECT_EQ(OutOfStep(again), nullptr) << Codes(again);
  }
}

TEST(OutOfStepRule, CleanRecordingsAreNoFinding) {
  // Jittered, uneven, hissy, swinging in speed, or paused between blocks,
  // each converting to its image: no stretch reads near the middle of the
  // peaks after a gap.
  struct Case {
    const char* Name;
    void (*Set)(tapegen::Habits& h);
  };
  const Case cases[] = {
      {"half-sine, jittered", [](tapegen::Habits&) {}},
      {"uneven halves",
       [](tapegen::Habits& h) {
         h.Form = tapegen::CycleForm::Uneven;
         h.HighShare = 0.6;
       }},
      {"twice the jitter and hiss",
       [](tapegen::Habits& h) {
         h.Jitter = 2.0;
         h.Noise = 2.0;
       }},
      {"wow",
       [](tapegen::Habits& h) {
         h.WowDepth = 0.03;
         h.WowHz = 2;
       }},
      {"a pause in silence before each block",
       [](tapegen::Habits& h) {
         h.PauseShare = 1;
         h.PauseMin = 0.1;
         h.PauseMax = 0.3;
       }},
      {"weak cycles and silence at each leader's start",
       [](tapegen::Habits& h) {
         h.WeakCycles = 6;
         h.MissingCycles = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tapegen::Habits h = CleanHabits();
    c.Set(h);
    const tapegen::HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("STEP"), h);
    const Analysis a = AnalyseSamples(rendered.Recording.Samples);
    ASSERT_EQ(WrongBlocks(a, rendered.Image), std::vector<std::int32_t>{});
    EXPECT_EQ(OutOfStep(a), nullptr) << Codes(a);
    EXPECT_EQ(VerdictOf(a), Verdict::Converts) << Codes(a);
  }
}

TEST(OutOfStepRule, ItsCommandsTurnThePolarityWithSoxBesideTheRecording) {
  const tapegen::HabitTape rendered = tapegen::RenderHabitTape(test::BlocksTape("STEP"), CleanHabits());
  const Analysis clean = AnalyseSamples(rendered.Recording.Samples);
  const BodySection& third = clean.Trace.Sections[2];
  const std::int32_t middle = SampleOfBit(clean, third.Bit + 4 * third.Bytes) - WavHeaderSize;
  std::vector<std::uint8_t> dropped = rendered.Recording.Samples;
  std::fill_n(dropped.begin() + middle, 88, 128);
  const Analysis a = AnalyseSamples(dropped, "dir/my tape.wav");
  const Finding* f = OutOfStep(a);
  ASSERT_NE(f, nullptr) << Codes(a);
  const std::string s = std::to_string(static_cast<std::int64_t>(FigureOf(*f, "turn_sample"))) + "s";
  EXPECT_EQ(f->Commands,
            std::vector<std::string>{
                "sox -D --no-glob './dir/my tape.wav' --no-glob './dir/my tape-head.wav' trim 0 =" + s +
                " && sox -D --no-glob './dir/my tape.wav' --no-glob './dir/my tape-tail.wav' trim " + s +
                " vol -1 && sox -D --no-glob './dir/my tape-head.wav' --no-glob "
                "'./dir/my tape-tail.wav' --no-glob './dir/my tape-in-step.wav' && rm -f -- "
                "'./dir/my tape-head.wav' './dir/my tape-tail.wav'"});
  // A name that cannot show as text gets no command line.
  const Analysis hostile = AnalyseSamples(dropped, "t\x1b[2J.wav");
  ASSERT_NE(OutOfStep(hostile), nullptr) << Codes(hostile);
  EXPECT_TRUE(OutOfStep(hostile)->Commands.empty());
}

}  // namespace
}  // namespace cassdec::info
