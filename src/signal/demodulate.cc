#include "signal/demodulate.h"

#include <algorithm>
#include <bit>

#include "signal/check.h"
#include "signal/wav_header.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CASSDEC_SSE2 1
#endif

// Every 64-bit ARM processor has NEON: there it is the baseline.
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define CASSDEC_NEON 1
#endif

// The levels of 32 samples from one 32-byte load where the processor has
// AVX2, chosen at run time; the SSE2 path stays the baseline.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CASSDEC_AVX2 1
#define CASSDEC_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#endif

namespace cassdec {
namespace {

// The samples as the cycle pass reads them: pointer and size held by value,
// so that stores into the bit stream cannot make the compiler reload them.
struct Samples {
  const std::uint8_t* Bytes;
  std::int32_t Size;
};

// Saturating shifts that bring the dead zone's edges to the sign bit: that
// of v - HighShift is set exactly when v slices high, that of v + NotLowShift
// exactly when v does not slice low.
constexpr char HighShift = DeadZoneHighest + 1 - 0x80;
constexpr char NotLowShift = 0x80 - DeadZoneLowest;

}  // namespace

LevelBits LevelBitsOf32Plain(const std::uint8_t* samples) {
  LevelBits bits;
  for (int i = 0; i < 32; ++i) {
    bits.High |= std::uint32_t{samples[i] > DeadZoneHighest} << i;
    bits.NotLow |= std::uint32_t{samples[i] >= DeadZoneLowest} << i;
  }
  return bits;
}

#ifdef CASSDEC_NEON
LevelBits LevelBitsOf32Neon(const std::uint8_t* samples) {
  // NEON has no mask of sign bits: each lane's comparison is weighted by its
  // bit within a byte (1, 2, 4 ... 128) and three pairwise additions gather
  // the 64 lanes into the two 32-bit masks, High in the low half.
  static constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weight = vld1q_u8(weights);
  const uint8x16_t low = vld1q_u8(samples);
  const uint8x16_t high = vld1q_u8(samples + 16);
  const uint8x16_t highLow = vandq_u8(vcgeq_u8(low, vdupq_n_u8(DeadZoneHighest + 1)), weight);
  const uint8x16_t highHigh = vandq_u8(vcgeq_u8(high, vdupq_n_u8(DeadZoneHighest + 1)), weight);
  const uint8x16_t notLowLow = vandq_u8(vcgeq_u8(low, vdupq_n_u8(DeadZoneLowest)), weight);
  const uint8x16_t notLowHigh = vandq_u8(vcgeq_u8(high, vdupq_n_u8(DeadZoneLowest)), weight);
  const uint8x16_t pairs = vpaddq_u8(vpaddq_u8(highLow, highHigh), vpaddq_u8(notLowLow, notLowHigh));
  const std::uint64_t both = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pairs, pairs)), 0);
  return {static_cast<std::uint32_t>(both), static_cast<std::uint32_t>(both >> 32)};
}

bool HasNeon() { return true; }
#else
LevelBits LevelBitsOf32Neon(const std::uint8_t* samples) { return LevelBitsOf32(samples); }
bool HasNeon() { return false; }
#endif

LevelBits LevelBitsOf32(const std::uint8_t* samples) {
#ifdef CASSDEC_NEON
  return LevelBitsOf32Neon(samples);
#elif defined(CASSDEC_SSE2)
  LevelBits bits;
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * half));
    bits.High |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_subs_epu8(v, _mm_set1_epi8(HighShift))))
                 << (16 * half);
    bits.NotLow |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(v, _mm_set1_epi8(NotLowShift))))
                   << (16 * half);
  }
  return bits;
#else
  return LevelBitsOf32Plain(samples);
#endif
}

#ifdef CASSDEC_AVX2
CASSDEC_TARGET_AVX2 LevelBits LevelBitsOf32Avx2(const std::uint8_t* samples) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
  return {
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_subs_epu8(v, _mm256_set1_epi8(HighShift)))),
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_adds_epu8(v, _mm256_set1_epi8(NotLowShift))))};
}

