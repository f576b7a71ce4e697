#pragma once

// Test support: bit streams and images built from generated tapes.

#include <memory>
#include <string>
#include <vector>

#include "signal/bit_stream.h"
#include "tape/report.h"
#include "tape/tape_image.h"
#include "tapegen/tape.h"

namespace cassdec {

inline std::unique_ptr<BitStream> BitStreamOf(const std::vector<std::uint8_t>& values) {
  auto bits = std::make_unique<BitStream>();
  std::copy(values.begin(), values.end(), bits->Bits.begin());
  bits->N = static_cast<std::int32_t>(values.size());
  return bits;
}

inline std::vector<std::uint8_t> ImageBytes(const TapeImage& image) {
  const auto stored = StoredBytes(image);
  return {stored.begin(), stored.end()};
}

// Collects printed lines, each followed by "\n".
struct PrintedLines {
  std::string Text;
  LineSink Sink() {
    return [this](std::string_view line) { (Text += line) += '\n'; };
  }
};

}  // namespace cassdec
