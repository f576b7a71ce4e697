// cassinfo --split run as a user runs it on a whole side: each program
// written beside the recording as a recording of its own, which cassdec
// converts to that program's image alone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "child.h"
#include "tapegen/sampled.h"
#include "tapegen/side.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tapegen::Gap;
using tapegen::Layout;
using tapegen::ProgramTape;

// What cassdec writes for the recording `bytes`: its image, or nothing
// where it fails.
std::vector<std::uint8_t> CassdecImage(const std::vector<std::uint8_t>& bytes) {
  TempDir dir;
  dir.Write("t.wav", bytes);
  if (RunCassdec(dir.Path(""), {"t.wav"}).ExitStatus != 0) return {};
  return dir.Read("t.bin");
}

// A side of every kind of program: blocks, a stream, plain data, one whose
// header is lost and one of a type with no body, with each kind of gap.
tapegen::Side EveryKindOfSide() {
  tapegen::Tape lost = ProgramTape(Layout::Blocks, 'B', "LOST", 600);
  lost.Header[0] = 0;
  return tapegen::RenderSide({{ProgramTape(Layout::Blocks, 'B', "PROG1", 700), Gap::Noise},
                              {ProgramTape(Layout::Stream, 'O', "MC CODE", 900), Gap::Click},
                              {ProgramTape(Layout::Data, 'B', "", 300), Gap::Hiss},
                              {lost, Gap::Silence},
                              {ProgramTape(Layout::Blocks, 'X', "NOBODY", 0), Gap::Noise},
                              {ProgramTape(Layout::Stream, 'O', "LAST", 40), Gap::Noise}},
                             true, 3);
}

TEST(CassinfoSplit, EachSliceConvertsToItsProgramAlone) {
  const tapegen::Side side = EveryKindOfSide();
  TempDir dir;
  dir.Write("side.wav", tapegen::WavFile(side.Recording.Samples));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--split", "--json", "side.wav"});
  const json o = json::parse(run.Stdout);
  const std::vector<std::string> names = {"side.01.PROG1.wav", "side.02.MC_CODE.wav", "side.03.wav",
                                          "side.04.wav",       "side.05.NOBODY.wav",  "side.06.LAST.wav"};
  std::vector<std::string> listed = names;
  listed.push_back("side.wav");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(dir.List(), listed);
  ASSERT_EQ(o["programs"].size(), names.size());
  ASSERT_EQ(o["split"]["slices"].size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const json& program = o["programs"][i];
    EXPECT_EQ(program["number"], i + 1);
    EXPECT_EQ(program["file"], names[i]);
    EXPECT_EQ(program["headed"], i != 2 && i != 3);
    EXPECT_EQ(o["split"]["slices"][i]["written"], true);
    const std::vector<std::uint8_t> own = CassdecImage(tapegen::WavFile(side.Own[i].Samples));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(CassdecImage(dir.Read(names[i])), own);
    EXPECT_EQ(program["result"]["image_bytes"], own.size());
    // Only the program whose header is lost is in doubt.
    EXPECT_EQ(program["verdict"], i == 3 ? "suspect" : "converts") << program["verdict_line"];
    EXPECT_EQ(o["split"]["slices"][i]["verdict"], program["verdict"]);
  }
  EXPECT_EQ(o["programs"][1]["header"]["name"], "MC CODE   ");
  EXPECT_EQ(o["programs"][3]["start_bytes"], 4);  // the lost header's block and the three after it
  EXPECT_EQ(run.ExitStatus, 3) << "by the worst of the programs' verdicts";
  // Each slice is a canonical WAV file of the recording's own format.
  const std::vector<std::uint8_t> first = dir.Read(names[0]);
  EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "RIFF");
  EXPECT_EQ(first[22], 1);  // one channel
  EXPECT_EQ(first[34], 8);  // of 8 bits
}

