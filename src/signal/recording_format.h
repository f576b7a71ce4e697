#pragma once

#include <cstdint>
#include <string_view>

namespace cassdec {

// The recording the converter reads: one channel of unsigned 8-bit samples
// at 44,100 Hz. Everything that checks, writes or advises this format takes
// it from here.
inline constexpr std::uint32_t RecordingRate = 44100;  // samples per second
inline constexpr std::uint16_t RecordingSampleBits = 8;
inline constexpr std::uint16_t RecordingChannels = 1;

// The format as the advice to convert a recording names it.
inline constexpr std::string_view RecordingFormatText = "unsigned 8-bit, mono, 44,100 Hz";

// The lengths of the tape's two kinds of cycle in such a recording, in
// samples: a 0 and a 1 as the deck that recorded them played them.
inline constexpr std::int32_t ShortCycleSamples = 16;
inline constexpr std::int32_t LongCycleSamples = 32;

// The count that a cycle of `samples` samples is judged by: the first
// sample of each one is not counted.
constexpr std::int32_t NominalCount(std::int32_t samples) { return samples - 1; }

// The counts of a short and a long cycle at the nominal speed, from which
// speed is judged.
inline constexpr std::int32_t ShortCycleCount = NominalCount(ShortCycleSamples);
inline constexpr std::int32_t LongCycleCount = NominalCount(LongCycleSamples);

}  // namespace cassdec
