/*
 * Tallies samples against the two edges of the dead zone, counts the extremes 0 and 255 and adds
 * up the values. With SSE2, CountLevels works through blocks of 16 and hands the remaining 0 to 15
 * samples to CountLevelsPlain; otherwise it only forwards to it. Both must give equal results, so
 * a rule changed in one has to change in the other.
 */
#include "info/level_counts.h"

#include <algorithm>

#include "signal/slicing.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CASSDEC_SSE2 1
#endif

namespace cassdec::info {

LevelCounts CountLevelsPlain(const std::uint8_t* samples, std::int64_t n) {
  LevelCounts counts;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t v = samples[i];
    counts.High += v > DeadZoneHighest ? 1 : 0;
    counts.Low += v < DeadZoneLowest ? 1 : 0;
    counts.Clipped += v == 0 || v == 255 ? 1 : 0;
    counts.Sum += v;
  }
  return counts;
}

#ifdef CASSDEC_SSE2
namespace {

// The sum of the 16 bytes of `v`.
std::int64_t SumOfBytes(__m128i v) {
  // Against zero, the sum of absolute differences is the plain sum, given as one 64-bit total for
  // each half of 8 bytes.
  const __m128i halves = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si64(halves) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves));
}

}  // namespace

LevelCounts CountLevels(const std::uint8_t* samples, std::int64_t n) {
  LevelCounts counts;
  std::int64_t notHigh = 0, done = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i highestNotHigh = _mm_set1_epi8(static_cast<char>(DeadZoneHighest));
  const __m128i highestLow = _mm_set1_epi8(static_cast<char>(DeadZoneLowest - 1));
  while (n - done >= 16) {
    // Per-lane counters of one byte each, emptied before they can overflow:
    // a comparison gives 0xFF (-1) in each lane that matches.
    // A saturating v - edge is zero exactly for v <= edge.
    __m128i notHighLanes = zero, lowLanes = zero, clipped = zero, sum = zero;
    // A lane gains at most 1 per block, so 255 blocks fit a byte and a 256th could wrap it to 0.
    // With n = 5000 the rounds take 255 and 57 blocks and leave 8 samples.
    const std::int64_t blocks = std::min<std::int64_t>((n - done) / 16, 255);
    for (std::int64_t b = 0; b < blocks; ++b, done += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + done));
      notHighLanes = _mm_sub_epi8(notHighLanes, _mm_cmpeq_epi8(_mm_subs_epu8(v, highestNotHigh), zero));
      lowLanes = _mm_sub_epi8(lowLanes, _mm_cmpeq_epi8(_mm_subs_epu8(v, highestLow), zero));
      clipped = _mm_sub_epi8(clipped, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, full)));
      sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
    }
    notHigh += SumOfBytes(notHighLanes);
    counts.Low += SumOfBytes(lowLanes);
    counts.Clipped += SumOfBytes(clipped);
    counts.Sum += _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
  }
  // The lanes counted what is not high, so High is the rest of the samples done so far; the tail
  // is added after this.
  counts.High = done - notHigh;
  const LevelCounts rest = CountLevelsPlain(samples + done, n - done);
  counts.High += rest.High;
  counts.Low += rest.Low;
  counts.Clipped += rest.Clipped;
  counts.Sum += rest.Sum;
  return counts;
}
#else
LevelCounts CountLevels(const std::uint8_t* samples, std::int64_t n) { return CountLevelsPlain(samples, n); }
#endif

}  // namespace cassdec::info
