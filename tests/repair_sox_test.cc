// The sox command that cassinfo's repair prints, run: it must read and write
// the files named, whatever their names hold, and do what the repair did.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "child.h"
#include "front/commands.h"
#include "repair/chain.h"
#include "repair/repair_recording.h"
#include "repair/sox_command.h"
#include "repair/test_audio.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::repair {
namespace {

bool HaveSox() {
  std::error_code error;
  return std::filesystem::exists("/usr/bin/sox", error);
}

TEST(RepairSoxCommand, DoesWhatTheRepairDoesToFilesWhoseNamesSoxWouldTakeForSomethingElse) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  cassdec::test::TempDir dir;
  const tapegen::Tape tape = test::BlockTape();
  // A 48 kHz 16-bit stereo recording of a deck 20% fast, its tape on the
  // left, at half the level and off-centre, hum on the right.
  const tapegen::Signal fast = tapegen::RenderSampledTape(tape, {.Speed = 1.2 * 44100.0 / 48000});
  std::vector<float> interleaved;
  for (const float v : test::Floats(fast.Samples)) {
    interleaved.push_back(0.5F * v + 0.05F);
    interleaved.push_back(0.3F *
                          static_cast<float>(std::sin(static_cast<double>(interleaved.size()) * 0.003)));
  }
  interleaved.resize(interleaved.size() + 40000);  // and 20,000 frames of silence after the tape
  const std::vector<std::uint8_t> wav =
      test::PcmWav(interleaved, {.Samples = test::Encoding::Int16, .Channels = 2, .Rate = 48000});
  // sox would run "*.wav" as a command, and expand it to both files.
  dir.Write("|*.wav", wav);
  dir.Write("|a.wav", tapegen::WavFile(std::vector<std::uint8_t>(1000, 128)));

  const Chain chain{{StepKind::Channel, 0},    {StepKind::Offset, 0.05},
                    {StepKind::Speed, 0.8333},  // figures as the search chooses them: as printed
                    {StepKind::Highpass, 10},  {StepKind::Lowpass, 5000},
                    {StepKind::Gain, 1.8},     {StepKind::Invert, 1},
                    {StepKind::TrimFrom, 300}, {StepKind::TrimTo, 195000}};  // in the silence
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const Rendered ours = Render(*opened.Audio, chain);
  ASSERT_EQ(ours.Error, "");
  ASSERT_EQ(test::ImageOf(ours.Wav), tapegen::ExpectedImage(tape));

  const std::string command = ShellLine(SoxCommand(chain, 2, "|*.wav", "-n.repaired.wav"));
  const cassdec::test::ChildResult run =
      cassdec::test::RunProgram("/bin/sh", dir.Root.string(), {"-c", command});
  ASSERT_EQ(run.ExitStatus, 0) << command << "\n" << run.Stderr;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"-n.repaired.wav", "|*.wav", "|a.wav"}));
  const std::vector<std::uint8_t> theirs = dir.Read("-n.repaired.wav");
  EXPECT_EQ(test::ImageOf(theirs), tapegen::ExpectedImage(tape));
  ASSERT_EQ(theirs.size(), ours.Wav.size());
  std::size_t apart = 0;
  for (std::size_t i = 44; i < theirs.size(); ++i) apart += std::abs(theirs[i] - ours.Wav[i]) > 1 ? 1 : 0;
  EXPECT_LT(apart * 1000, theirs.size())
      << apart << " of " << theirs.size() << " samples differ by more than 1";
}

// The repair of a recording with noise before and after its tape (which
// it reads through a lowpass, and cuts after the body); the sox command it
// prints, run, makes the copy it wrote.
TEST(RepairSoxCommand, ThePrintedCommandMakesTheCopyOfARecordingWithNoiseAroundTheTape) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  const tapegen::Tape tape = test::BlockTape();
  // The noise, the tape and the noise again, at a rate of `rate`.
  const auto around = [&](int rate) {
    const double at = 44100.0 / rate;
    std::vector<std::uint8_t> samples = test::NoiseSamples(static_cast<std::size_t>(20000 / at), 3);
    const std::vector<std::uint8_t> rendered = tapegen::RenderSampledTape(tape, {.Speed = at}).Samples,
                                    after = test::NoiseSamples(static_cast<std::size_t>(30000 / at), 7);
    samples.insert(samples.end(), rendered.begin(), rendered.end());
    samples.insert(samples.end(), after.begin(), after.end());
    return samples;
  };
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Wav;
  };
  const Case cases[] = {
      {"8 bits at 44.1 kHz", tapegen::WavFile(around(44100))},
      {"16 bits at 48 kHz",
       test::PcmWav(test::Floats(around(48000)), {.Samples = test::Encoding::Int16, .Rate = 48000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    cassdec::test::TempDir dir;
    dir.Write("t.wav", c.Wav);
    const RepairResult r = RepairRecording(c.Wav, AnalyseWav(c.Wav, "t.wav"));
    ASSERT_TRUE(r.Written) << r.Error;
    EXPECT_EQ(test::ImageOf(r.Wav), tapegen::ExpectedImage(tape));
    ASSERT_NE(std::find(r.Sox.begin(), r.Sox.end(), "trim"), r.Sox.end()) << ShellLine(r.Sox);
    const std::string command = ShellLine(r.Sox);
    const cassdec::test::ChildResult run =
        cassdec::test::RunProgram("/bin/sh", dir.Root.string(), {"-c", command});
    ASSERT_EQ(run.ExitStatus, 0) << command << "\n" << run.Stderr;
    const std::vector<std::uint8_t> theirs = dir.Read(r.File);
    EXPECT_EQ(test::ImageOf(theirs), test::ImageOf(r.Wav)) << command;
    // sox pads a data chunk of an odd length with a byte after it, as RIFF
    // asks; the copy has none, since cassdec would read it as a sample.
    const std::size_t samples = r.Wav.size() - 44;
    ASSERT_EQ(theirs.size(), 44 + samples + samples % 2) << command;
    EXPECT_EQ(theirs[40] | theirs[41] << 8 | theirs[42] << 16 | theirs[43] << 24, static_cast<int>(samples));
    std::size_t apart = 0;
    for (std::size_t i = 44; i < r.Wav.size(); ++i) apart += std::abs(theirs[i] - r.Wav[i]) > 1 ? 1 : 0;
    EXPECT_LT(apart * 1000, theirs.size())
        << apart << " of " << theirs.size() << " samples differ by more than 1: " << command;
  }
}

}  // namespace
}  // namespace cassdec::repair
