/*
 * Checks the description of a plain file, of one with extra bytes around its data, of a truncated
 * one and of bytes that are not RIFF. The extra and missing bytes are made by editing a generated
 * file, so the expected offsets follow from its 44-byte header.
 */
#include "signal/wav_chunks.h"

#include <gtest/gtest.h>

#include "tapegen/wav.h"

namespace cassdec {
namespace {

TEST(DescribeWav, CanonicalHeader) {
  const std::vector<std::uint8_t> file =
      tapegen::WavFile(std::vector<std::uint8_t>(100, 128), {2, 48000, 16});
  const WavDescription wav = DescribeWav(file, static_cast<std::int64_t>(file.size()));
  EXPECT_TRUE(wav.Riff);
  EXPECT_EQ(wav.FormatTag, 1);
  EXPECT_EQ(wav.Channels, 2);
  EXPECT_EQ(wav.Rate, 48000u);
  EXPECT_EQ(wav.BitsPerSample, 16);
  ASSERT_EQ(wav.Chunks.size(), 2u);
  EXPECT_EQ(wav.Chunks[0].Id, "fmt ");
  EXPECT_EQ(wav.Chunks[1].Id, "data");
  EXPECT_EQ(wav.DataOffset, 44);
  EXPECT_EQ(wav.DataSize, 100);
  EXPECT_EQ(SamplesOutsideData(wav, 144), 0);
}

TEST(DescribeWav, ChunksAroundTheDataAreCountedAsSamplesOutsideIt) {
  std::vector<std::uint8_t> file = tapegen::WavFile(std::vector<std::uint8_t>(100, 128));
  // An odd-sized LIST chunk (padded to 10 bytes) before the data, 7 bytes after it.
  const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  // Offset 36 is where the fmt chunk ends (12 + 24). The 18 inserted bytes move the data header
  // from 36 to 54.
  file.insert(file.begin() + 36, list.begin(), list.end());
  file.insert(file.end(), 7, 0xEE);
  const auto size = static_cast<std::int64_t>(file.size());
  const WavDescription wav = DescribeWav(file, size);
  // The walk goes on to 54 + 8 + 100 = 162 of 169 bytes, and the 7 left are too few for a chunk
  // header.
  ASSERT_GE(wav.Chunks.size(), 3u);
  EXPECT_EQ(wav.Chunks[1].Id, "LIST");
  EXPECT_EQ(wav.Chunks[2].Id, "data");
  EXPECT_EQ(wav.Chunks[2].Offset, 54);
  EXPECT_EQ(wav.DataOffset, 62);
  EXPECT_EQ(wav.DataSize, 100);
  // Bytes 44 to 61 (the rest of the LIST chunk and the data chunk's header) and the 7 after.
  EXPECT_EQ(SamplesOutsideData(wav, size), 18 + 7);
}

TEST(DescribeWav, SizesBeyondTheFileAndForeignFiles) {
  std::vector<std::uint8_t> file = tapegen::WavFile(std::vector<std::uint8_t>(100, 128));
  file.resize(100);  // the data chunk announces 100 bytes, 56 are there
  WavDescription wav = DescribeWav(file, 100);
  EXPECT_EQ(wav.DataSize, 56);
  EXPECT_EQ(SamplesOutsideData(wav, 100), 0);

  std::vector<std::uint8_t> foreign(44, 0);
  foreign[22] = 1, foreign[24] = 0x44, foreign[25] = 0xAC, foreign[34] = 8;
  // The file size is passed separately from the bytes, so 44 bytes can stand for a file of 5000.
  // Without a data chunk, everything after the header counts as outside.
  wav = DescribeWav(foreign, 5000);
  EXPECT_FALSE(wav.Riff);
  EXPECT_EQ(wav.Channels, 1);
  EXPECT_EQ(wav.Rate, 44100u);
  EXPECT_TRUE(wav.Chunks.empty());
  EXPECT_EQ(wav.DataOffset, -1);
  EXPECT_EQ(SamplesOutsideData(wav, 5000), 5000 - 44);

  // Fewer than 44 bytes give the default description, before any field is read.
  EXPECT_FALSE(DescribeWav(std::vector<std::uint8_t>(20, 0), 20).Riff);
}

}  // namespace
}  // namespace cassdec
