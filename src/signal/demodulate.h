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

// The ways the cycle pass can run. Each gives the same bits and the same
// trace; they differ in speed only.
enum class CyclePass : std::uint8_t {
  Chosen,      // the one SetCyclePass chose, at first Best
  Best,        // the fastest that this processor runs
  Window,      // one cycle at a time by bit scans, the baseline's classifier
  WindowAvx2,  // the same with AVX2's classifier
  Blocks,      // 64 samples at a time without a scan per run, the baseline's classifier
  BlocksAvx2,  // the same with AVX2's classifier, the run ends' parity by a carry-less multiplication
  BlocksBmi2,  // the same with BMI2's pdep for the parity
};

// Whether this processor runs `pass` (Chosen and Best always).
bool PassRuns(CyclePass pass);
// The pass that `pass` stands for here: Chosen and Best resolved, and a pass
// this processor does not run replaced by Best.
CyclePass PassToRun(CyclePass pass);
// The name of a pass (window, window-avx2, blocks, avx2, bmi2, best), and
// the pass of a name; Chosen for a name that is none.
std::string_view PassName(CyclePass pass);
CyclePass PassNamed(std::string_view name);
// The pass that DemodulateBits runs when asked for Chosen, for the whole
// process: the front end's choice, set before any decoding.
void SetCyclePass(CyclePass pass);

// The block pass looks at whether quiet follows, to pass over it, where a
// run of blocks begins and then every this many samples: in a recording
// whose blocks run from the first sample on, at that sample and every this
// many samples after it.
inline constexpr std::int32_t QuietLookSamples = 64 * 256;

// Stores one bit per complete cycle of the samples (from the first one after
// the WAV header) into `bits`, a 1 for a cycle longer than the threshold. The
// cycle that runs into the end of the samples is dropped, and the sample that
// ends a cycle is not measured again. Stops when one more bit would pass the
// capacity. The samples are released on return. With a `trace`, each bit's
// cycle is recorded there too.
DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits, CycleTrace* trace = nullptr,
                               CyclePass pass = CyclePass::Chosen);

}  // namespace cassdec
