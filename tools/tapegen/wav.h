#pragma once

#include <cstdint>
#include <vector>

namespace tapegen {

struct WavFormat {
  std::uint16_t Channels = 1;
  std::uint32_t Rate = 44100;
  std::uint16_t BitsPerSample = 8;
};

// A canonical 44-byte PCM WAV header announcing `format` and the number
// of sample bytes, followed by the samples.
std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& samples, WavFormat format = {});

}  // namespace tapegen
