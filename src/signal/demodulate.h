#pragma once

#include <cstdint>
#include <string_view>

#include "signal/bit_stream.h"
#include "signal/sample_buffer.h"

namespace cassdec {

inline constexpr std::uint8_t LevelLow = 0;
inline constexpr std::uint8_t LevelMid = 128;
inline constexpr std::uint8_t LevelHigh = 255;

// A cycle longer than this many samples is a 1, otherwise a 0.
inline constexpr std::int32_t CycleThreshold = 24;

inline constexpr std::string_view RecordingTooLong =
    "Recording too long: decoding stopped at 524288 bits";

// Slices every sample to LevelLow (0..126), LevelMid (127..129) or
// LevelHigh (130..255), in place.
void SliceLevels(SampleBuffer& samples);

// Measures one cycle of sliced samples from `cursor`: skips mid samples,
// counts the first run, skips mid samples, counts the opposite run. Leaves
// the cursor on the first sample after the cycle, at most at Size.
std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor);

enum class DemodulationEnd { EndOfSamples, BitStreamFull };

// Slices the samples and stores one bit per complete cycle into `bits`. The
// cycle that runs into the end of the samples is dropped. Stops when one more
// bit would pass the capacity. The samples are released on return.
DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits);

}  // namespace cassdec
