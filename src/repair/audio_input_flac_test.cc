/*
 * Tests how FLAC files held in memory are opened and read. FlacOf encodes given samples with
 * libsndfile, while test::FlacSilence supplies long silent files that may or may not announce
 * their length. The tests compare decoded samples with the originals, check that a false length
 * does not swell the rendering, and check that the limits on length are applied on opening.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>

#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/test_audio.h"
#include "repair/test_flac.h"

// What the libsndfile backend reads beyond WAV: FLAC.

namespace cassdec::repair {
namespace {

using test::ExpectSignal;
using test::TwoChannels;

// libsndfile writes the FLAC file into memory through the same virtual I/O.
struct MemoryFile {
  std::vector<std::uint8_t> Bytes;
  sf_count_t Position = 0;
};

std::vector<std::uint8_t> FlacOf(const std::vector<float>& interleaved, int channels, int rate) {
  MemoryFile file;
  // The callbacks stand in the order SF_VIRTUAL_IO fixes: length, seek, read, write, tell. They
  // capture nothing, as plain function pointers are required, and reach the MemoryFile through u.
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
        // Only what is left can be read: with 100 bytes, a read of 20 at position 90 gives 10.
        // Past the end the remainder is negative and becomes 0.
        const sf_count_t n = std::max<sf_count_t>(
            0, std::min<sf_count_t>(count, static_cast<sf_count_t>(f.Bytes.size()) - f.Position));
        std::memcpy(into, f.Bytes.data() + f.Position, static_cast<std::size_t>(n));
        f.Position += n;
        return n;
      },
      [](const void* from, sf_count_t count, void* u) {
        auto& f = *static_cast<MemoryFile*>(u);
        // Grows only when the write passes the end, so going back to rewrite the header leaves the
        // later bytes in place.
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
  // An ASSERT would need a function returning void, so the failure is recorded above and an empty
  // file is returned.
  if (out == nullptr) return {};
  EXPECT_EQ(sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(interleaved.size()) / channels),
            static_cast<sf_count_t>(interleaved.size()) / channels);
  // Closing writes out the last frames and completes the header, so the bytes are complete only
  // after it.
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
  // All three reads share one handle, so each has to start again at the first frame; asking for
  // 100,000 frames also shows that reading stops at the file's end.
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
  // 40 million, within the budget.
  constexpr std::uint64_t Announced = 40'000'000;
  // STREAMINFO starts at byte 8 of the file, so its byte 17 is byte 25 here. The low 32 bits go
  // into bytes 22 to 25, highest first: 02 62 5A 00.
  for (int i = 0; i < 4; ++i) flac[25 - i] = static_cast<std::uint8_t>(Announced >> (8 * i));
  // The upper half of this byte belongs to the sample width and must survive.
  flac[21] = static_cast<std::uint8_t>((flac[21] & 0xF0) | ((Announced >> 32) & 0x0F));
  OpenedAudio opened = OpenAudio(flac);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  ASSERT_EQ(FormatOf(*opened.Audio).Frames, static_cast<std::int64_t>(Announced));
  const Rendered r = Render(*opened.Audio, {{StepKind::Channel, 0}});
  ASSERT_EQ(r.Error, "");
  EXPECT_NEAR(static_cast<double>(r.Wav.size()), 44 + 5000 * 44100.0 / 48000, 2);
  // Capacity, unlike size, also shows memory reserved and not used: room for the announced 40
  // million frames would take about 36.75 million bytes at 44,100 Hz.
  EXPECT_LT(r.Wav.capacity(), 1U << 20);
}

// FLAC holds 65,535 frames of silence in a few bytes a channel: its length
// is held to the budget before anything is decoded, as the file announces
// it or, where it does not, as its frames are counted.
TEST(AudioInputFlac, ALengthPastTheBudgetIsRefusedBeforeDecoding) {
  const std::string budget =
      "the repair decodes at most 345600000 samples (two hours of one channel at 48 kHz)";
  // With 8 channels the budget is 345,600,000 / 8 = 43,200,000 frames, only 900 s at 48 kHz, so
  // those cases meet the sample limit alone. The last case holds 39,693,601 samples, within the
  // budget, but lasts just over 7200 s, shown rounded up.
  struct Case {
    int Rate, Channels;
    std::int64_t Frames;
    bool Announced;
    std::string Error;  // empty: read
  } cases[] = {
      {48000, 8, MostDecodedSamples / 8, true, ""},
      {48000, 8, MostDecodedSamples / 8 + 1, true, "it holds 43200001 frames of 8 channels: " + budget},
      {48000, 8, MostDecodedSamples / 8, false, ""},
      {48000, 8, MostDecodedSamples / 8 + 1, false,
       "it holds more than 43200000 frames of 8 channels: " + budget},
      {5513, 1, 5513 * MostSeconds + 1, true,
       "it lasts 7201 s: the repair reads recordings of up to 2 hours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Frames) + " frames" + (c.Announced ? "" : ", unannounced"));
    const std::vector<std::uint8_t> flac = test::FlacSilence(c.Rate, c.Channels, c.Frames, c.Announced);
    const OpenedAudio opened = OpenAudio(flac);
    EXPECT_EQ(opened.Error, c.Error);
    if (opened.Audio == nullptr) continue;
    EXPECT_EQ(FormatOf(*opened.Audio).Frames, c.Frames);
    // Filled with ones, so the zeros expected below must come from the reader. A full piece also
    // shows that opening did not leave the decoder at the end.
    std::vector<float> piece(4096, 1);
    EXPECT_EQ(ReadFrames(*opened.Audio, MixOfChannels, piece), piece.size()) << "read from the start";
    EXPECT_EQ(piece, std::vector<float>(4096, 0));
    EXPECT_EQ(ReadLimit(*opened.Audio), "");
  }
}

}  // namespace
}  // namespace cassdec::repair
