#include "tape/byte_reader.h"

#include <bit>
#include <cstring>

namespace cassdec {
namespace {

std::uint8_t EntryAt(const BitStream& bits, std::int32_t q) {
  return q >= 0 && q < bits.N ? bits.Bits[static_cast<std::size_t>(q)] : 0;
}

}  // namespace

std::uint8_t ReadByteAt(const BitStream& bits, std::int32_t p) {
  if (std::endian::native == std::endian::little && p >= 0 && p <= bits.N - 8) {
    // All eight entries decoded: read them as one word of 0 and 1 bytes and
    // gather byte k's bit into bit k with one multiplication.
    std::uint64_t word = 0;
    std::memcpy(&word, bits.Bits.data() + p, sizeof word);
    return static_cast<std::uint8_t>((word * 0x0102040810204080u) >> 56);
  }
  unsigned value = 0;
  for (int k = 0; k < 8; ++k) value |= unsigned{EntryAt(bits, p + k)} << k;
  return static_cast<std::uint8_t>(value);
}

StartSearch FindStartByte(const BitStream& bits, std::int32_t from) {
  const std::int32_t last = SearchBound(bits);
  for (std::int32_t p = from; p <= last; ++p) {
    if (ReadByteAt(bits, p) == StartByte) return {p, true};
  }
  return {last, false};
}

}  // namespace cassdec
