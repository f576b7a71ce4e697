#include "signal/sample_buffer.h"

#include <algorithm>

namespace cassdec {

SampleBuffer AllocateSampleBuffer(std::int32_t size) {
  return {std::unique_ptr<std::uint8_t[], SampleRelease>(
              std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size)).release()),
          size};
}

SampleBuffer CopyToSampleBuffer(std::span<const std::uint8_t> bytes) {
  SampleBuffer samples = AllocateSampleBuffer(static_cast<std::int32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), samples.Bytes.get());
  return samples;
}

}  // namespace cassdec
