#include "repair/audio_input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "repair/chain.h"
#include "repair/test_audio.h"

namespace cassdec::repair {
namespace {

using test::Encoding;
using test::ExpectSignal;
using test::PcmLayout;
using test::TwoChannels;

TEST(AudioInput, ReadsEachChannelAndTheMixOfEveryWavEncoding) {
  const std::vector<float> interleaved = TwoChannels(3000);
  struct Case {
    PcmLayout Layout;
    const char* Description;
    double Tolerance;  // half a step of the encoding
  } cases[] = {
      {{.Samples = Encoding::Unsigned8, .Channels = 2}, "WAV, 8-bit unsigned PCM", 0.5 / 128},
      {{.Samples = Encoding::Int16, .Channels = 2, .Rate = 48000}, "WAV, 16-bit PCM", 0.5 / 32768},
      {{.Samples = Encoding::Int24, .Channels = 2, .Rate = 96000}, "WAV, 24-bit PCM", 1e-6},
      {{.Samples = Encoding::Int32, .Channels = 2, .Rate = 22050}, "WAV, 32-bit PCM", 1e-6},
      {{.Samples = Encoding::Float32, .Channels = 2}, "WAV, 32-bit float", 0},
      {{.Samples = Encoding::Int16, .Channels = 2, .Extensible = true},
       "WAV (extensible), 16-bit PCM",
       0.5 / 32768},
      {{.Samples = Encoding::Float32, .Channels = 2, .Extensible = true},
       "WAV (extensible), 32-bit float",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Description);
    const std::vector<std::uint8_t> wav = test::PcmWav(interleaved, c.Layout);
    OpenedAudio opened = OpenAudio(wav);
    ASSERT_NE(opened.Audio, nullptr) << opened.Error;
    AudioInput& audio = *opened.Audio;
    EXPECT_EQ(FormatOf(audio).Rate, c.Layout.Rate);
    EXPECT_EQ(FormatOf(audio).Channels, 2);
    EXPECT_EQ(FormatOf(audio).Frames, 3000);
    EXPECT_EQ(FormatOf(audio).Description, c.Description);
    for (const int channel : {0, 1, MixOfChannels}) {
      ExpectSignal(ReadSignal(audio, channel, 100000), interleaved, channel, c.Tolerance);
    }
    EXPECT_EQ(ReadSignal(audio, 0, 1000).size(), 1000U);
    EXPECT_TRUE(ReadSignal(audio, 2, 1000).empty()) << "there is no third channel";
  }
}

// Both readers hold a recording to the same rates, channels and length, and
// refuse one outside them in the same words, before reading a sample.
TEST(AudioInput, RatesChannelsAndLengthsOutsideTheBoundsAreRefusedInTheSameWords) {
  const std::string rates = ": the repair reads rates from 1000 to 384000 Hz";
  struct Case {
    PcmLayout Layout;
    std::int64_t Seconds;
    std::string Error;  // empty: read
  } cases[] = {
      {{.Rate = 2147483647}, 0, "it announces 2147483647 Hz" + rates},
      {{.Rate = 384001}, 0, "it announces 384001 Hz" + rates},
      {{.Rate = 999}, 0, "it announces 999 Hz" + rates},
      {{.Rate = 1000}, 0, ""},
      {{.Rate = 384000}, 0, ""},
      {{.Channels = 33}, 0, "it announces 33 channels: the repair reads 1 to 32"},
      {{.Channels = 32}, 0, ""},
      {{.Samples = Encoding::Unsigned8, .Rate = 1000}, MostSeconds, ""},
      {{.Samples = Encoding::Unsigned8, .Rate = 1000},
       MostSeconds + 1,
       "it lasts 7201 s: the repair reads recordings of up to 2 hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Layout.Rate) + " Hz, " + std::to_string(c.Layout.Channels) + " channels");
    const std::int64_t frames = std::max<std::int64_t>(c.Seconds * c.Layout.Rate, 100);
    const std::vector<float> silence(static_cast<std::size_t>(frames * c.Layout.Channels));
    const OpenedAudio opened = OpenAudio(test::PcmWav(silence, c.Layout));
    EXPECT_EQ(opened.Error, c.Error);
    EXPECT_EQ(opened.Audio == nullptr, !c.Error.empty());
  }
}

TEST(AudioInput, SamplesThatAreNoNumbersReadAsSilence) {
  const std::vector<float> samples{0.5F, NAN, INFINITY, -INFINITY, -0.25F};
  const std::vector<std::uint8_t> wav = test::PcmWav(samples, {.Samples = Encoding::Float32});
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  EXPECT_EQ(ReadSignal(*opened.Audio, 0, 10), (std::vector<float>{0.5F, 0, 0, 0, -0.25F}));
}

TEST(AudioInput, RefusesWhatIsNoWavOrFlacAndDamagedHeaders) {
  const std::vector<std::uint8_t> wav = test::PcmWav(TwoChannels(100), {.Channels = 2});
  const auto overwritten = [&](std::size_t at, std::string_view tag) {
    std::vector<std::uint8_t> bytes = wav;
    std::copy(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const std::vector<std::uint8_t> aiff = overwritten(0, "FORM"), noFormat = overwritten(12, "junk");
  std::vector<std::uint8_t> noChannels = wav;
  noChannels[22] = noChannels[23] = 0;
  const std::vector<std::vector<std::uint8_t>> refused{
      {},       {'R', 'I', 'F', 'F'}, aiff,
      noFormat, noChannels,           std::vector<std::uint8_t>(wav.begin(), wav.begin() + 30)};
  for (const auto& bytes : refused) {
    const OpenedAudio opened = OpenAudio(bytes);
    EXPECT_EQ(opened.Audio, nullptr) << bytes.size() << " bytes";
    EXPECT_FALSE(opened.Error.empty());
  }
}

TEST(AudioInput, DataCutShortReadsAsFarAsItGoes) {
  const std::vector<float> interleaved = TwoChannels(1000);
  std::vector<std::uint8_t> wav = test::PcmWav(interleaved, {.Channels = 2});
  wav.resize(wav.size() - std::size_t{(4 * 400) + 2});  // 400 frames and half a frame gone
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const std::vector<float> left = ReadSignal(*opened.Audio, 0, 100000);
  ASSERT_EQ(left.size(), 599U);
  EXPECT_NEAR(left[598], interleaved[1196], 1.0 / 32768);  // the left sample of frame 598
}

}  // namespace
}  // namespace cassdec::repair
