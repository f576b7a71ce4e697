// cassinfo --repair run as a user runs it: the repaired copy beside the
// recording, what is said about it, and what is never written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "child.h"
#include "repair/test_audio.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Built on the first call and shared by the tests after it, so it must stay const. FastStereo's
// repaired copy is held against this tape's image, so the two must carry the same blocks.
const tapegen::Tape& FastTape() {
  static const tapegen::Tape tape = repair::test::BlockTape();
  return tape;
}

TEST(CassinfoRepair, WritesACopyThatCassdecConvertsToTheRightImageAndSaysWhatItDid) {
  TempDir dir;
  dir.Write("side a.wav", repair::test::FastStereo());
  const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "side a.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  // The complaint is about the recording as it was given. It stays on standard error although the
  // repair succeeds, and the exit status of 0 follows the repair.
  EXPECT_EQ(run.Stderr, "cassinfo: side a.wav: Invalid WAV format: should be 44100 Hz, 8-bit, mono\n");
  // The newline in front of each searched text ties it to the start of a line, so the same words
  // further along a line do not count.
  EXPECT_NE(run.Stdout.find("\nRepair: wrote side a.repaired.wav\n"), std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("\n  verdict         converts: an image of 1024 bytes\n"), std::string::npos);
  EXPECT_NE(run.Stdout.find("\n  step            channel 1\n"), std::string::npos);
  // The space in the name makes the shell quoting show: without the quotes the pasted command
  // would name two files.
  EXPECT_NE(run.Stdout.find("\n  sox             sox -D --no-glob './side a.wav' "), std::string::npos);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"side a.repaired.wav", "side a.wav"}));
  EXPECT_EQ(fs::status(dir.Root / "side a.repaired.wav").permissions() & fs::perms::others_write,
            fs::perms::none);

  // The report's word is not enough: cassdec itself must convert the copy, and the image it leaves
  // beside it must equal the tape's byte for byte.
  const ChildResult convert = RunCassdec(dir.Root.string(), {"side a.repaired.wav"});
  EXPECT_EQ(convert.ExitStatus, 0) << convert.Stdout;
  EXPECT_EQ(dir.Read("side a.repaired.bin"), tapegen::ExpectedImage(FastTape()));
}

TEST(CassinfoRepair, JsonGainsARepairObject) {
  TempDir dir;
  dir.Write("t.wav", repair::test::FastStereo());
  const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "--json", "t.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  const json o = json::parse(run.Stdout);
  // The outer object describes the recording and `repair` the copy, so one run holds two verdicts,
  // "fails" here and "converts" below.
  EXPECT_EQ(o["verdict"], "fails") << "the recording itself is refused";
  const json& r = o["repair"];
  EXPECT_EQ(r["file"], "t.repaired.wav");
  EXPECT_EQ(r["written"], true);
  EXPECT_EQ(r["verdict"], "converts");
  EXPECT_EQ(r["result"]["exit_status"], 0);
  EXPECT_EQ(r["result"]["image_bytes"], 1024);
  ASSERT_TRUE(r["steps"].is_array());
  // Indexing by number throws on a json value that is not an array, so the test stops here with a
  // readable failure instead.
  EXPECT_EQ(r["steps"][0], "channel 1");
  // The command's words, each as sox takes it: no shell quoting.
  ASSERT_TRUE(r["sox"].is_array());
  EXPECT_EQ(r["sox"][0], "sox");
  EXPECT_EQ(r["sox"][3], "./t.wav");
  // sox applies --no-glob to the next file name alone, so it stands once before the input and
  // again before the output. These checks go by position: a word added to the command moves the
  // indices after it.
  EXPECT_EQ(r["sox"][12], "--no-glob");
  EXPECT_EQ(r["sox"][13], "./t.repaired.wav");
  EXPECT_EQ(r["error"], nullptr);
}