bool HasAvx2() {
  static const bool has =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return has;
}
#else
LevelBits LevelBitsOf32Avx2(const std::uint8_t* samples) { return LevelBitsOf32(samples); }
bool HasAvx2() { return false; }
#endif

namespace {

using Classifier = LevelBits (*)(const std::uint8_t*);

// Everything the cycle pass runs is inlined into it, so that it is compiled
// for the instructions of the classifier it is given.
#if defined(__GNUC__) || defined(__clang__)
#define CASSDEC_INLINE [[gnu::always_inline]] inline
#else
#define CASSDEC_INLINE inline
#endif

bool IsMid(std::uint8_t v) {
  return static_cast<std::uint8_t>(v - DeadZoneLowest) <= DeadZoneHighest - DeadZoneLowest;
}

// Bit i is set where sample p + i is not of level L, for the 32 samples from p.
template <Level L, Classifier Classify>
CASSDEC_INLINE std::uint32_t OthersAt(const std::uint8_t* p) {
  const LevelBits bits = Classify(p);
  if constexpr (L == Level::High) return ~bits.High;
  if constexpr (L == Level::Low) return bits.NotLow;
  return bits.High | ~bits.NotLow;
}

// The first position from `from` whose sample is not of level L, at most
// Size: 32 samples at a time, the last ones one at a time.
template <Level L, Classifier Classify>
CASSDEC_INLINE std::int32_t RunEnd(Samples s, std::int32_t from) {
  for (; from <= s.Size - 32; from += 32) {
    if (const std::uint32_t others = OthersAt<L, Classify>(s.Bytes + from))
      return from + std::countr_zero(others);
  }
  while (from < s.Size && SliceSample(s.Bytes[from]) == L) ++from;
  return from;
}

// Skips mid samples; a clean signal has none, so that case is tested first.
template <Classifier Classify>
CASSDEC_INLINE std::int32_t SkipMid(Samples s, std::int32_t from) {
  if (from < s.Size && !IsMid(s.Bytes[from])) return from;
  return RunEnd<Level::Mid, Classify>(s, from);
}

// The two runs of a cycle whose first run is of level First.
template <Level First, Level Second, Classifier Classify>
CASSDEC_INLINE std::int32_t MeasureRuns(Samples s, std::int32_t& cursor) {
  const std::int32_t firstStart = cursor;
  const std::int32_t firstEnd = RunEnd<First, Classify>(s, firstStart);
  const std::int32_t secondStart = SkipMid<Classify>(s, firstEnd);
  cursor = RunEnd<Second, Classify>(s, secondStart);
  return (firstEnd - firstStart) + (cursor - secondStart);
}

// Level bits of the samples from the cursor on, kept as the masks the bit
// scans read: bit i of NotHigh is set where sample cursor + i is not high,
// and so on. Bits at and past Valid are set in all three: past the end every
// scan stops at once.
struct LevelWindow {
  std::uint64_t NotHigh = ~std::uint64_t{0};
  std::uint64_t NotMid = ~std::uint64_t{0};
  std::uint64_t NotLow = ~std::uint64_t{0};
  int Valid = 0;  // at most 63, so that bit 63 is always past the end
};

// Trailing zeros of a value known not to be zero.
int LowestBit(std::uint64_t nonzero) {
  CASSDEC_EXPECT(nonzero != 0);
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(nonzero);
#else
  return std::countr_zero(nonzero);
#endif
}

// Appends the levels of the 32 samples at p; the window must hold fewer than 32.
CASSDEC_INLINE void Append(LevelWindow& w, LevelBits bits) {
  CASSDEC_EXPECT(w.Valid >= 0 && w.Valid < 32);
  w.NotHigh &= ~(std::uint64_t{bits.High} << w.Valid);
  w.NotMid &= ~(std::uint64_t{bits.NotLow & ~bits.High} << w.Valid);
  w.NotLow &= ~(std::uint64_t{~bits.NotLow} << w.Valid);
  w.Valid += 32;
}

template <Classifier Classify>
CASSDEC_INLINE void Refill(LevelWindow& w, const std::uint8_t* p) {
  Append(w, Classify(p));
}

// Measures the cycle at the start of the window by the general rule, with
// bit scans: skip mid samples, the first run, skip mid samples, the run on
// the other side. Every mask has bit 63 set, so no scan meets zero and no
// shift reaches 64. A cycle is taken only when the sample that ends it lies
// inside the window: a scan that reaches past the end stops there, and each
// scan starts where the one before stopped. Returns false when the cycle
// does not end inside the window.
bool MeasureWindowCycle(const LevelWindow& w, int& count, int& end) {
  CASSDEC_EXPECT(w.Valid >= 0 && w.Valid <= 63);
  CASSDEC_EXPECT((w.NotHigh & w.NotMid & w.NotLow) >> 63 == 1);
  // Most cycles start on a sample that is not mid: no scan for them.
  const int firstStart = (w.NotMid & 1) != 0 ? 0 : LowestBit(w.NotMid);
  const bool highFirst = ((w.NotHigh >> firstStart) & 1) == 0;
  const int firstEnd = firstStart + LowestBit((highFirst ? w.NotHigh : w.NotLow) >> firstStart);
  const int secondStart = firstEnd + LowestBit(w.NotMid >> firstEnd);
  end = secondStart + LowestBit((highFirst ? w.NotLow : w.NotHigh) >> secondStart);
  count = (firstEnd - firstStart) + (end - secondStart);
  return end < w.Valid;
}

// A mask moved on by n bits, n < 64, its top bit copied into those vacated.
std::uint64_t ShiftKeepingTop(std::uint64_t mask, int n) {
  CASSDEC_EXPECT(n >= 0 && n < 64);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(mask) >> n);
}

