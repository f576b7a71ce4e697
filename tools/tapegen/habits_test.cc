#include "tapegen/habits.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "info/analysis.h"
#include "tape/layout.h"
#include "tapegen/wav.h"

namespace tapegen {
namespace {

using cassdec::CopyToSampleBuffer;
using cassdec::info::Analysis;

Tape TapeOf(Layout layout, std::size_t bodySize) {
  const std::vector<std::uint8_t> bytes = PseudoRandomBytes(bodySize);
  Tape tape{.BodyLayout = layout};
  if (layout == Layout::Data) {
    std::vector<std::uint8_t> all = bytes;
    all.resize(std::max<std::size_t>(all.size(), 256));
    tape.Header.assign(all.begin(), all.begin() + 256);
    tape.Body.assign(all.begin() + 256, all.end());
  } else {
    tape.Header =
        HeaderBlock(layout == Layout::Blocks ? 'B' : 'O', "HABITS", 0, static_cast<std::uint16_t>(bodySize));
    tape.Body = bytes;
  }
  return tape;
}

Analysis AnalyseRecording(const HabitTape& rendered) {
  return cassdec::info::Analyse(CopyToSampleBuffer(WavFile(rendered.Recording.Samples)), "t.wav");
}

// Whether fewer than two bits follow the last block or the stream.
bool NoBitsFollow(Ending end) {
  return end == Ending::Nothing || end == Ending::Silence || end == Ending::SilenceWithHiss ||
         end == Ending::Click;
}

// Converts the tape and expects exactly its image. Today's stream reader
// takes a byte only where two more bits follow it, so a stream with no
// bits after it (nothing, silence, a click) loses its last byte (issue 25):
// that one difference is expected until the reading changes, and nothing
// else.
void ExpectImage(const Tape& tape, const Habits& habits, const std::string& what) {
  SCOPED_TRACE(what + "\n" + HabitsText(habits));
  const HabitTape rendered = RenderHabitTape(tape, habits);
  const Analysis a = AnalyseRecording(rendered);
  ASSERT_EQ(a.ExitStatus, 0);
  ASSERT_TRUE(a.Image);
  std::vector<std::uint8_t> expected = rendered.Image;
  if (NoBitsFollow(habits.End) && tape.BodyLayout != Layout::Blocks && !tape.Body.empty())
    expected.pop_back();
  const auto stored = cassdec::StoredBytes(*a.Image);
  EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()), expected);
}

constexpr Layout Layouts[] = {Layout::Blocks, Layout::Stream, Layout::Data};
const char* LayoutName(Layout layout) {
  return layout == Layout::Blocks ? "B" : layout == Layout::Stream ? "O" : "DATA";
}

TEST(Habits, DrawnTapesOfEveryLayoutConvertToTheirImage) {
  for (std::uint32_t seed = 1; seed <= 36; ++seed) {
    const Layout layout = Layouts[seed % 3];
    const std::size_t size = 20 + (seed * 377) % 1100;
    ExpectImage(TapeOf(layout, size), DrawHabits(seed, layout),
                std::string(LayoutName(layout)) + " seed " + std::to_string(seed));
  }
}

// Each value of each habit set by hand, the most extreme the draw makes,
// on every layout.
TEST(Habits, EachHabitByHandConvertsInEveryLayout) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"leader-vary", "40"}, {"leader-bits", "64"}},
      {{"header-leader-extra", "4000"}, {"leader-vary", "2"}},
      {{"weak-cycles", "40"}, {"weak-level", "0.09"}},
      {{"missing-cycles", "16"}, {"weak-cycles", "16"}, {"leader-bits", "56"}},
      {{"gap-bytes", "2"}},
      {{"pause-share", "1"}, {"pause-max", "2"}, {"pause-hiss", "1"}},
      {{"end", "nothing"}},
      {{"end", "ones"}, {"end-length", "16"}},
      {{"end", "zeros"}, {"end-length", "16"}},
      {{"end", "tone"}, {"end-length", "16"}, {"tone-period", "48"}},
      {{"end", "tone"}, {"end-length", "16"}, {"tone-period", "12"}},
      {{"end", "silence-hiss"}, {"end-seconds", "1"}},
      {{"end", "click"}},
      {{"form", "square"}, {"jitter", "1.5"}},
      {{"form", "uneven"}, {"high-share", "0.35"}, {"amplitude", "50"}},
      {{"form", "uneven"}, {"high-share", "0.65"}, {"noise", "1.5"}},
      {{"wow-depth", "0.03"}, {"wow-hz", "10"}, {"long-spread", "0.2"}},
      {{"wow-depth", "0.03"}, {"wow-hz", "0.5"}, {"jitter", "1.5"}},
      {{"level", "envelope"}, {"envelope-depth", "0.5"}, {"envelope-seconds", "2"}, {"amplitude", "50"}},
      {{"level", "rise"}, {"rise-from", "0.5"}, {"rise-cycles", "400"}, {"amplitude", "50"}},
      {{"zero-ends", "1"}, {"zero-end-bytes", "8"}, {"leader-vary", "16"}},
  };
  for (const auto& settings : cases) {
    Habits habits;
    std::string what;
    for (const auto& [name, value] : settings) {
      ASSERT_TRUE(SetHabit(habits, name, value)) << name;
      what.append(name).append("=").append(value).append(" ");
    }
    for (const Layout layout : Layouts) ExpectImage(TapeOf(layout, 600), habits, what + LayoutName(layout));
  }
}