TEST(CassinfoRepair, TheCopysReportIsOfTheBytesWrittenWhateverItsNameLeadsToAfter) {
  // The moment the copy is renamed into place, another user who owns the
  // directory renames a recording of their own over it.
  const tapegen::Tape planted{.Header = tapegen::HeaderBlock('B', "EVIL"),
                              .Body = tapegen::PseudoRandomBytes(256)};
  // The flag hides the alias `json` inside the loop, which is why the parser is called by its full
  // name below.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    TempDir dir;
    dir.Write("t.wav", repair::test::FastStereo());
    dir.Write("evil.wav", tapegen::TapeWav(planted));
    // The fault needs both paths: the planted recording to move and the copy's name to move it
    // onto. They are absolute, so they do not depend on the directory cassinfo runs in.
    std::vector<std::string> environment = FaultInjection("swap-after-rename");
    environment.push_back("CASSDEC_FAULT_FROM=" + dir.Path("evil.wav"));
    environment.push_back("CASSDEC_FAULT_TO=" + dir.Path("t.repaired.wav"));
    std::vector<std::string> args{"--repair", "t.wav"};
    if (json) args.insert(args.begin(), "--json");
    const ChildResult run = RunCassinfo(dir.Root.string(), args, {.Environment = environment});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    // evil.wav missing from the list shows that the swap took place. Without this check and the
    // next, a fault that never fired would let the report's checks pass while proving nothing.
    ASSERT_EQ(dir.List(), (std::vector<std::string>{"t.repaired.wav", "t.wav"})) << "the copy was swapped";
    ASSERT_EQ(dir.Read("t.repaired.wav"), tapegen::TapeWav(planted));
    // The report is the one on the copy written: the tape's, not the
    // planted recording's.
    if (json) {
      // The two tapes can be told apart by size as well as by name: the copy's image has 1024
      // bytes, while the planted tape's body has 256.
      const nlohmann::json r = nlohmann::json::parse(run.Stdout)["repair"];
      EXPECT_EQ(r["verdict"], "converts");
      EXPECT_EQ(r["result"]["image_bytes"], 1024);
      // The name is padded with spaces to ten characters: the six of REPAIR and four more.
      EXPECT_EQ(r["result"]["stdout"][3], "Program name:   REPAIR    ");
    } else {
      // Cuts off the report on the recording, so that the lines searched for belong to the copy.
      // If the heading is missing, find gives npos and substr throws, which fails the test too.
      const std::string repair = run.Stdout.substr(run.Stdout.find("\nRepair: wrote t.repaired.wav\n"));
      EXPECT_NE(repair.find("\n  verdict         converts: an image of 1024 bytes\n"), std::string::npos)
          << repair;
      EXPECT_NE(repair.find("Program name:   REPAIR    \n"), std::string::npos) << repair;
      EXPECT_EQ(repair.find("EVIL"), std::string::npos) << repair;
    }
  }
}

// cassinfo --repair on the recording `file` of the encoding `name`: the
// repair refuses it by that name, the report on the recording stays
// cassdec's refusal and the format finding.
void ExpectRefusedByName(const TempDir& dir, const std::string& file, const std::string& name) {
  const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "--json", file});
  EXPECT_EQ(run.ExitStatus, 1);
  const std::string error = "not readable as a recording: " + name + " is not read: convert it to PCM first";
  // Two lines in this order: cassdec's refusal of the format, then the repair's own error. The
  // whole stream is compared, so a further line fails the test.
  EXPECT_EQ(run.Stderr, "cassinfo: " + file +
                            ": Invalid WAV format: should be 44100 Hz, 8-bit, mono\ncassinfo: " + file +
                            ": " + error + "\n");
  const json o = json::parse(run.Stdout);
  EXPECT_EQ(o["repair"]["error"], error);
  EXPECT_EQ(o["repair"]["written"], false);
  EXPECT_EQ(o["result"]["stdout"], json::array({"Invalid WAV format: should be 44100 Hz, 8-bit, mono"}));
  ASSERT_EQ(o["findings"].size(), 1u);
  EXPECT_EQ(o["findings"][0]["code"], "format");
}