// Moves the window on by n samples, n < 64.
void Advance(LevelWindow& w, int n) {
  CASSDEC_EXPECT(n <= w.Valid);
  w.NotHigh = ShiftKeepingTop(w.NotHigh, n);
  w.NotMid = ShiftKeepingTop(w.NotMid, n);
  w.NotLow = ShiftKeepingTop(w.NotLow, n);
  w.Valid -= n;
}

template <Classifier Classify>
CASSDEC_INLINE std::int32_t MeasureCycleOf(Samples s, std::int32_t& cursor) {
  cursor = SkipMid<Classify>(s, cursor);
  if (cursor >= s.Size) return 0;
  return s.Bytes[cursor] > DeadZoneHighest ? MeasureRuns<Level::High, Level::Low, Classify>(s, cursor)
                                           : MeasureRuns<Level::Low, Level::High, Classify>(s, cursor);
}

}  // namespace

std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor) {
  return MeasureCycleOf<LevelBitsOf32>({samples.Bytes.get(), samples.Size}, cursor);
}

namespace {

// The cycle pass, inlined into one function per classifier so that each is
// compiled for the instructions its classifier needs.
template <bool Traced, Classifier Classify>
CASSDEC_INLINE DemodulationEnd Demodulate(Samples s, BitStream& bits, CycleTrace* trace) {
  std::int32_t n = 0;  // kept local: stores to the bytes of Bits may alias bits.N
  DemodulationEnd end = DemodulationEnd::EndOfSamples;
  std::int32_t cursor = WavHeaderSize;
  LevelWindow window;  // each sample's level is found once, 32 at a time
  const std::int32_t lastRefill = s.Size - 32;
  while (cursor < s.Size) {
    // Far from the end and from the capacity, the cycles that the window
    // holds need no other test: the bounds are tested at each refill only,
    // since between two the window holds at most 63 samples and each cycle
    // takes two or more of them. A refill appends the 32 samples from
    // `fill`, classified before the window needs them so that their load
    // waits for no cycle, and classifies the next 32. The cursor is where
    // `fill` less the window's samples points, so that each cycle only moves
    // the window on.
    const std::uint8_t* fill = s.Bytes + cursor + window.Valid;  // the first sample not in the window
    const auto cursorNow = [&] { return static_cast<std::int32_t>(fill - s.Bytes) - window.Valid; };
    std::uint8_t* out = bits.Bits.data() + n;
    if (cursor + 64 <= lastRefill && n <= BitCapacity - 32) {
      const std::uint8_t* const lastOut = bits.Bits.data() + (BitCapacity - 32);
      const std::uint8_t* const lastFill = s.Bytes + (s.Size - 64);
      LevelBits ahead = Classify(fill);
      for (int cycleCount = 0, cycleEnd = 0;;) {
        if (window.Valid < 32) {
          if (fill > lastFill || out > lastOut) break;
          Append(window, ahead);
          fill += 32;
          ahead = Classify(fill);
        }
        if (!MeasureWindowCycle(window, cycleCount, cycleEnd)) break;
        *out++ = cycleCount > CycleThreshold ? 1 : 0;
        if constexpr (Traced) {
          trace->Start.push_back(cursorNow());
          trace->Count.push_back(cycleCount);
        }
        Advance(window, cycleEnd + 1);  // the sample that ended the cycle is not measured again
      }
    }
    cursor = cursorNow();
    n = static_cast<std::int32_t>(out - bits.Bits.data());
    if (cursor >= s.Size) break;
    // Otherwise one cycle with every test, then back to the window.
    if (window.Valid < 32 && cursor + window.Valid <= lastRefill) {
      Refill<Classify>(window, s.Bytes + cursor + window.Valid);
    }
    std::int32_t count = 0;
    const std::int32_t start = cursor;
    if (int cycleCount = 0, cycleEnd = 0; MeasureWindowCycle(window, cycleCount, cycleEnd)) {
      count = cycleCount;
      cursor += cycleEnd;
      Advance(window, cycleEnd + 1);
    } else {
      // Runs longer than the window and the last samples: one run at a time.
      count = MeasureCycleOf<Classify>(s, cursor);
      window = {};
      if (cursor >= s.Size) break;
    }
    if (n == BitCapacity) {
      end = DemodulationEnd::BitStreamFull;
      break;
    }
    bits.Bits[static_cast<std::size_t>(n++)] = count > CycleThreshold ? 1 : 0;
    if constexpr (Traced) {
      trace->Start.push_back(start);
      trace->Count.push_back(count);
    }
    ++cursor;  // the sample that ended the cycle is not measured again
  }
  bits.N = n;
  return end;
}

}  // namespace

