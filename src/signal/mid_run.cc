#include "signal/mid_run.h"

#include <bit>
#include <cstring>

#include "signal/slicing.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CASSDEC_MID_RUN_AVX2 1
#endif

namespace cassdec {
namespace {

bool IsMidByte(std::uint8_t v) {
  return static_cast<std::uint8_t>(v - DeadZoneLowest) <= DeadZoneHighest - DeadZoneLowest;
}

// The rest of a run one byte at a time: after a piece that is not all mid,
// and below the last whole piece.
std::int32_t MidRunEndByBytes(const std::uint8_t* bytes, std::int32_t from, std::int32_t to) {
  while (from < to && IsMidByte(bytes[from])) ++from;
  return from;
}

constexpr std::uint64_t EachByte(std::uint8_t v) { return 0x0101010101010101u * v; }

// The top bit of some byte of the result is set where some byte of `word`
// does not slice mid, and of none where all do. Taking 127 from every byte
// at once borrows across bytes only out of a byte below 127 (and on through
// the 127s above it): the least significant byte that is not mid comes out
// as itself less 127, 3 or more, and those below it as 0 to 2. Adding 125
// to every byte then sets the top bit of one of 3 to 130, and carries only
// out of one whose top bit is set already.
std::uint64_t NotMidBytes(std::uint64_t word) {
  const std::uint64_t offset = word - EachByte(DeadZoneLowest);
  return (offset + EachByte(0x80 - (DeadZoneHighest - DeadZoneLowest + 1))) | offset;
}

}  // namespace

std::int32_t MidRunEndByWords(const std::uint8_t* bytes, std::int32_t from, std::int32_t to) {
  constexpr std::uint64_t top = EachByte(0x80);
  for (; from <= to - 64; from += 64) {
    std::uint64_t notMid = 0;
    for (int i = 0; i < 64; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + from + i, sizeof word);
      notMid |= NotMidBytes(word);
    }
    if ((notMid & top) != 0) break;
  }
  if constexpr (std::endian::native == std::endian::little) {
    // The piece that ends the run, a word at a time: in a word read with its
    // first byte least significant, the lowest top bit set is the first
    // byte that is not mid.
    for (; from <= to - 8; from += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + from, sizeof word);
      if (const std::uint64_t notMid = NotMidBytes(word) & top) return from + std::countr_zero(notMid) / 8;
    }
  }
  return MidRunEndByBytes(bytes, from, to);
}

#ifdef CASSDEC_MID_RUN_AVX2
#define CASSDEC_TARGET_MID_RUN_AVX2 __attribute__((target("avx2,bmi")))

namespace {

// Each of 32 bytes less 127: 0 to 2 where it is mid. Less 2 with saturation,
// that is zero only there, and the larger of two such only where both are.
CASSDEC_TARGET_MID_RUN_AVX2 inline __m256i Offsets(const std::uint8_t* p) {
  return _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                         _mm256_set1_epi8(static_cast<char>(DeadZoneLowest)));
}

CASSDEC_TARGET_MID_RUN_AVX2 inline __m256i Outside(__m256i offsets) {
  return _mm256_subs_epu8(offsets, _mm256_set1_epi8(DeadZoneHighest - DeadZoneLowest));
}

// Bit i set where byte i of the 32 is not mid.
CASSDEC_TARGET_MID_RUN_AVX2 inline std::uint32_t NotMidMask(__m256i offsets) {
  return ~static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(Outside(offsets), _mm256_setzero_si256())));
}

}  // namespace

CASSDEC_TARGET_MID_RUN_AVX2 std::int32_t MidRunEndAvx2(const std::uint8_t* bytes, std::int32_t from,
                                                       std::int32_t to) {
  for (; from <= to - 64; from += 64) {
    const __m256i first = Offsets(bytes + from);
    const __m256i second = Offsets(bytes + from + 32);
    const __m256i outside = Outside(_mm256_max_epu8(first, second));
    if (_mm256_testz_si256(outside, outside) != 0) continue;
    // The piece that ends the run: its first byte that is not mid.
    if (const std::uint32_t firstHalf = NotMidMask(first)) return from + std::countr_zero(firstHalf);
    return from + 32 + std::countr_zero(NotMidMask(second));
  }
  return MidRunEndByBytes(bytes, from, to);
}
#else
std::int32_t MidRunEndAvx2(const std::uint8_t* bytes, std::int32_t from, std::int32_t to) {
  return MidRunEndByWords(bytes, from, to);
}
#endif

}  // namespace cassdec
