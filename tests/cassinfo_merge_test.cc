// cassinfo --merge run as a user runs it: two takes of one tape, each
// damaged in another block, in two formats, merged into a recording that
// cassdec converts to the tape's image.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "tapegen/side.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

#ifdef CASSDEC_TEST_REPAIR  // a build without the audio libraries has no --merge
namespace cassdec::test {
namespace {

using nlohmann::json;
using tapegen::Layout;

// The samples as 16-bit stereo, a format cassdec does not read.
std::vector<std::uint8_t> Wide(const std::vector<std::uint8_t>& samples) {
  std::vector<std::uint8_t> wide;
  for (const std::uint8_t v : samples) {
    const auto s = static_cast<std::int16_t>((v - 128) * 256);
    for (int channel = 0; channel < 2; ++channel) {
      wide.push_back(static_cast<std::uint8_t>(s & 0xFF));
      wide.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
  }
  return tapegen::WavFile(wide, {.Channels = 2, .Rate = 44100, .BitsPerSample = 16});
}

std::vector<std::uint8_t> ImageOf(const TempDir& dir, const std::string& wav) {
  if (RunCassdec(dir.Path(""), {wav}).ExitStatus != 0) return {};
  std::string bin = wav.substr(0, wav.size() - 4) + ".bin";
  return dir.Read(bin);
}

TEST(CassinfoMerge, TwoDamagedTakesGiveTheTapesImage) {
  const tapegen::Tape tape = tapegen::ProgramTape(Layout::Blocks, 'B', "TAKES", std::size_t{6} * 256);
  TempDir dir;
  dir.Write("clean.wav", tapegen::TapeWav(tape));
  dir.Write("a.wav", tapegen::WavFile(tapegen::DoubtfulTakeSamples(tape, 0.35)));
  dir.Write("b.wav", Wide(tapegen::DoubtfulTakeSamples(tape, 0.75)));
  const std::vector<std::uint8_t> clean = ImageOf(dir, "clean.wav");
  ASSERT_NE(ImageOf(dir, "a.wav"), clean) << "take a alone is wrong";
  const ChildResult run = RunCassinfo(dir.Path(""), {"--merge", "--json", "a.wav", "b.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  const json m = json::parse(run.Stdout)["merge"];
  EXPECT_EQ(m["written"], true);
  EXPECT_EQ(m["file"], "a.merged.wav");
  EXPECT_EQ(m["verdict"], "converts");
  EXPECT_TRUE(m["in_doubt"].empty());
  EXPECT_NE(m["takes"][1]["read"].get<std::string>().find("converted"), std::string::npos);
  // Each take's damaged block comes from the other.
  std::vector<int> from(2, 0);
  for (const json& place : m["places"]) from[place["take"].get<std::size_t>() - 1] += 1;
  EXPECT_GT(from[0], 0);
  EXPECT_GT(from[1], 0);
  EXPECT_EQ(ImageOf(dir, "a.merged.wav"), clean);
}

// The tape's samples as a deck a fifth too fast gives them: zeros of 7 and
// 7 samples, ones of 13 and 13, near the threshold. It converts, every
// block is in doubt, and a repair's speed step reads it cleanly.
std::vector<std::uint8_t> FastTake(const tapegen::Tape& tape) {
  tapegen::Signal signal;
  for (const std::uint8_t bit : tapegen::TapeBits(tape))
    signal.Cycle(bit != 0 ? tapegen::CycleShape{13, 13} : tapegen::CycleShape{7, 7});
  return tapegen::WavFile(signal.Mid(4).Samples);
}

TEST(CassinfoMerge, ATakeDamagedThroughoutIsRepairedOnlyWhereNoTakeReadsAPlaceCleanly) {
  // With a clean take beside it the fast take is merged as it is; beside a
  // take with one block in doubt it is repaired, and that block comes
  // from its repaired reading.
  const tapegen::Tape tape = tapegen::ProgramTape(Layout::Blocks, 'B', "FAST", std::size_t{6} * 256);
  struct Case {
    std::vector<std::uint8_t> Other;
    bool Repaired;
  };
  const Case cases[] = {{tapegen::TapeWav(tape), false},
                        {tapegen::WavFile(tapegen::DoubtfulTakeSamples(tape, 0.35)), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Repaired ? "beside a take with a block in doubt" : "beside a clean take");
    TempDir dir;
    dir.Write("clean.wav", tapegen::TapeWav(tape));
    dir.Write("a.wav", c.Other);
    dir.Write("b.wav", FastTake(tape));
    const std::vector<std::uint8_t> clean = ImageOf(dir, "clean.wav");
    const ChildResult run = RunCassinfo(dir.Path(""), {"--merge", "--json", "a.wav", "b.wav"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    const json m = json::parse(run.Stdout)["merge"];
    EXPECT_EQ(m["verdict"], "converts");
    EXPECT_TRUE(m["in_doubt"].empty());
    const std::string read = m["takes"][1]["read"].get<std::string>();
    EXPECT_EQ(read.find("repaired") != std::string::npos, c.Repaired) << read;
    EXPECT_EQ(ImageOf(dir, "a.merged.wav"), clean);
  }
}

TEST(CassinfoMerge, TakesOfTwoTapesAreRefusedAndNothingIsWritten) {
  TempDir dir;
  dir.Write("a.wav", tapegen::TapeWav(tapegen::ProgramTape(Layout::Blocks, 'B', "ONE", 512)));
  dir.Write("b.wav", tapegen::TapeWav(tapegen::ProgramTape(Layout::Blocks, 'B', "TWO", 512)));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--merge", "a.wav", "b.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stderr.find("the takes are not of one tape: b.wav's header"), std::string::npos)
      << run.Stderr;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Two takes of a side of two programs: the merge would match the first
// program's blocks alone, so it refuses and says how to go on.
TEST(CassinfoMerge, TakesOfASideOfSeveralProgramsAreRefused) {
  const tapegen::Side side = tapegen::RenderSide(
      {{.Program = tapegen::ProgramTape(Layout::Blocks, 'B', "ONE", 768), .After = tapegen::Gap::Silence},
       {.Program = tapegen::ProgramTape(Layout::Blocks, 'B', "TWO", 512)}});
  TempDir dir;
  dir.Write("a.wav", tapegen::WavFile(side.Recording.Samples));
  dir.Write("b.wav", tapegen::WavFile(side.Recording.Samples));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--merge", "a.wav", "b.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stderr.find("a.wav: it holds 2 programs: takes are merged one program at a time (cassinfo "
                            "--split cuts each take into its programs)"),
            std::string::npos)
      << run.Stderr;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST(CassinfoMerge, OneTakeIsAUsageError) {
  TempDir dir;
  const ChildResult run = RunCassinfo(dir.Path(""), {"--merge", "a.wav"});
  EXPECT_EQ(run.ExitStatus, 2);
  EXPECT_NE(run.Stderr.find("--merge needs two takes or more"), std::string::npos);
}

}  // namespace
}  // namespace cassdec::test
#endif
