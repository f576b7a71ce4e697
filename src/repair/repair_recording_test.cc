#include "repair/repair_recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "repair/test_audio.h"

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

}  // namespace
}  // namespace cassdec::repair
