#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tapegen {

// Sample values that slice clearly to each level.
inline constexpr std::uint8_t HighSample = 200;
inline constexpr std::uint8_t MidSample = 128;
inline constexpr std::uint8_t LowSample = 56;

// One cycle: a high run then a low run, in samples.
struct CycleShape {
  int High;
  int Low;
};

// How bits are rendered. The decoder counts every cycle after the first one
// sample short, so each shape keeps clear of its threshold either way.
struct CycleLengths {
  CycleShape One{16, 16};
  CycleShape Zero{8, 8};
};

// A recording described as runs of samples, e.g. Signal().High(13).Low(12).
struct Signal {
  std::vector<std::uint8_t> Samples;

  Signal& High(int n) { return Run(HighSample, n); }
  Signal& Low(int n) { return Run(LowSample, n); }
  Signal& Mid(int n) { return Run(MidSample, n); }
  Signal& Run(std::uint8_t value, int n);
  Signal& Raw(std::initializer_list<std::uint8_t> values);
  Signal& Cycle(CycleShape shape) { return High(shape.High).Low(shape.Low); }
  Signal& Cycles(CycleShape shape, int count);
  Signal& Bit(int bit, const CycleLengths& lengths = {});
  Signal& Bits(std::span<const std::uint8_t> bits, const CycleLengths& lengths = {});
  Signal& Bits(std::initializer_list<std::uint8_t> bits, const CycleLengths& lengths = {});
  // Eight bits, least significant first.
  Signal& Byte(std::uint8_t byte, const CycleLengths& lengths = {});
  Signal& Bytes(std::span<const std::uint8_t> bytes, const CycleLengths& lengths = {});
  // Dead-zone samples (127 to 129) from a fixed pseudo-random sequence.
  Signal& Hiss(std::int64_t n);
};

}  // namespace tapegen
