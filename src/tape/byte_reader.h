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

// The last position at which a start byte counts as found, N - 17: the last
// that leaves a whole byte of decoded bits after it. Negative when fewer than
// 17 bits were decoded.
inline std::int32_t SearchBound(const BitStream& bits) { return bits.N - 17; }

// The first position from `from` up to and including the search bound at
// which a start byte begins.
StartSearch FindStartByte(const BitStream& bits, std::int32_t from);

}  // namespace cassdec
