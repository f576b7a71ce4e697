#pragma once

#include <cstdint>

namespace cassdec::info {

// How many of a stretch of samples slice high and low, how many are clipped (0 or 255), and the sum of their
// values.
struct LevelCounts {
  std::int64_t High = 0;
  std::int64_t Low = 0;
  std::int64_t Clipped = 0;
  std::int64_t Sum = 0;
  bool operator==(const LevelCounts&) const = default;
};

// 16 samples at a time where the processor has SSE2.
LevelCounts CountLevels(const std::uint8_t* samples, std::int64_t n);
// The same, one sample at a time.
LevelCounts CountLevelsPlain(const std::uint8_t* samples, std::int64_t n);

}  // namespace cassdec::info
