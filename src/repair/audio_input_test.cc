/*
 * Checks the reading interface on WAV files built in memory, through its public functions alone,
 * so that the same tests hold whichever reader the build has. Accepted files are read back and
 * compared with the samples they were made from, within the rounding of their encoding. Refused
 * ones must give no handle and an error, whose words are compared where both readers share them.
 * Helpers build what the common WAV maker does not: other codecs, padding before the format chunk,
 * and a source that counts its reads.
 */
#include "repair/audio_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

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
    // The 24- and 32-bit rows allow 1e-6, more than half a step (about 6e-8 at 24 bits), which
    // leaves room for the rounding of a float. Float files must come back exactly, hence 0.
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
      // Asks for 100000 frames of a file of 3000, so the end of the file has to stop the read.
      // Three signals in turn from one handle also show that ReadSignal starts again from the
      // first frame.
      ExpectSignal(ReadSignal(audio, channel, 100000), interleaved, channel, c.Tolerance);
    }
    // Here the count asked for stops the read, not the file.
    EXPECT_EQ(ReadSignal(audio, 0, 1000).size(), 1000U);
    EXPECT_TRUE(ReadSignal(audio, 2, 1000).empty()) << "there is no third channel";
  }
}

// Both readers hold a recording to the same rates, channels and length, and
// refuse one outside them in the same words, before reading a sample.
TEST(AudioInput, RatesChannelsAndLengthsOutsideTheBoundsAreRefusedInTheSameWords) {
  // The end that the three messages about rates share.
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
    // Rows with 0 seconds get 100 frames, enough for a valid file. The rows about length use one
    // byte per sample at the lowest rate, so that two hours take 7200 * 1000 = 7200000 bytes; one
    // second more is refused.
    const std::int64_t frames = std::max<std::int64_t>(c.Seconds * c.Layout.Rate, 100);
    const std::vector<float> silence(static_cast<std::size_t>(frames * c.Layout.Channels));
    const OpenedAudio opened = OpenAudio(test::PcmWav(silence, c.Layout));
    EXPECT_EQ(opened.Error, c.Error);
    // A handle and an error exclude each other: one of them is there in each row.
    EXPECT_EQ(opened.Audio == nullptr, !c.Error.empty());
  }
}

TEST(AudioInput, SamplesThatAreNoNumbersReadAsSilence) {
  const std::vector<float> samples{0.5F, NAN, INFINITY, -INFINITY, -0.25F};
  const std::vector<std::uint8_t> wav = test::PcmWav(samples, {.Samples = Encoding::Float32});
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  // Compared exactly, since 0.5 and -0.25 have no rounding in a float. Ten frames are asked for
  // and the five of the file come back.
  EXPECT_EQ(ReadSignal(*opened.Audio, 0, 10), (std::vector<float>{0.5F, 0, 0, 0, -0.25F}));
}

