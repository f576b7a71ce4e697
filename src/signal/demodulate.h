#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "signal/bit_stream.h"
#include "signal/sample_buffer.h"
#include "signal/slicing.h"

namespace cassdec {

// Level bits of 32 samples: bit i is set when sample i slices high (High),
// or does not slice low (NotLow).
struct LevelBits {
  std::uint32_t High = 0;
  std::uint32_t NotLow = 0;
};

LevelBits LevelBitsOf32(const std::uint8_t* samples);
// The same from one 32-byte load, on a processor with AVX2 only.
LevelBits LevelBitsOf32Avx2(const std::uint8_t* samples);
bool HasAvx2();
// The same with NEON, on 64-bit ARM only, where it is also the baseline.
LevelBits LevelBitsOf32Neon(const std::uint8_t* samples);
bool HasNeon();
// The same, one sample at a time.
LevelBits LevelBitsOf32Plain(const std::uint8_t* samples);

inline constexpr std::string_view RecordingTooLong = "Recording too long: decoding stopped at 524288 bits";

// Measures one cycle from `cursor`: skips mid samples, counts the run on one
// side, skips mid samples, counts the run on the other side. Leaves the
// cursor on the first sample after the cycle, at most at Size.
std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor);

enum class DemodulationEnd { EndOfSamples, BitStreamFull };

// Where each decoded bit came from: for bit i, the sample index at which the
// measuring of its cycle began (mid samples before the first run included)
// and the cycle's count.
struct CycleTrace {
  std::vector<std::int32_t> Start;
  std::vector<std::int32_t> Count;
};

// Stores one bit per complete cycle of the samples (from the first one after
// the WAV header) into `bits`, a 1 for a cycle longer than the threshold. The
// cycle that runs into the end of the samples is dropped, and the sample that
// ends a cycle is not measured again. Stops when one more bit would pass the
// capacity. The samples are released on return. With a `trace`, each bit's
// cycle is recorded there too. The levels are found with the widest
// instructions the processor has, or with the baseline's when asked.
enum class LevelClassifier { Best, Baseline };
DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits, CycleTrace* trace = nullptr,
                               LevelClassifier use = LevelClassifier::Best);

}  // namespace cassdec
