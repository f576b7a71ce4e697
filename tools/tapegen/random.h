#pragma once

#include <algorithm>
#include <cstdint>

namespace tapegen {

// A small generator of its own (xorshift), so that recordings and the
// habits drawn are the same on every system.
struct Random {
  std::uint32_t State;
  // Uniform in [-1, 1].
  double Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return static_cast<double>(State) / 2147483647.5 - 1.0;
  }
  // Uniform in [0, 1).
  double Unit() { return std::min(0.5 * (Next() + 1), 0.999999); }
  double Between(double low, double high) { return low + (high - low) * Unit(); }
  int Below(int n) { return static_cast<int>(Unit() * n); }
  int IntBetween(int low, int high) { return low + Below(high - low + 1); }
};

}  // namespace tapegen