TEST(AudioInput, RefusesWhatIsNoWavOrFlacAndDamagedHeaders) {
  const std::vector<std::uint8_t> wav = test::PcmWav(TwoChannels(100), {.Channels = 2});
  // A copy of the good file with the tag written over the bytes at `at`. Offset 12 is where the
  // name of the format chunk stands, so "junk" there leaves a file without one.
  const auto overwritten = [&](std::size_t at, std::string_view tag) {
    std::vector<std::uint8_t> bytes = wav;
    std::copy(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const std::vector<std::uint8_t> aiff = overwritten(0, "FORM"), noFormat = overwritten(12, "junk");
  std::vector<std::uint8_t> noChannels = wav;
  // The channel count: 12 bytes of RIFF head, 8 of chunk head and 2 of encoding tag come before
  // it.
  noChannels[22] = noChannels[23] = 0;
  // The last one ends at byte 30, which leaves 10 bytes of the format chunk's body: it starts at
  // 20 and needs 16.
  const std::vector<std::vector<std::uint8_t>> refused{
      {},       {'R', 'I', 'F', 'F'}, aiff,
      noFormat, noChannels,           std::vector<std::uint8_t>(wav.begin(), wav.begin() + 30)};
  for (const auto& bytes : refused) {
    const OpenedAudio opened = OpenAudio(bytes);
    EXPECT_EQ(opened.Audio, nullptr) << bytes.size() << " bytes";
    EXPECT_FALSE(opened.Error.empty());
  }
}

// A mono 8 kHz WAV file of another encoding than PCM or float: its tag,
// frame (block) size and bits, what its format chunk holds past them, and
// its data.
std::vector<std::uint8_t> EncodedWav(std::uint16_t tag, std::uint64_t block, std::uint64_t bits,
                                     const std::vector<std::uint8_t>& extension,
                                     const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> fmt;
  test::Put(fmt, tag, 2);
  test::Put(fmt, 1, 2);
  test::Put(fmt, 8000, 4);
  test::Put(fmt, 4000, 4);
  test::Put(fmt, block, 2);
  test::Put(fmt, bits, 2);
  // No pad byte is written after either chunk, so the extension must have an even length for the
  // data chunk to be found behind it.
  fmt.insert(fmt.end(), extension.begin(), extension.end());
  std::vector<std::uint8_t> wav;
  const auto tagged = [&](std::string_view id) { wav.insert(wav.end(), id.begin(), id.end()); };
  tagged("RIFF");
  // What follows the size field: "WAVE", two chunk heads of 8 bytes and their bodies. The mu-law
  // case has 4 + 8 + 18 + 8 + 64000 = 64038.
  test::Put(wav, 4 + 8 + fmt.size() + 8 + data.size(), 4);
  tagged("WAVE");
  tagged("fmt ");
  test::Put(wav, fmt.size(), 4);
  wav.insert(wav.end(), fmt.begin(), fmt.end());
  tagged("data");
  test::Put(wav, data.size(), 4);
  wav.insert(wav.end(), data.begin(), data.end());
  return wav;
}

// Little-endian fields of the given widths, in turn.
std::vector<std::uint8_t> Fields(std::initializer_list<std::pair<std::int64_t, int>> fields) {
  // Each value is written low byte first: {{22, 2}, {4, 2}} gives 16 00 04 00 in hex.
  std::vector<std::uint8_t> bytes;
  for (const auto& [value, width] : fields) test::Put(bytes, static_cast<std::uint64_t>(value), width);
  return bytes;
}

TEST(AudioInput, RefusesEveryEncodingButPcmAndFloatByName) {
  // Blocks as the codecs lay them out, with a block header a decoder takes
  // and a tone of nibbles after it.
  const auto blocks = [](std::size_t size, const std::vector<std::uint8_t>& header) {
    std::vector<std::uint8_t> data;
    // Eight blocks of `size` bytes, the header counted in: 256 with a header of 4 leaves 252 bytes
    // of filler, in the order 77 77 99 99.
    for (int b = 0; b < 8; ++b) {
      data.insert(data.end(), header.begin(), header.end());
      for (std::size_t i = header.size(); i < size; ++i) data.push_back(i % 4 < 2 ? 0x77 : 0x99);
    }
    return data;
  };
  // The first field counts the bytes after it: two fields of 2 bytes and 14 numbers of 2 bytes
  // make 32.
  std::vector<std::uint8_t> msAdpcm = Fields({{32, 2}, {500, 2}, {7, 2}});
  for (const std::int64_t c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    test::Put(msAdpcm, static_cast<std::uint64_t>(c), 2);
  // IMA ADPCM as the sub-format of WAVE_FORMAT_EXTENSIBLE.
  std::vector<std::uint8_t> extensibleIma = Fields({{22, 2}, {4, 2}, {4, 4}, {0x11, 2}});
  // With the 0x11 before them these 14 bytes make the 16 of the sub-format; 2 + 4 + 16 are the 22
  // that the first field announces.
  for (const std::uint8_t b :
       {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    extensibleIma.push_back(b);
  // No header, so filler alone: 8 * 8000 = 64000 bytes.
  const std::vector<std::uint8_t> tone = blocks(8000, {});
  // IMA ADPCM stands twice, once by its own tag and once inside the extensible format, and must
  // get the same name. The last row has a tag that is refused by its number, in four hex digits.
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Wav;
  } cases[] = {
      {"IMA ADPCM", EncodedWav(0x0011, 256, 4, Fields({{2, 2}, {505, 2}}), blocks(256, {0, 0, 0, 0}))},
      {"MS ADPCM", EncodedWav(0x0002, 256, 4, msAdpcm, blocks(256, {0, 16, 0, 0, 0, 0, 0}))},
      {"mu-law", EncodedWav(0x0007, 1, 8, Fields({{0, 2}}), tone)},
      {"A-law", EncodedWav(0x0006, 1, 8, Fields({{0, 2}}), tone)},
      {"GSM 6.10", EncodedWav(0x0031, 65, 0, Fields({{2, 2}, {320, 2}}), blocks(65, {}))},
      {"MP3", EncodedWav(0x0055, 1, 0, Fields({{12, 2}, {1, 2}, {2, 4}, {417, 2}, {1, 2}, {1393, 2}}), tone)},
      {"IMA ADPCM", EncodedWav(0xFFFE, 256, 4, extensibleIma, blocks(256, {0, 0, 0, 0}))},
      {"WAV format 0x0161", EncodedWav(0x0161, 1, 16, Fields({{0, 2}}), tone)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const OpenedAudio opened = OpenAudio(c.Wav);
    // The message is built only when the expectation fails, that is when there is a handle to
    // describe.
    EXPECT_EQ(opened.Audio, nullptr) << FormatOf(*opened.Audio).Description;
    EXPECT_EQ(opened.Error, std::string(c.Name) + " is not read: convert it to PCM first");
  }
}

// `wav` with a chunk of `size` bytes of padding before its format chunk.
std::vector<std::uint8_t> PaddedBeforeFormat(std::vector<std::uint8_t> wav, std::uint32_t size) {
  std::vector<std::uint8_t> junk = {'J', 'U', 'N', 'K'};
  test::Put(junk, size, 4);
  junk.resize(junk.size() + size, 0);
  // Byte 12 is the first after "RIFF", the size and "WAVE". Even a size of 0 puts an empty chunk
  // of 8 bytes there.
  wav.insert(wav.begin() + 12, junk.begin(), junk.end());
  std::vector<std::uint8_t> riff;
  // The RIFF size counts the file without its first 8 bytes, so it has to grow with the padding.
  test::Put(riff, wav.size() - 8, 4);
  std::copy(riff.begin(), riff.end(), wav.begin() + 4);
  return wav;
}

// The bytes of `wav` read where they lie, as a file on disk is: each read
// counted.
ByteSource SourceOf(const std::vector<std::uint8_t>& wav, int& reads) {
  // The function refers to `wav` and `reads` and copies neither: both must outlive the source and
  // what is opened from it.
  return {.Size = static_cast<std::int64_t>(wav.size()),
          .Read = [&wav, &reads](std::int64_t offset, std::span<std::uint8_t> into) {
            ++reads;
            std::copy_n(wav.begin() + offset, into.size(), into.begin());
            return true;
          }};
}

TEST(AudioInput, AFileReadWhereItLiesReadsAsItsBytesDo) {
  const std::vector<float> interleaved = TwoChannels(3000);
  // 100000 bytes are more than the 65536 that libsndfile's reader looks at in one piece while it
  // walks the chunks, so the format chunk lies beyond the first piece.
  for (const std::uint32_t pad : {0U, 100000U}) {
    SCOPED_TRACE(pad);
    const std::vector<std::uint8_t> wav =
        PaddedBeforeFormat(test::PcmWav(interleaved, {.Channels = 2, .Rate = 48000}), pad);
    int reads = 0;
    const ByteSource source = SourceOf(wav, reads);
    OpenedAudio opened = OpenAudio(source);
    ASSERT_NE(opened.Audio, nullptr) << opened.Error;
    EXPECT_EQ(FormatOf(*opened.Audio).Rate, 48000);
    EXPECT_EQ(FormatOf(*opened.Audio).Frames, 3000);
    EXPECT_EQ(FormatOf(*opened.Audio).Bytes, static_cast<std::int64_t>(wav.size()));
    for (const int channel : {0, 1, MixOfChannels}) {
      ExpectSignal(ReadSignal(*opened.Audio, channel, 100000), interleaved, channel, 0.5 / 32768);
    }
    // Shows that the samples came through the source.
    EXPECT_GT(reads, 0);
    // An encoding past the padding is still refused by its name, before
    // anything decodes it.
    std::vector<std::uint8_t> mulaw = wav;
    const std::size_t tag = 12 + 8 + pad + 8;  // the format chunk's first field
    // Guards the offset: it must hold 1, the tag of PCM, or the change to 7, mu-law, would damage
    // some other field and the refusal would prove nothing.
    ASSERT_EQ(mulaw[tag], 1);
    mulaw[tag] = 7;
    const OpenedAudio refused = OpenAudio(SourceOf(mulaw, reads));
    EXPECT_EQ(refused.Audio, nullptr);
    EXPECT_EQ(refused.Error, "mu-law is not read: convert it to PCM first");
  }
  // A source that fails reads as a file that ends there.
  const std::vector<std::uint8_t> wav = test::PcmWav(interleaved, {.Channels = 2});
  // Only the missing handle is checked, because the two readers word this error differently.
  const OpenedAudio unread =
      OpenAudio(ByteSource{.Size = static_cast<std::int64_t>(wav.size()),
                           .Read = [](std::int64_t, std::span<std::uint8_t>) { return false; }});
  EXPECT_EQ(unread.Audio, nullptr);
}

TEST(AudioInput, DataCutShortReadsAsFarAsItGoes) {
  const std::vector<float> interleaved = TwoChannels(1000);
  std::vector<std::uint8_t> wav = test::PcmWav(interleaved, {.Channels = 2});
  // A frame is 2 channels of 2 bytes. Of 4000 bytes of samples 4000 - 1602 = 2398 remain: 599
  // whole frames and 2 bytes over, while the chunk's head still announces 4000.
  wav.resize(wav.size() - std::size_t{(4 * 400) + 2});  // 400 frames and half a frame gone
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const std::vector<float> left = ReadSignal(*opened.Audio, 0, 100000);
  ASSERT_EQ(left.size(), 599U);
  // Frame 598 starts at 2 * 598 = 1196 in the interleaved samples; one whole step of 16 bits is
  // allowed.
  EXPECT_NEAR(left[598], interleaved[1196], 1.0 / 32768);  // the left sample of frame 598
}

}  // namespace
}  // namespace cassdec::repair
