#pragma once

// Test support: recordings on which the front ends must agree with cassdec.

#include <cstdint>
#include <string>
#include <vector>

namespace cassdec::test {

struct Recording {
  std::string Name;
  std::vector<std::uint8_t> Bytes;
};

// A recording of `bits`, each a square cycle, then four dead-zone samples
// that end the last one.
std::vector<std::uint8_t> BitsWav(const std::vector<std::uint8_t>& bits);

// Recordings made by the generator in every layout, failing ones, refused
// formats, one past the bit stream's capacity and damaged ones.
std::vector<Recording> Recordings();

}  // namespace cassdec::test
