#pragma once

#include <cstdint>

namespace cassdec {

// The dead zone around the centre: raw samples 127 to 129 slice mid, those
// above it high and those below it low.
inline constexpr std::uint8_t DeadZoneLowest = 127;
inline constexpr std::uint8_t DeadZoneHighest = 129;

enum class Level : std::uint8_t { Low, Mid, High };

constexpr Level SliceSample(std::uint8_t v) {
  if (v > DeadZoneHighest) return Level::High;
  if (v < DeadZoneLowest) return Level::Low;
  return Level::Mid;
}

// A cycle longer than this many samples is a 1, otherwise a 0.
inline constexpr std::int32_t CycleThreshold = 24;
// Cycles counting this many samples or fewer are no bit the tape meant:
// noise.
inline constexpr std::int32_t NoiseCount = 5;

}  // namespace cassdec
