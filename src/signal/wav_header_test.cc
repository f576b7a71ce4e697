/*
 * Checks the format test on generated headers that differ from the supported one in a single
 * field, and on a header filled with junk elsewhere.
 */
#include "signal/wav_header.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tapegen/wav.h"

namespace cassdec {
namespace {

bool Accepts(tapegen::WavFormat format) {
  const std::vector<std::uint8_t> file = tapegen::WavFile({}, format);
  return HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize>(file.data(), WavHeaderSize));
}

TEST(WavHeader, AcceptsOnlyMono44100Hz8Bit) {
  EXPECT_TRUE(Accepts({1, 44100, 8}));
  EXPECT_FALSE(Accepts({2, 44100, 8}));
  EXPECT_FALSE(Accepts({1, 22050, 8}));
  EXPECT_FALSE(Accepts({1, 48000, 8}));
  EXPECT_FALSE(Accepts({1, 44100, 16}));
  // Whole fields are compared: a stray high byte is not ignored.
  EXPECT_FALSE(Accepts({0x0101, 44100, 8}));
  // Only the top byte of the rate differs here, so a comparison of the low 16 or 24 bits would
  // accept it.
  EXPECT_FALSE(Accepts({1, 44100 + 0x01000000, 8}));
  EXPECT_FALSE(Accepts({1, 44100, 0x0108}));
}

TEST(WavHeader, ReadsOnlyTheThreeFields) {
  // The filler lands in the tags, sizes and format tag, so examining one of those would make this
  // fail.
  std::vector<std::uint8_t> header(WavHeaderSize, 0xEE);
  header[22] = 1, header[23] = 0;
  header[24] = 0x44, header[25] = 0xAC, header[26] = 0, header[27] = 0;
  header[34] = 8, header[35] = 0;
  EXPECT_TRUE(HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize>(header.data(), WavHeaderSize)));
}

}  // namespace
}  // namespace cassdec
