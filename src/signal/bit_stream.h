#pragma once

#include <array>
#include <cstdint>

namespace cassdec {

inline constexpr std::int32_t BitCapacity = 524288;

// One decoded bit (0 or 1) per signal cycle. Entries 0 to N - 1 are filled;
// every position at or past N reads as 0, whatever the entry holds.
struct BitStream {
  std::array<std::uint8_t, BitCapacity> Bits;
  std::int32_t N = 0;
};

}  // namespace cassdec