TEST(CassinfoSplit, AProgramsListingIsItsSlicesOwn) {
  // Five programs of 60 blocks, about 125,000 bits each: the last lies past
  // what one decoding of the whole side holds, and the fourth straddles it.
  std::vector<tapegen::SidePart> parts;
  for (const char* name : {"P1", "P2", "P3", "P4", "P5"})
    parts.push_back({ProgramTape(Layout::Blocks, 'B', name, std::size_t{60} * 256), Gap::Hiss});
  const tapegen::Side side = tapegen::RenderSide(parts);
  TempDir dir;
  dir.Write("side.wav", tapegen::WavFile(side.Recording.Samples));
  const json programs = json::parse(RunCassinfo(dir.Path(""), {"--json", "side.wav"}).Stdout)["programs"];
  ASSERT_EQ(programs.size(), parts.size());
  for (const int n : {1, 4, 5}) {
    SCOPED_TRACE(testing::Message() << "program " << n);
    const ChildResult run =
        RunCassinfo(dir.Path(""), {"--list=bytes", "--program=" + std::to_string(n), "side.wav"});
    EXPECT_EQ(run.Stderr, "");
    // Its image's bytes in order, each at a sample of its slice.
    const std::vector<std::uint8_t> own =
        CassdecImage(tapegen::WavFile(side.Own[static_cast<std::size_t>(n - 1)].Samples));
    ASSERT_FALSE(own.empty());
    std::istringstream lines(run.Stdout);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "offset\tvalue\tbit\tsample\tseconds");
    const json& program = programs[static_cast<std::size_t>(n - 1)];
    std::vector<std::uint8_t> listed;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::size_t offset = 0;
      std::string value;
      std::int64_t bit = 0, sample = 0;
      fields >> offset >> value >> bit >> sample;
      ASSERT_EQ(offset, listed.size()) << line;
      listed.push_back(static_cast<std::uint8_t>(std::stoi(value, nullptr, 16)));
      EXPECT_GE(sample, program["first_sample"].get<std::int64_t>()) << line;
      EXPECT_LT(sample, program["end_sample"].get<std::int64_t>()) << line;
    }
    EXPECT_EQ(listed, own);
  }
}

TEST(CassinfoSplit, TheReportListsThePrograms) {
  const tapegen::Side side = EveryKindOfSide();
  TempDir dir;
  dir.Write("side.wav", tapegen::WavFile(side.Recording.Samples));
  const ChildResult run = RunCassinfo(dir.Path(""), {"side.wav"});
  EXPECT_NE(run.Stdout.find("Programs: 6, each judged"), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("type O, name \"MC CODE   \", start 0400, length 0384, 1 section"),
            std::string::npos);
  EXPECT_NE(run.Stdout.find("its header lost, 4 start bytes"), std::string::npos);
  EXPECT_NE(run.Stdout.find("slice side.06.LAST.wav"), std::string::npos);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"side.wav"}) << "the report writes nothing";
}

TEST(CassinfoSplit, ARecordingOfOneProgramHasOneEntry) {
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(ProgramTape(Layout::Blocks, 'B', "ONE", 300)));
  const json o = json::parse(RunCassinfo(dir.Path(""), {"--json", "t.wav"}).Stdout);
  ASSERT_EQ(o["programs"].size(), 1u);
  EXPECT_EQ(o["programs"][0]["verdict"], o["verdict"]);
  EXPECT_EQ(o["programs"][0]["result"], o["result"]);
  EXPECT_EQ(o["programs"][0]["first_sample"], 0);
  const ChildResult report = RunCassinfo(dir.Path(""), {"t.wav"});
  EXPECT_EQ(report.Stdout.find("Programs:"), std::string::npos) << "one program needs no list";
}

TEST(CassinfoSplit, NothingToSplitFails) {
  tapegen::Signal noise;
  tapegen::AppendNoise(noise, 100000, 5);
  TempDir dir;
  dir.Write("noise.wav", tapegen::WavFile(noise.Samples));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--split", "noise.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stdout.find("Split: nothing written: no program found on it"), std::string::npos)
      << run.Stdout;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"noise.wav"});
}

