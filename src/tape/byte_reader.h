#pragma once

#include <cstdint>

#include "signal/bit_stream.h"

namespace cassdec {

// Precedes the header block and every data section on the tape.
inline constexpr std::uint8_t StartByte = 0x7F;

// The byte whose bit k (least significant first) is the entry at p + k;
// entries outside the decoded bits read as 0.
std::uint8_t ReadByteAt(const BitStream& bits, std::int32_t p);

struct StartSearch {
  std::int32_t Position;  // where the start byte begins, when found
  bool Found;
};

// The first position from `from` up to and including N - 17 at which a start
// byte begins. N - 17 is the last position that leaves a byte of decoded bits
// after the start byte.
StartSearch FindStartByte(const BitStream& bits, std::int32_t from);

}  // namespace cassdec
