#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace cassdec {

// The whole input file, header included. Samples are bytes WavHeaderSize to
// Size - 1; demodulation slices them in place to the three levels.
struct SampleBuffer {
  std::unique_ptr<std::uint8_t[]> Bytes;
  std::int32_t Size = 0;
};

// A buffer of `size` bytes whose contents are left for the caller to fill.
SampleBuffer AllocateSampleBuffer(std::int32_t size);

// A buffer holding a copy of `bytes`, which must fit in Size.
SampleBuffer CopyToSampleBuffer(std::span<const std::uint8_t> bytes);

}  // namespace cassdec
