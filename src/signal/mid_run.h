#pragma once

#include <cstdint>

namespace cassdec {

// The end of a run of mid samples: the first index from `from` on, below
// `to`, whose byte does not slice mid, or `to` where there is none. For the
// long quiet stretches of a side, 64 samples at a time by a test that looks
// at them all at once, the last ones one at a time.
//
// Eight bytes at a time in a 64-bit word, on any processor.
std::int32_t MidRunEndByWords(const std::uint8_t* bytes, std::int32_t from, std::int32_t to);
// Two 32-byte compares, on a processor with AVX2 only (HasAvx2).
std::int32_t MidRunEndAvx2(const std::uint8_t* bytes, std::int32_t from, std::int32_t to);

}  // namespace cassdec
