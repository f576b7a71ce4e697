// The sox command that cassinfo's repair prints, run: it must read and write
// the files named, whatever their names hold, and do what the repair did.

#include <gtest/gtest.h>

#include <filesystem>

#include "child.h"
#include "front/commands.h"
#include "repair/chain.h"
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

}  // namespace
}  // namespace cassdec::repair
