#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "signal/bit_stream.h"
#include "tape/failure.h"
#include "tape/tape_image.h"

namespace cassdec {

inline constexpr std::int32_t DataBlockSize = 256;

// Reads the program body from `cursor`, the first bit after the header
// block, and appends it to the image in the layout the header selects:
// plain data without a signature, 256-byte blocks each behind a start byte
// for type 'B', one stream behind one start byte for type 'O', and nothing
// for any other type.
//
// With `sections`, each block or stream read is recorded there: the bit
// position of its first byte and its number of bytes.
struct BodySection {
  std::int32_t Bit = 0;
  std::int32_t Bytes = 0;
};
Failure ExtractBody(const BitStream& bits, std::int32_t& cursor, TapeImage& image,
                    std::vector<BodySection>* sections = nullptr);

}  // namespace cassdec
