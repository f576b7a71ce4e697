#include "repair/repair_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "repair/test_audio.h"
#include "signal/wav_header.h"
#include "tapegen/habits.h"
#include "tapegen/wav.h"

namespace cassdec::repair {
namespace {

using test::Encoding;
using test::PcmWav;

RepairResult RepairOf(const std::vector<std::uint8_t>& wav) {
  return RepairRecording(wav, AnalyseWav(wav, "t.wav"));
}

// A tone of `level` on the first channel and, where there are two, its
// opposite on the second: their mix is silence.
std::vector<float> Tone(double level, int channels, int frames) {
  std::vector<float> interleaved;
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(level * std::sin(i * 0.05));
    interleaved.push_back(v);
    if (channels == 2) interleaved.push_back(-v);
  }
  return interleaved;
}

TEST(RepairRecording, ARecordingWithoutRepairIsCalledSilentWhereItIs) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Wav;
    std::string Error;
  };
  const std::string none = "no repair found: ";
  const std::vector<Case> cases = {
      {"zeros", PcmWav(std::vector<float>(96000, 0), {.Samples = Encoding::Int16, .Rate = 48000}),
       none + "the recording is silent: every sample is 0"},
      {"hiss at -72 dBFS", PcmWav(Tone(std::pow(10, -72.0 / 20), 1, 96000), {.Samples = Encoding::Int24}),
       none + "the recording is silent: its loudest sample lies at -72 dBFS"},
      {"stereo in opposite phase", PcmWav(Tone(0.5, 2, 96000), {.Samples = Encoding::Int16, .Channels = 2}),
       none + "the best candidate does not convert"},
      {"a tone", PcmWav(Tone(0.5, 1, 96000), {.Samples = Encoding::Int16}),
       none + "the best candidate does not convert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const RepairResult r = RepairOf(c.Wav);
    EXPECT_FALSE(r.Written);
    EXPECT_EQ(r.Error, c.Error);
  }
}