TEST(CassinfoRepair, ReadsNoEncodingButPcmAndFloatAndSaysWhich) {
  std::error_code error;
  if (!fs::exists("/usr/bin/sox", error)) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  // This file is only sox's source for the encodings below; cassinfo is not run on it.
  dir.Write("pcm.wav",
            repair::test::PcmWav(repair::test::Floats(tapegen::RenderSampledTape(FastTape(), {}).Samples),
                                 {.Samples = repair::test::Encoding::Int16, .Rate = 8000}));
  // Each pair holds the word sox's -e option takes, which also names the file, and the name the
  // repair's error must use.
  const std::pair<const char*, const char*> encodings[] = {{"ima-adpcm", "IMA ADPCM"},
                                                           {"ms-adpcm", "MS ADPCM"},
                                                           {"mu-law", "mu-law"},
                                                           {"a-law", "A-law"},
                                                           {"gsm-full-rate", "GSM 6.10"}};
  // Starts at one for pcm.wav.
  std::size_t files = 1;
  for (const auto& [encoding, name] : encodings) {
    SCOPED_TRACE(encoding);
    const std::string file = std::string(encoding) + ".wav";
    const ChildResult sox = RunProgram("/usr/bin/sox", dir.Root.string(), {"pcm.wav", "-e", encoding, file});
    // An encoding this sox cannot write is reported and passed over, so the test can succeed with
    // fewer than five tried.
    if (sox.ExitStatus != 0) {
      std::cout << "sox cannot write " << encoding << ", not tried: " << sox.Stderr;
      continue;
    }
    ++files;
    ExpectRefusedByName(dir, file, name);
  }
  // With all five encodings written that is six files; a seventh would be something a refused
  // repair left behind.
  EXPECT_EQ(dir.List().size(), files) << "nothing but the recordings";
}

TEST(CassinfoRepair, WhenNothingHelpsWritesNothingSaysSoAndFails) {
  TempDir dir;
  tapegen::Signal signal = tapegen::RenderSampledTape(FastTape(), {});
  tapegen::Dropout(signal, 80000, 30000);  // the second block lost
  dir.Write("cut.wav", tapegen::WavFile(signal.Samples));
  const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "cut.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stdout.find("\nRepair: nothing written to cut.repaired.wav: no repair found"),
            std::string::npos)
      << run.Stdout;
  EXPECT_NE(run.Stderr.find("cassinfo: cut.wav: no repair found"), std::string::npos) << run.Stderr;
  // The list is compared whole, so a partly written or temporary file left in the directory would
  // show as well.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"cut.wav"});
  // Runs in the same directory, which the first run must have left as it was. With no copy there
  // is nothing to report on, so `result` is null rather than an object telling of a failure.
  const ChildResult json = RunCassinfo(dir.Root.string(), {"--repair", "--json", "cut.wav"});
  const nlohmann::json r = nlohmann::json::parse(json.Stdout)["repair"];
  EXPECT_EQ(r["written"], false);
  EXPECT_EQ(r["verdict"], "fails");
  EXPECT_EQ(r["result"], nullptr);
}

