/*
 * Builds a WAV image in memory by filling a 44-byte header at fixed offsets, then appending the
 * sample bytes unchanged.
 */
#include "tapegen/wav.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tapegen {
namespace {

// Stores the low `bytes` bytes of `value` lowest first, as RIFF requires whatever the host's byte
// order: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
void Put(std::array<std::uint8_t, 44>& header, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& samples, WavFormat format) {
  const auto dataSize = static_cast<std::uint32_t>(samples.size());
  // Bytes per frame across the channels: two 16-bit channels give 4.
  const std::uint32_t blockAlign = format.Channels * format.BitsPerSample / 8u;
  std::array<std::uint8_t, 44> header{};
  std::memcpy(&header[0], "RIFF", 4);
  // The RIFF size excludes its own tag and size field, hence 44 - 8 = 36.
  Put(header, 4, 36 + dataSize, 4);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  Put(header, 16, 16, 4);
  Put(header, 20, 1, 2);  // PCM
  Put(header, 22, format.Channels, 2);
  Put(header, 24, format.Rate, 4);
  Put(header, 28, format.Rate * blockAlign, 4);
  Put(header, 32, blockAlign, 2);
  Put(header, 34, format.BitsPerSample, 2);
  std::memcpy(&header[36], "data", 4);
  Put(header, 40, dataSize, 4);
  std::vector<std::uint8_t> out(header.size() + samples.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(samples.begin(), samples.end(), out.begin() + header.size());
  return out;
}

}  // namespace tapegen