TEST(CassinfoSplit, HostileNamesOnTheTapeNameNoOtherFile) {
  // Programs whose names try to leave the directory or read as options.
  const tapegen::Side side =
      tapegen::RenderSide({{ProgramTape(Layout::Blocks, 'B', "../../x", 300), Gap::Silence},
                           {ProgramTape(Layout::Stream, 'O', "-rf /", 50), Gap::Hiss}});
  TempDir dir;
  dir.MakeDirectory("tapes");
  dir.Write("tapes/side.wav", tapegen::WavFile(side.Recording.Samples));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--split", "tapes/side.wav"});
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"tapes", "tapes/side.01.______x.wav",
                                                  "tapes/side.02._rf.wav", "tapes/side.wav"}));
  EXPECT_NE(run.Stdout.find("wrote tapes/side.02._rf.wav"), std::string::npos) << run.Stdout;
}

#ifdef CASSDEC_TEST_REPAIR  // a build without the audio libraries repairs nothing
TEST(CassinfoSplit, WithRepairEachSliceThatNeedsItIsRepaired) {
  // The second program was recorded on a deck 12% fast: its ones count
  // near the threshold and some read as zeros.
  const tapegen::Tape first = ProgramTape(Layout::Blocks, 'B', "ONE", 300);
  const tapegen::Tape fast = ProgramTape(Layout::Blocks, 'B', "FAST", 700);
  tapegen::Signal signal = tapegen::RenderTape(first);
  signal.Hiss(44100);
  const tapegen::Signal fastOwn = tapegen::RenderSampledTape(fast, {.Speed = 1.12, .Seed = 3});
  signal.Samples.insert(signal.Samples.end(), fastOwn.Samples.begin(), fastOwn.Samples.end());
  signal.Hiss(44100);
  TempDir dir;
  dir.Write("side.wav", tapegen::WavFile(signal.Samples));
  const json o = json::parse(RunCassinfo(dir.Path(""), {"--split", "--repair", "--json", "side.wav"}).Stdout);
  const json& slices = o["split"]["slices"];
  ASSERT_EQ(slices.size(), 2u) << o.dump();
  EXPECT_FALSE(slices[0].contains("repair")) << "the first converts as it is";
  EXPECT_NE(slices[1]["verdict"], "converts");
  ASSERT_TRUE(slices[1].contains("repair"));
  EXPECT_EQ(slices[1]["repair"]["written"], true);
  EXPECT_EQ(slices[1]["repair"]["verdict"], "converts");
  const std::string repaired = slices[1]["repair"]["file"];
  EXPECT_EQ(CassdecImage(dir.Read(repaired)), CassdecImage(tapegen::TapeWav(fast)));
}

TEST(CassinfoSplit, AFormatCassdecDoesNotReadIsSplitInItsFormat) {
  // The side as 16-bit stereo: each slice is mono 44,100 Hz 8-bit, and
  // converts as the side's own slices do.
  tapegen::Side side = tapegen::RenderSide({{ProgramTape(Layout::Blocks, 'B', "ONE", 500), Gap::Noise},
                                            {ProgramTape(Layout::Stream, 'O', "TWO", 200), Gap::Hiss}});
  std::vector<std::uint8_t> wide;
  for (const std::uint8_t v : side.Recording.Samples) {
    const auto s = static_cast<std::int16_t>((v - 128) * 256);
    for (int channel = 0; channel < 2; ++channel) {
      wide.push_back(static_cast<std::uint8_t>(s & 0xFF));
      wide.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
  }
  TempDir dir;
  dir.Write("s16.wav", tapegen::WavFile(wide, {.Channels = 2, .Rate = 44100, .BitsPerSample = 16}));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--split", "s16.wav"});
  EXPECT_NE(run.Stdout.find("Split: 2 programs, converted to unsigned 8-bit, mono, 44,100 Hz first"),
            std::string::npos)
      << run.Stdout;
  EXPECT_EQ(CassdecImage(dir.Read("s16.01.ONE.wav")), CassdecImage(tapegen::WavFile(side.Own[0].Samples)));
  EXPECT_EQ(CassdecImage(dir.Read("s16.02.TWO.wav")), CassdecImage(tapegen::WavFile(side.Own[1].Samples)));
}
#endif

}  // namespace
}  // namespace cassdec::test
