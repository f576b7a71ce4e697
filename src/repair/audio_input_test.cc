#include "repair/audio_input.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>

#include "repair/chain.h"
#include "repair/test_audio.h"

namespace cassdec::repair {
namespace {

using test::Encoding;
using test::PcmLayout;

// Two channels: a ramp from -0.75 up, and the same at half the level and
// inverted, so that each channel and the mix differ.
std::vector<float> TwoChannels(int frames) {
  std::vector<float> interleaved;
  for (int i = 0; i < frames; ++i) {
    const float v = -0.75F + 1.5F * static_cast<float>(i) / static_cast<float>(frames);
    interleaved.push_back(v);
    interleaved.push_back(-v / 2);
  }
  return interleaved;
}

void ExpectSignal(const std::vector<float>& got, const std::vector<float>& interleaved, int channel,
                  double tolerance) {
  ASSERT_EQ(got.size(), interleaved.size() / 2);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float a = interleaved[2 * i], b = interleaved[2 * i + 1];
    const float want = channel == MixOfChannels ? (a + b) / 2 : channel == 0 ? a : b;
    ASSERT_NEAR(got[i], want, tolerance) << "frame " << i << " of channel " << channel;
  }
}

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

// libsndfile writes the FLAC file into memory through the same virtual I/O.
struct MemoryFile {
  std::vector<std::uint8_t> Bytes;
  sf_count_t Position = 0;
};

std::vector<std::uint8_t> FlacOf(const std::vector<float>& interleaved, int channels, int rate) {
  MemoryFile file;
  SF_VIRTUAL_IO io{
      [](void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->Bytes.size()); },
      [](sf_count_t offset, int whence, void* u) {
        auto& f = *static_cast<MemoryFile*>(u);
        f.Position = (whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? f.Position
                                           : static_cast<sf_count_t>(f.Bytes.size())) +
                     offset;
        return f.Position;
      },
      [](void* into, sf_count_t count, void* u) {
        auto& f = *static_cast<MemoryFile*>(u);
        const sf_count_t n = std::max<sf_count_t>(
            0, std::min<sf_count_t>(count, static_cast<sf_count_t>(f.Bytes.size()) - f.Position));
        std::memcpy(into, f.Bytes.data() + f.Position, static_cast<std::size_t>(n));
        f.Position += n;
        return n;
      },
      [](const void* from, sf_count_t count, void* u) {
        auto& f = *static_cast<MemoryFile*>(u);
        if (static_cast<sf_count_t>(f.Bytes.size()) < f.Position + count)
          f.Bytes.resize(static_cast<std::size_t>(f.Position + count));
        std::memcpy(f.Bytes.data() + f.Position, from, static_cast<std::size_t>(count));
        f.Position += count;
        return count;
      },
      [](void* u) { return static_cast<MemoryFile*>(u)->Position; },
  };
  SF_INFO info{.frames = 0,
               .samplerate = rate,
               .channels = channels,
               .format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
               .sections = 0,
               .seekable = 0};
  SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
  if (out == nullptr) return {};
  EXPECT_EQ(sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels),
            static_cast<sf_count_t>(interleaved.size()) / channels);
  sf_close(out);
  return file.Bytes;
}

TEST(AudioInput, ReadsFlac) {
  const std::vector<float> interleaved = TwoChannels(5000);
  const std::vector<std::uint8_t> flac = FlacOf(interleaved, 2, 48000);
  ASSERT_GT(flac.size(), 4U);
  OpenedAudio opened = OpenAudio(flac);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  EXPECT_EQ(FormatOf(*opened.Audio).Description, "FLAC, 16-bit PCM");
  EXPECT_EQ(FormatOf(*opened.Audio).Rate, 48000);
  for (const int channel : {0, 1, MixOfChannels}) {
    // libsndfile writes floats to 16 bits at 32,767 steps and reads them at 32,768.
    ExpectSignal(ReadSignal(*opened.Audio, channel, 100000), interleaved, channel, 2.0 / 32768);
  }
}

TEST(AudioInput, AHeaderThatAnnouncesMoreThanTheFileHoldsTakesNoMemoryForIt) {
  const std::vector<float> interleaved = TwoChannels(5000);
  std::vector<std::uint8_t> flac = FlacOf(interleaved, 2, 48000);
  ASSERT_GT(flac.size(), 26U);
  // The low 36 bits of STREAMINFO's bytes 10 to 17 count the frames: say
  // 400 million.
  constexpr std::uint64_t Announced = 400'000'000;
  for (int i = 0; i < 4; ++i) flac[25 - i] = static_cast<std::uint8_t>(Announced >> (8 * i));
  flac[21] = static_cast<std::uint8_t>((flac[21] & 0xF0) | ((Announced >> 32) & 0x0F));
  OpenedAudio opened = OpenAudio(flac);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  ASSERT_EQ(FormatOf(*opened.Audio).Frames, static_cast<std::int64_t>(Announced));
  const Rendered r = Render(*opened.Audio, {.Channel = 0});
  ASSERT_EQ(r.Error, "");
  EXPECT_NEAR(static_cast<double>(r.Wav.size()), 44 + 5000 * 44100.0 / 48000, 2);
  EXPECT_LT(r.Wav.capacity(), 1U << 20);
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
