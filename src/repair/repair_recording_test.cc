#include "repair/repair_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "repair/test_audio.h"
#include "tapegen/habits.h"
#include "tapegen/wav.h"

namespace cassdec::repair {
namespace {

// The repair as cassinfo --repair makes it: the recording analysed as it
// is, then repaired with that analysis.
RepairResult RepairOf(const std::vector<std::uint8_t>& wav) {
  const info::Analysis input = info::Analyse(BorrowedSamples(wav), "t.wav");
  return RepairRecording(wav, input);
}

std::vector<std::uint8_t> Body(const RepairResult& r) {
  return r.Written ? test::Converts(r.Wav) : std::vector<std::uint8_t>{};
}

TEST(RepairRecording, TrimsHumAfterATypeBTapeWhereItsTrailingFindingSays) {
  // A type B tape, then a second of 50 Hz mains hum at 0.05 of full scale:
  // the reader takes the hum's long cycles for another block's leader and
  // fails, "Data start byte not found". The trailing finding's trim mends it.
  const tapegen::Tape tape = test::BlockTape();
  std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(tape, {}).Samples;
  for (int i = 0; i < 44100; ++i) {
    samples.push_back(
        static_cast<std::uint8_t>(128 + std::lround(0.05 * 128 * std::sin(2 * M_PI * 50 * i / 44100.0))));
  }
  const std::vector<std::uint8_t> wav = tapegen::WavFile(samples);
  const info::Analysis input = info::Analyse(BorrowedSamples(wav), "t.wav");
  ASSERT_NE(input.ExitStatus, 0) << "the hum must make decoding fail";
  bool trailing = false;
  for (const info::Finding& f : input.Findings) trailing |= f.Code == "trailing";
  ASSERT_TRUE(trailing);
  const RepairResult r = RepairRecording(wav, input);
  EXPECT_EQ(r.Error, "");
  ASSERT_TRUE(r.Written);
  EXPECT_EQ(info::VerdictOf(r.Repaired), info::Verdict::Converts);
  EXPECT_EQ(Body(r), tapegen::ExpectedImage(tape));
}

// The habits, as cassgen prints them, of a DATA tape whose leaders rise
// from three quarters of the level and begin with weak cycles.
constexpr const char* RisingLeaders =
    "leader-bits 105\nleader-vary 16\nweak-cycles 37\nweak-level 0.186294\ngap-bytes 1\n"
    "end zeros\nend-length 47\nform half-sine\njitter 0.413808\nlevel rise\namplitude 101.21\n"
    "rise-from 0.76073\nrise-cycles 306\nnoise 1.12734\nseed 6\n";

tapegen::HabitTape RenderWith(const char* settings, const tapegen::Tape& tape) {
  tapegen::Habits habits;
  std::istringstream lines(settings);
  std::string name, value;
  while (lines >> name >> value) EXPECT_TRUE(tapegen::SetHabit(habits, name, value)) << name;
  return tapegen::RenderHabitTape(tape, habits);
}

TEST(RepairRecording, RepairsAQuiet8BitRecordingWhateverItsLevel) {
  // The recording played back at a twentieth of its level or so and saved
  // as 8 bits (sox's vol), where its cycles barely leave the dead zone.
  const std::vector<std::uint8_t> body = tapegen::PseudoRandomBytes(1065);
  const tapegen::Tape tape{.Header = {body.begin(), body.begin() + 256},
                           .Body = {body.begin() + 256, body.end()},
                           .BodyLayout = tapegen::Layout::Data};
  const tapegen::HabitTape clean = RenderWith(RisingLeaders, tape);
  for (const double level : {0.04, 0.05, 0.06, 0.08}) {
    SCOPED_TRACE(testing::Message() << "vol " << level);
    std::vector<std::uint8_t> quiet = clean.Recording.Samples;
    for (std::uint8_t& s : quiet) s = static_cast<std::uint8_t>(128 + std::lround((s - 128) * level));
    const std::vector<std::uint8_t> wav = tapegen::WavFile(quiet);
    const RepairResult r = RepairOf(wav);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(Body(r), clean.Image);
  }
}

}  // namespace
}  // namespace cassdec::repair