TEST(RepairRecording, TheStepsNameTheResamplingAndTheEncodingToo) {
  const tapegen::Tape tape = test::BlockTape();
  const auto at = [&](int rate) {
    return test::Floats(tapegen::RenderSampledTape(tape, {.Speed = 44100.0 / rate}).Samples);
  };
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Wav;
    std::vector<std::string> Conversion;  // the last steps
  };
  const std::vector<Case> cases = {
      {"96 kHz, 24 bits",
       PcmWav(at(96000), {.Samples = Encoding::Int24, .Rate = 96000}),
       {"resampled from 96000 Hz to 44100 Hz", "WAV, 24-bit PCM written as WAV, 8-bit unsigned PCM"}},
      {"44.1 kHz, 16 bits",
       PcmWav(at(44100), {.Samples = Encoding::Int16}),
       {"WAV, 16-bit PCM written as WAV, 8-bit unsigned PCM"}},
      {"48 kHz, 8 bits",
       PcmWav(at(48000), {.Samples = Encoding::Unsigned8, .Rate = 48000}),
       {"resampled from 48000 Hz to 44100 Hz"}},
      {"as cassdec reads it", PcmWav(at(44100), {.Samples = Encoding::Unsigned8}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const RepairResult r = RepairOf(c.Wav);
    ASSERT_TRUE(r.Written) << r.Error;
    ASSERT_GE(r.Steps.size(), c.Conversion.size());
    EXPECT_EQ(std::vector<std::string>(r.Steps.end() - static_cast<std::ptrdiff_t>(c.Conversion.size()),
                                       r.Steps.end()),
              c.Conversion);
    // Each listed once, and none where the recording needs no conversion.
    const auto conversions = std::count_if(r.Steps.begin(), r.Steps.end(), [](const std::string& step) {
      return step.starts_with("resampled ") || step.find(" written as ") != std::string::npos;
    });
    EXPECT_EQ(static_cast<std::size_t>(conversions), c.Conversion.size());
  }
}

std::vector<std::uint8_t> Body(const RepairResult& r) {
  return r.Written ? test::Converts(r.Wav) : std::vector<std::uint8_t>{};
}

// A second of 50 Hz mains hum at 0.05 of full scale after a recording.
std::vector<std::uint8_t> WithHum(std::vector<std::uint8_t> samples) {
  for (int i = 0; i < 44100; ++i) {
    samples.push_back(
        static_cast<std::uint8_t>(128 + std::lround(0.05 * 128 * std::sin(2 * M_PI * 50 * i / 44100.0))));
  }
  return samples;
}

// BlockTape with the samples of 16 bits from the middle of block 2 left
// out, as where the tape was spliced: the leader of block 3 begins early.
std::vector<std::uint8_t> SixteenBitsLost() {
  std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(test::BlockTape(), {}).Samples;
  const Decoded d = DecodeWav(tapegen::WavFile(samples));
  const std::int32_t first = d.Trace.Sections.at(1).Bit + 8 * 128;
  const auto bit = static_cast<std::size_t>(first);
  const std::int32_t from = d.Trace.Cycles.Start.at(bit) - WavHeaderSize,
                     to = d.Trace.Cycles.Start.at(bit + 16) - WavHeaderSize;
  samples.erase(samples.begin() + from, samples.begin() + to);
  return samples;
}

TEST(RepairRecording, TrimsHumAfterATypeBTapeWhereItsTrailingFindingSays) {
  // A type B tape, then hum: the reader takes the hum's long cycles for
  // another block's leader and fails, "Data start byte not found". The
  // trailing finding's trim mends it. Where the tape itself is in doubt
  // (bits lost inside a block, which the spacing of the leaders shows),
  // the copy is written all the same and called suspect, with the
  // recording's own finding: the repair took away what it could.
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Tape;
    info::Verdict Copy;
  };
  const Case cases[] = {
      {"the tape whole", tapegen::RenderSampledTape(test::BlockTape(), {}).Samples, info::Verdict::Converts},
      {"16 bits lost inside block 2", SixteenBitsLost(), info::Verdict::Suspect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> wav = tapegen::WavFile(WithHum(c.Tape));
    const info::Analysis input = info::Analyse(BorrowedSamples(wav), "t.wav");
    ASSERT_NE(input.ExitStatus, 0) << "the hum must make decoding fail";
    bool trailing = false;
    for (const info::Finding& f : input.Findings) trailing |= f.Code == "trailing";
    ASSERT_TRUE(trailing);
    const RepairResult r = RepairRecording(wav, input);
    EXPECT_EQ(r.Error, "");
    ASSERT_TRUE(r.Written);
    EXPECT_EQ(info::VerdictOf(r.Repaired), c.Copy);
    const std::vector<std::uint8_t> tapeWav = tapegen::WavFile(c.Tape);
    EXPECT_EQ(Body(r), test::Converts(tapeWav));
    EXPECT_EQ(info::VerdictOf(AnalyseWav(tapeWav, "t.wav")), c.Copy);
  }
}

// The type B tape of a header and three blocks, with `n` of its ones
// inside the data drawn 27 samples long: each counts 26, near the
// threshold, and still reads as a 1.
std::vector<std::uint8_t> NearOnes(std::size_t n) {
  const tapegen::Tape tape = test::BlockTape();
  std::vector<test::Redrawn> redrawn;
  for (const std::size_t bit : test::BitsInData(tape, 1, n)) redrawn.push_back({bit, {13, 14}});
  return tapegen::WavFile(test::RedrawnSamples(tape, redrawn));
}

// The verdict lets a near cycle pass; the repair's judge allows one for
// each block read, the header's included: four on this tape, not five.
TEST(JudgeByVerdict, AllowsOneDoubtfulCycleForEachBlockReadAndNoMore) {
  const std::vector<std::uint8_t> image = tapegen::ExpectedImage(test::BlockTape());
  const Judge judge = JudgeByVerdict("t.wav");
  Rank allowed;
  for (const std::size_t n : {0, 1, 3, 4, 5, 6, 9}) {
    SCOPED_TRACE(testing::Message() << n << " near cycles");
    const std::vector<std::uint8_t> wav = NearOnes(n);
    const Judged j = judge(wav, Extent::Whole);
    ASSERT_EQ(j.Score.Doubtful, static_cast<std::int64_t>(n));
    ASSERT_EQ(j.Score.Progress, 768);
    EXPECT_EQ(info::VerdictOf(*j.Analysis), info::Verdict::Converts);
    EXPECT_EQ(test::Converts(wav), image);
    EXPECT_EQ(j.Score.Verdict, n <= 4 ? Outcome::Converts : Outcome::Suspect);
    if (n == 4) allowed = j.Score;
    if (n == 5) {
      EXPECT_TRUE(Better(allowed, j.Score));
    }
  }
}

// A tape of a header and three blocks with `zeros` of its zeros drawn 24
// samples long and `ones` of its ones 27: they count 23 and 26, near the
// threshold on either side, so that no speed clears both.
std::vector<std::uint8_t> NearSamples(std::size_t zeros, std::size_t ones,
                                      tapegen::CycleShape zero = {12, 12}) {
  const tapegen::Tape tape = test::BlockTape();
  std::vector<test::Redrawn> redrawn;
  for (const std::size_t bit : test::BitsInData(tape, 0, zeros)) redrawn.push_back({bit, zero});
  for (const std::size_t bit : test::BitsInData(tape, 1, ones)) redrawn.push_back({bit, {13, 14}});
  return test::RedrawnSamples(tape, redrawn);
}

// A marginal recording, whose cycles lie near the threshold or whose level
// barely reads, is given a copy that converts, with no more than one
// doubtful cycle for each block read, or its plain conversion where it
// converts as it is, or no copy: never a chained copy that does not
// convert. The table holds each of the three.
TEST(RepairRecording, AMarginalRecordingGetsAConvertingCopyItsPlainOneOrNone) {
  const tapegen::Tape tape = test::BlockTape();
  const auto withNoise = [](std::vector<std::uint8_t> samples) {
    const std::vector<std::uint8_t> noise = test::NoiseSamples(30000, 5);
    samples.insert(samples.end(), noise.begin(), noise.end());
    return samples;
  };
  const std::vector<std::uint8_t> quiet =
      tapegen::RenderSampledTape(tape, {.Amplitude = 6, .Speed = 1.15}).Samples;
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Wav;
  };
  const Case cases[] = {
      {"four near cycles", tapegen::WavFile(NearSamples(2, 2))},
      {"five near cycles", tapegen::WavFile(NearSamples(3, 2))},
      {"twelve near cycles", tapegen::WavFile(NearSamples(6, 6))},
      {"five near ones", tapegen::WavFile(NearSamples(0, 5))},
      {"nine near ones", tapegen::WavFile(NearSamples(0, 9))},
      {"nine near ones, then noise", tapegen::WavFile(withNoise(NearSamples(0, 9)))},
      {"five near ones among zeros of 22", tapegen::WavFile(NearSamples(200, 5, {11, 12}))},
      {"five near ones among zeros of 22, then noise",
       tapegen::WavFile(withNoise(NearSamples(200, 5, {11, 12})))},
      {"five near cycles, then noise", tapegen::WavFile(withNoise(NearSamples(3, 2)))},
      {"twelve near cycles, then noise", tapegen::WavFile(withNoise(NearSamples(6, 6)))},
      {"quiet, from a fast deck", tapegen::WavFile(quiet)},
      {"quiet, from a fast deck, then noise", tapegen::WavFile(withNoise(quiet))},
  };
  int chained = 0, plain = 0, none = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const info::Analysis input = AnalyseWav(c.Wav, "t.wav");
    const RepairResult r = RepairRecording(c.Wav, input);
    if (!r.Written) {
      ++none;
      EXPECT_NE(r.Error, "");
      continue;
    }
    if (r.Steps.empty()) {
      ++plain;
      EXPECT_EQ(info::VerdictOf(input), info::Verdict::Converts);
      EXPECT_EQ(r.Wav, c.Wav);
      continue;
    }
    ++chained;
    const Rank copy = JudgeByDecoding(r.Wav, Extent::Whole).Score;
    EXPECT_EQ(info::VerdictOf(r.Repaired), info::Verdict::Converts);
    EXPECT_TRUE(copy.MeetsLength);
    EXPECT_LE(copy.Doubtful * 256, 256 + copy.Progress) << copy.Doubtful << " doubtful cycles";
  }
  EXPECT_GT(chained, 0);
  EXPECT_GT(plain, 0);
  EXPECT_GT(none, 0);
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