namespace {

template <bool Traced>
DemodulationEnd DemodulateBaseline(Samples s, BitStream& bits, CycleTrace* trace) {
  return Demodulate<Traced, LevelBitsOf32>(s, bits, trace);
}

template <bool Traced>
#ifdef CASSDEC_AVX2
CASSDEC_TARGET_AVX2
#endif
    DemodulationEnd
    DemodulateAvx2(Samples s, BitStream& bits, CycleTrace* trace) {
  return Demodulate<Traced, LevelBitsOf32Avx2>(s, bits, trace);
}

}  // namespace

DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits, CycleTrace* trace,
                               LevelClassifier use) {
  const Samples s{samples.Bytes.get(), samples.Size};
  const bool wide = use == LevelClassifier::Best && HasAvx2();
  if (trace == nullptr)
    return wide ? DemodulateAvx2<false>(s, bits, nullptr) : DemodulateBaseline<false>(s, bits, nullptr);
  // Room for every cycle up front: each takes two samples or more.
  const auto most =
      static_cast<std::size_t>(std::min(BitCapacity, std::max(s.Size - WavHeaderSize, 0) / 2 + 1));
  trace->Start.clear();
  trace->Count.clear();
  trace->Start.reserve(most);
  trace->Count.reserve(most);
  return wide ? DemodulateAvx2<true>(s, bits, trace) : DemodulateBaseline<true>(s, bits, trace);
}

}  // namespace cassdec