TEST(Habits, FullTapesConvertToTheirImage) {
  Habits habits = DrawHabits(7, Layout::Stream);
  habits.LeaderBits = 64;
  habits.LeaderVary = 16;
  habits.HeaderLeaderExtra = 0;
  habits.PauseShare = 0;
  habits.End = Ending::Tone;
  habits.TonePeriod = 40;
  habits.EndLength = 16;
  ExpectImage(TapeOf(Layout::Blocks, 60000), habits, "B, 60,000 bytes");
  ExpectImage(TapeOf(Layout::Stream, 65000), habits, "O, 65,000 bytes");
  ExpectImage(TapeOf(Layout::Data, 65000), habits, "DATA, 65,000 bytes");
}

// The habits show in the recording: leaders of uneven length move the
// blocks apart by more than a byte's bits, a pause lengthens it, and an
// ending of ones adds bytes of ones to a stream.
TEST(Habits, TheHabitsShowInTheRecording) {
  const Tape blocks = TapeOf(Layout::Blocks, std::size_t{256} * 12);
  Habits even;
  Habits uneven;
  uneven.LeaderVary = 40;
  const auto spread = [&blocks](const Habits& h) {
    const Analysis a = AnalyseRecording(RenderHabitTape(blocks, h));
    const std::vector<cassdec::BodySection>& sections = a.Trace.Sections;
    std::int32_t low = 1 << 30, high = 0;
    for (std::size_t i = 1; i < sections.size(); ++i) {
      low = std::min(low, sections[i].Bit - sections[i - 1].Bit);
      high = std::max(high, sections[i].Bit - sections[i - 1].Bit);
    }
    return high - low;
  };
  EXPECT_LE(spread(even), 0);
  EXPECT_GT(spread(uneven), 8);

  Habits paused;
  paused.PauseShare = 1;
  paused.PauseMin = paused.PauseMax = 1;
  EXPECT_GE(RenderHabitTape(blocks, paused).Recording.Samples.size(),
            RenderHabitTape(blocks, even).Recording.Samples.size() + std::size_t{12} * 44100);

  Habits ones;
  ones.End = Ending::Ones;
  ones.EndLength = 40;
  const Tape stream = TapeOf(Layout::Stream, 300);
  const std::vector<std::uint8_t> image = RenderHabitTape(stream, ones).Image;
  ASSERT_EQ(image.size(), 256u + 300 + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(image.end() - 4, image.end()), std::vector<std::uint8_t>(4, 0xFF));

  // Every block's data ends in a zero byte, and the tape carries them.
  Habits zeros;
  zeros.ZeroEnds = 1;
  zeros.ZeroEndBytes = 3;
  const std::vector<std::uint8_t> zeroImage = RenderHabitTape(blocks, zeros).Image;
  ASSERT_EQ(zeroImage.size(), 256u * 13);
  for (std::size_t end = std::size_t{2} * 256; end <= zeroImage.size(); end += 256)
    EXPECT_EQ(zeroImage[end - 1], 0) << end;
  EXPECT_NE(zeroImage, RenderHabitTape(blocks, even).Image);
}

// Every habit takes every value it is drawn with, each from its own
// stream, and the text of a draw sets the same habits back.
TEST(Habits, DrawsCoverEachHabitAndReadBack) {
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const Habits h = DrawHabits(seed, Layout::Stream);
    std::istringstream lines(HabitsText(h));
    Habits back;
    for (std::string name, value; lines >> name >> value;) {
      ASSERT_TRUE(SetHabit(back, name, value)) << name << " " << value;
      if (name == "leader-vary" || name == "end" || name == "form" || name == "level" || name == "gap-bytes")
        seen.insert(std::string(name).append(" ").append(value));
      if (name == "missing-cycles" && value != "0") seen.insert("missing");
      if (name == "weak-cycles" && value != "0") seen.insert("weak");
      if (name == "pause-share" && value != "0") seen.insert("pause");
      if (name == "wow-depth" && value != "0") seen.insert("wow");
      if (name == "long-spread" && value != "0") seen.insert("spread");
      if (name == "zero-ends" && value != "0") seen.insert("zeros");
    }
    EXPECT_EQ(HabitsText(back), HabitsText(h));
  }
  for (const char* value : {"leader-vary 0",  "leader-vary 2",
                            "leader-vary 16", "leader-vary 40",
                            "end nothing",    "end zeros",
                            "end ones",       "end tone",
                            "end silence",    "end silence-hiss",
                            "end click",      "form square",
                            "form half-sine", "form uneven",
                            "level steady",   "level envelope",
                            "level rise",     "gap-bytes 0",
                            "gap-bytes 1",    "gap-bytes 2",
                            "missing",        "weak",
                            "pause",          "wow",
                            "spread",         "zeros"})
    EXPECT_TRUE(seen.count(value)) << value;
  // The ending's stream alone moves when the seed's ending is redrawn: the
  // leader of seed 5 does not depend on how its ending is drawn.
  EXPECT_EQ(DrawHabits(5, Layout::Blocks).LeaderVary, DrawHabits(5, Layout::Stream).LeaderVary);
  EXPECT_LE(DrawHabits(5, Layout::Blocks).EndLength, 16);
  Habits h;
  EXPECT_FALSE(SetHabit(h, "no-such-habit", "1"));
  EXPECT_FALSE(SetHabit(h, "end", "loud"));
  EXPECT_FALSE(SetHabit(h, "jitter", "1x"));
}

}  // namespace
}  // namespace tapegen
