/*
 * Builds small WAV files in memory and checks what OpenAudio makes of them. Format lays out the
 * body of a format chunk, Chunk puts an id and size before a body, and Riff joins the chunks under
 * the outer header. None of these helpers checks its input, so a test can leave out a chunk or
 * pass impossible numbers. The first three tests compare the format and samples read back, and the
 * last compares error texts. The byte vector stays alive in each test for as long as the opened
 * audio is used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "repair/audio_input.h"
#include "repair/test_audio.h"

// The WAV reader of builds without libsndfile, on headers built byte by
// byte: the extensible format, 64-bit floats, chunks of odd length, and the
// files it refuses, each with its reason.

namespace cassdec::repair {
namespace {

using test::Put;

// Writes the characters alone, with no length or terminator, so an id must be passed with all four
// of them: "fmt " needs its trailing space.
void PutTag(std::vector<std::uint8_t>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
}

void PutChunk(std::vector<std::uint8_t>& out, std::string_view id, const std::vector<std::uint8_t>& body) {
  PutTag(out, id);
  // The size counts the body without its pad: a 3-byte body is stored as size 3 but takes 8 + 3 +
  // 1 = 12 bytes.
  Put(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);  // the pad byte
}

std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
  std::vector<std::uint8_t> body;
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<std::uint8_t> wav;
  PutTag(wav, "RIFF");
  // The 4 is for "WAVE"; the tag "RIFF" and this size field are not counted. Pad bytes are, as
  // they are already in the joined chunks.
  Put(wav, 4 + body.size(), 4);
  PutTag(wav, "WAVE");
  wav.insert(wav.end(), body.begin(), body.end());
  return wav;
}

std::vector<std::uint8_t> Chunk(std::string_view id, const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> c;
  PutChunk(c, id, body);
  return c;
}

// A fmt chunk's body: tag, channels, rate, bytes a second, frame size, bits.
std::vector<std::uint8_t> Format(std::uint16_t tag, std::uint64_t channels, std::uint64_t rate,
                                 std::uint64_t container, std::uint64_t bits) {
  std::vector<std::uint8_t> f;
  Put(f, tag, 2);
  Put(f, channels, 2);
  Put(f, rate, 4);
  // `container` is in bytes and `bits` in bits: 96000 Hz with 2 channels of 4 bytes gives 768000
  // bytes a second.
  Put(f, rate * channels * container, 4);
  Put(f, channels * container, 2);
  Put(f, bits, 2);
  return f;
}

TEST(WavReader, ReadsAnExtensibleHeaderOf24ValidBitsIn32) {
  // WAVE_FORMAT_EXTENSIBLE, 2 channels at 96 kHz: cbSize 22, 24 valid bits,
  // the front left and right speakers, KSDATAFORMAT_SUBTYPE_PCM.
  std::vector<std::uint8_t> fmt = Format(0xFFFE, 2, 96000, 4, 32);
  // The 22 counts what follows it: 2 bytes of valid bits, 4 of speaker mask and 16 of GUID, whose
  // first two bytes hold the plain PCM tag, 1.
  for (const std::uint8_t b : {22,   0,    24,   0,    3,    0,    0,    0,    0x01, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
    fmt.push_back(b);
  }
  std::vector<std::uint8_t> data;
  Put(data, 0x40000000, 4);  // left +0.5
  Put(data, 0xE0000000, 4);  // right -0.25
  // 0x100 is 256 of 2^31, which is 1/8388608, or 2^-23.
  Put(data, 0x00000100, 4);  // left: one step of 24 bits
  Put(data, 0xFFFFFF00, 4);  // right: one step down
  const std::vector<std::uint8_t> file = Riff({Chunk("fmt ", fmt), Chunk("data", data)});
  OpenedAudio opened = OpenAudio(file);  // reads from the bytes, which must outlive it
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  EXPECT_EQ(FormatOf(*opened.Audio).Description, "WAV (extensible), 32-bit PCM");
  EXPECT_EQ(FormatOf(*opened.Audio).Rate, 96000);
  EXPECT_EQ(FormatOf(*opened.Audio).Frames, 2);
  EXPECT_EQ(ReadSignal(*opened.Audio, 0, 10), (std::vector<float>{0.5F, 1.0F / 8388608}));
  EXPECT_EQ(ReadSignal(*opened.Audio, 1, 10), (std::vector<float>{-0.25F, -1.0F / 8388608}));
  // The mix is the mean of the channels: (0.5 - 0.25) / 2 = 0.125, and the two opposite steps
  // cancel to 0.
  EXPECT_EQ(ReadSignal(*opened.Audio, MixOfChannels, 10), (std::vector<float>{0.125F, 0}));
}

TEST(WavReader, ReadsDoublesAndSkipsChunksOfOddLengthByTheirPad) {
  std::vector<std::uint8_t> data;
  for (const double v : {0.25, -0.5, 1e300}) {
    std::uint64_t bits = 0;
    // Copies the bit pattern; a cast would convert the value and turn 0.25 into 0.
    std::memcpy(&bits, &v, 8);
    Put(data, bits, 8);
  }
  // An odd chunk stands before both "fmt " and "data", so a reader that missed a pad would look
  // for the next id one byte early.
  const std::vector<std::uint8_t> wav =
      Riff({Chunk("LIST", {'a', 'b', 'c'}), Chunk("fmt ", Format(3, 1, 8000, 8, 64)), Chunk("junk", {1}),
            Chunk("data", data)});
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  EXPECT_EQ(FormatOf(*opened.Audio).Description, "WAV, 64-bit float");
  // 1e300 is no float: infinite, it reads as silence.
  EXPECT_EQ(ReadSignal(*opened.Audio, 0, 10), (std::vector<float>{0.25F, -0.5F, 0}));
}

TEST(WavReader, ADataChunkLongerThanTheFileEndsWithTheLastWholeFrame) {
  std::vector<std::uint8_t> data;
  // Unsigned 8-bit samples, with 128 as silence. The bytes 128 to 132 make the frames (128, 129)
  // and (130, 131), and 132 is half a frame that must be dropped.
  for (int i = 0; i < 5; ++i) Put(data, 128 + static_cast<std::uint64_t>(i), 1);
  std::vector<std::uint8_t> wav = Riff({Chunk("fmt ", Format(1, 2, 22050, 1, 8)), Chunk("data", data)});
  // From the end lie 1 pad byte, 5 of data and 4 of size, so this is the size's low byte. It must
  // be set before the pop below shifts the count.
  wav[wav.size() - 6 - 4] = 0xFF;  // the data chunk's size: 255 bytes, more than it holds
  wav.pop_back();                  // and the pad byte gone
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  EXPECT_EQ(FormatOf(*opened.Audio).Frames, 2);
  EXPECT_EQ(ReadSignal(*opened.Audio, 1, 10), (std::vector<float>{1.0F / 128, 3.0F / 128}));
}

TEST(WavReader, SaysWhyItCannotReadAFile) {
  std::vector<std::uint8_t> unknownGuid = Format(0xFFFE, 1, 44100, 2, 16);
  // Index 8 is the GUID's first byte. It holds PCM's 1, but the rest of the GUID is zero, so
  // matching the leading tag alone would wrongly accept it.
  for (int i = 0; i < 24; ++i) unknownGuid.push_back(i == 0 ? 22 : i == 8 ? 1 : 0);
  // The cases with a bad format carry an empty data chunk, so that the missing-chunk error cannot
  // be the one reported.
  const struct {
    std::vector<std::uint8_t> Bytes;
    const char* Error;
  } cases[] = {
      {{'f', 'L', 'a', 'C', 0, 0, 0, 34},
       "a FLAC file: the web page reads WAV files only; cassinfo reads FLAC too"},
      {{'R', 'I', 'F', 'X', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "a big-endian or 64-bit WAV file"},
      {{'O', 'g', 'g', 'S'}, "not a WAV file"},
      {Riff({Chunk("data", {1, 2})}), "a WAV file without a format chunk"},
      {Riff({Chunk("fmt ", Format(1, 1, 44100, 2, 16))}), "a WAV file without a data chunk"},
      {Riff({Chunk("fmt ", Format(2, 1, 44100, 2, 4)), Chunk("data", {})}),
       "MS ADPCM is not read: convert it to PCM first"},
      {Riff({Chunk("fmt ", unknownGuid), Chunk("data", {})}),
       "Extensible sub-format 00000001-0000-0000-0000-000000000000 is not read: convert it to PCM first"},
      {Riff({Chunk("fmt ", Format(3, 1, 44100, 2, 16)), Chunk("data", {})}),
       "a WAV file that cannot be read: it has 16-bit float samples"},
      {Riff({Chunk("fmt ", Format(1, 0, 44100, 2, 16)), Chunk("data", {})}),
       "a WAV file that cannot be read: it announces 0 channels at 44100 Hz"},
      {Riff({Chunk("fmt ", {1, 0, 1, 0}), Chunk("data", {})}),
       "a WAV file that cannot be read: its format chunk is too short"},
  };
  for (const auto& c : cases) {
    const OpenedAudio opened = OpenAudio(c.Bytes);
    // EXPECT, not ASSERT, so that one failing case does not hide those after it; nothing here
    // dereferences the pointer.
    EXPECT_EQ(opened.Audio, nullptr);
    EXPECT_EQ(opened.Error, c.Error);
  }
}

}  // namespace
}  // namespace cassdec::repair
