/*
 * Builds a recording by appending runs of samples. Bytes break down into bits, bits into cycles
 * and cycles into a high and a low run, and each call returns the signal itself so that calls
 * chain.
 */
#include "tapegen/signal.h"

namespace tapegen {

// A negative count would become a huge size in the cast, so callers must pass zero or more.
Signal& Signal::Run(std::uint8_t value, int n) {
  Samples.insert(Samples.end(), static_cast<std::size_t>(n), value);
  return *this;
}

Signal& Signal::Raw(std::initializer_list<std::uint8_t> values) {
  Samples.insert(Samples.end(), values);
  return *this;
}

Signal& Signal::Cycles(CycleShape shape, int count) {
  for (int i = 0; i < count; ++i) Cycle(shape);
  return *this;
}

Signal& Signal::Bit(int bit, const CycleLengths& lengths) {
  return Cycle(bit != 0 ? lengths.One : lengths.Zero);
}

Signal& Signal::Bits(std::span<const std::uint8_t> bits, const CycleLengths& lengths) {
  for (const std::uint8_t bit : bits) Bit(bit, lengths);
  return *this;
}

Signal& Signal::Bits(std::initializer_list<std::uint8_t> bits, const CycleLengths& lengths) {
  return Bits(std::span(bits.begin(), bits.size()), lengths);
}

Signal& Signal::Byte(std::uint8_t byte, const CycleLengths& lengths) {
  for (int k = 0; k < 8; ++k) Bit((byte >> k) & 1, lengths);
  return *this;
}

Signal& Signal::Bytes(std::span<const std::uint8_t> bytes, const CycleLengths& lengths) {
  for (const std::uint8_t byte : bytes) Byte(byte, lengths);
  return *this;
}

// The state restarts on each call, so equal lengths give equal hiss. The value comes from the
// upper bits because the low bits of such a generator repeat quickly.
Signal& Signal::Hiss(std::int64_t n) {
  std::uint32_t state = 12345;
  Samples.reserve(Samples.size() + static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    Samples.push_back(static_cast<std::uint8_t>(127 + (state >> 16) % 3));
  }
  return *this;
}

}  // namespace tapegen
