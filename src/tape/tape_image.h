#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cassdec {

inline constexpr std::int32_t TapeCapacity = 65536;

// The decoded tape: the 256-byte header block, then the body. LastIndex is
// the index of the last byte stored, -1 while the image is empty; bytes past
// it are never read.
struct TapeImage {
  std::array<std::uint8_t, TapeCapacity> Bytes;
  std::int32_t LastIndex = -1;
};

// Stores `byte` after the last one stored. The bit stream's capacity keeps
// every tape below TapeCapacity bytes, so no bound is tested here.
inline void Append(TapeImage& image, std::uint8_t byte) {
  ++image.LastIndex;
  image.Bytes[static_cast<std::size_t>(image.LastIndex)] = byte;
}

// Every byte stored, header first: what the image file holds.
inline std::span<const std::uint8_t> StoredBytes(const TapeImage& image) {
  return std::span(image.Bytes).first(static_cast<std::size_t>(image.LastIndex) + 1);
}

}  // namespace cassdec