// The recording is read where it lies as each rendering is made: a read
// that fails part of the way through is the repair's answer, not a copy of
// the part read.
TEST(CassinfoRepair, ARecordingThatCannotBeReadAsItIsRepairedIsAnErrorAndNothingIsWritten) {
  TempDir dir;
  const std::vector<std::uint8_t> recording = repair::test::FastStereo();
  dir.Write("t.wav", recording);
  // For this fault CASSDEC_FAULT_FROM is a byte offset in the recording, not a path as in the swap
  // test.
  const auto environment = [&](std::size_t from) {
    std::vector<std::string> e = FaultInjection("pread-eio");
    e.push_back("CASSDEC_FAULT_FROM=" + std::to_string(from));
    return e;
  };
  // Half the size lets the header and the first samples be read, so the failure comes while the
  // recording is being worked on and not when it is opened.
  const ChildResult failing = RunCassinfo(dir.Root.string(), {"--repair", "t.wav"},
                                          {.Environment = environment(recording.size() / 2)});
  EXPECT_EQ(failing.ExitStatus, 1);
  EXPECT_NE(failing.Stdout.find("\nRepair: nothing written to t.repaired.wav: I/O error 5\n"),
            std::string::npos)
      << failing.Stdout;
  EXPECT_NE(failing.Stderr.find("cassinfo: t.wav: I/O error 5\n"), std::string::npos) << failing.Stderr;
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
  // Reads that do not reach the failing bytes repair it as ever.
  const ChildResult whole =
      RunCassinfo(dir.Root.string(), {"--repair", "t.wav"}, {.Environment = environment(recording.size())});
  // The fault is still armed, but its offset is the file's size and no byte lies there. Success
  // here shows that the failure above came from the offset, not from the fault merely being
  // switched on.
  EXPECT_EQ(whole.ExitStatus, 0) << whole.Stdout << whole.Stderr;
  EXPECT_NE(whole.Stdout.find("\nRepair: wrote t.repaired.wav\n"), std::string::npos) << whole.Stdout;
}

TEST(CassinfoRepair, ARecordingThatConvertsAsItIsIsNeverMadeWorse) {
  // Every third one counts 25 samples, near the threshold but nearer its
  // own peak: the image is right and the verdict converts, though too many
  // cycles read marginally for any chain to be vouched for as a repair.
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(FastTape());
  tapegen::Signal signal;
  int ones = 0;
  for (const std::uint8_t bit : bits) {
    // The count moves only on one bits, since && stops at a zero. For the bits 1, 0, 1, 1 it
    // reaches 3 at the last, which gets the marginal cycle.
    if (bit == 1 && ++ones % 3 == 0) {
      signal.Cycle({13, 13});
    } else {
      signal.Bit(bit);
    }
  }
  TempDir dir;
  dir.Write("marginal.wav", tapegen::WavFile(signal.Mid(4).Samples));
  // Settles the premise first: if the recording did not convert by itself, the rest would test an
  // ordinary repair.
  const ChildResult before = RunCassinfo(dir.Root.string(), {"marginal.wav"});
  ASSERT_EQ(before.ExitStatus, 0) << before.Stdout;
  const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "marginal.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  EXPECT_NE(run.Stdout.find("\nRepair: wrote marginal.repaired.wav\n"), std::string::npos) << run.Stdout;
  // The copy is the recording byte for byte, so a repair with nothing better to offer changes
  // nothing.
  EXPECT_EQ(dir.Read("marginal.repaired.wav"), dir.Read("marginal.wav"));
}

TEST(CassinfoRepair, NeverWritesOverTheInputNorWhereItCannot) {
  TempDir dir;
  dir.Write("t.wav", repair::test::FastStereo());
  // The repaired copy's name leads to the recording itself.
  fs::create_hard_link(dir.Root / "t.wav", dir.Root / "t.repaired.wav");
  // The two names differ but are one file, so comparing paths would miss it, and writing the copy
  // would destroy the recording.
  ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "t.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stderr.find("Output file t.repaired.wav is the input file"), std::string::npos) << run.Stderr;
  EXPECT_EQ(dir.Read("t.wav"), repair::test::FastStereo());

  // The copy's name is a directory.
  fs::remove(dir.Root / "t.repaired.wav");
  // The link has to go first, as a directory cannot be made under a name in use. Removing it
  // leaves t.wav in place, since that is the file's other name.
  dir.MakeDirectory("t.repaired.wav");
  run = RunCassinfo(dir.Root.string(), {"--repair", "t.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(run.Stderr.find("Unable to open t.repaired.wav for writing"), std::string::npos) << run.Stderr;
  // The directory still stands under the copy's name, and nothing was left beside it.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.repaired.wav", "t.wav"}));
  EXPECT_EQ(dir.Read("t.wav"), repair::test::FastStereo());
}

}  // namespace
}  // namespace cassdec::test
