#include "signal/demodulate.h"

#include <bit>

#include "signal/wav_header.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define CASSDEC_SSE2 1
#endif

namespace cassdec {
namespace {

// The samples as the cycle pass reads them: pointer and size held by value,
// so that stores into the bit stream cannot make the compiler reload them.
struct Samples {
  const std::uint8_t* Bytes;
  std::int32_t Size;
};

}  // namespace

LevelBits LevelBitsOf32Plain(const std::uint8_t* samples) {
  LevelBits bits;
  for (int i = 0; i < 32; ++i) {
    bits.High |= std::uint32_t{samples[i] >= 130} << i;
    bits.NotLow |= std::uint32_t{samples[i] >= 127} << i;
  }
  return bits;
}

LevelBits LevelBitsOf32(const std::uint8_t* samples) {
#ifdef CASSDEC_SSE2
  // The sign bit of v - 2 (saturating) is set exactly for v >= 130, that of
  // v + 1 (saturating) exactly for v >= 127.
  LevelBits bits;
  for (std::ptrdiff_t half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 16 * half));
    bits.High |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_subs_epu8(v, _mm_set1_epi8(2))))
                 << (16 * half);
    bits.NotLow |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_adds_epu8(v, _mm_set1_epi8(1))))
                   << (16 * half);
  }
  return bits;
#else
  return LevelBitsOf32Plain(samples);
#endif
}

namespace {

bool IsMid(std::uint8_t v) { return static_cast<std::uint8_t>(v - 127) <= 2; }

// Bit i is set where sample p + i is not of level L, for the 32 samples from p.
template <Level L>
std::uint32_t OthersAt(const std::uint8_t* p) {
  const LevelBits bits = LevelBitsOf32(p);
  if constexpr (L == Level::High) return ~bits.High;
  if constexpr (L == Level::Low) return bits.NotLow;
  return bits.High | ~bits.NotLow;
}

// The first position from `from` whose sample is not of level L, at most
// Size: 32 samples at a time, the last ones one at a time.
template <Level L>
std::int32_t RunEnd(Samples s, std::int32_t from) {
  for (; from <= s.Size - 32; from += 32) {
    if (const std::uint32_t others = OthersAt<L>(s.Bytes + from)) return from + std::countr_zero(others);
  }
  while (from < s.Size && SliceSample(s.Bytes[from]) == L) ++from;
  return from;
}

// Skips mid samples; a clean signal has none, so that case is tested first.
std::int32_t SkipMid(Samples s, std::int32_t from) {
  if (from < s.Size && !IsMid(s.Bytes[from])) return from;
  return RunEnd<Level::Mid>(s, from);
}

// The two runs of a cycle whose first run is of level First.
template <Level First, Level Second>
std::int32_t MeasureRuns(Samples s, std::int32_t& cursor) {
  const std::int32_t firstStart = cursor;
  const std::int32_t firstEnd = RunEnd<First>(s, firstStart);
  const std::int32_t secondStart = SkipMid(s, firstEnd);
  cursor = RunEnd<Second>(s, secondStart);
  return (firstEnd - firstStart) + (cursor - secondStart);
}

// Level bits of the samples from the cursor on: bit i stands for sample
// cursor + i. Bits at and past Valid are clear: past the end nothing is high
// or mid.
struct Window {
  std::uint64_t High = 0;
  std::uint64_t Mid = 0;
  int Valid = 0;  // at most 63, so that bit 63 is always past the end
};

constexpr std::uint64_t Guard = std::uint64_t{1} << 63;

// Trailing zeros of a value known not to be zero.
int LowestBit(std::uint64_t nonzero) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(nonzero);
#else
  return std::countr_zero(nonzero);
#endif
}

// Appends the levels of the 32 samples at p; the window must hold fewer than 32.
void Refill(Window& w, const std::uint8_t* p) {
  const LevelBits bits = LevelBitsOf32(p);
  w.High |= std::uint64_t{bits.High} << w.Valid;
  w.Mid |= std::uint64_t{bits.NotLow & ~bits.High} << w.Valid;
  w.Valid += 32;
}

// Measures the cycle at the start of the window when it is plain: it ends
// inside the window, and no mid sample comes before its end. Its runs are
// then runs of high and of not high, its count is its length, and the general
// rule gives the same result. Returns false for any other cycle.
bool MeasurePlainCycle(const Window& w, int& end) {
  if (w.High & 1) {
    const int firstEnd = LowestBit(~w.High);  // bits past the end are not high
    end = firstEnd + LowestBit((w.High | Guard) >> firstEnd);
  } else {
    const int firstEnd = LowestBit(w.High | Guard);
    end = firstEnd + LowestBit(~w.High >> firstEnd);
  }
  return end < w.Valid && (w.Mid == 0 || (w.Mid & ((std::uint64_t{1} << end) - 1)) == 0);
}

// Moves the window on by n samples, n < 64.
void Advance(Window& w, int n) {
  w.High >>= n;
  w.Mid >>= n;
  w.Valid -= n;
}

std::int32_t MeasureCycleOf(Samples s, std::int32_t& cursor) {
  cursor = SkipMid(s, cursor);
  if (cursor >= s.Size) return 0;
  return s.Bytes[cursor] >= 130 ? MeasureRuns<Level::High, Level::Low>(s, cursor)
                                : MeasureRuns<Level::Low, Level::High>(s, cursor);
}

}  // namespace

std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor) {
  return MeasureCycleOf({samples.Bytes.get(), samples.Size}, cursor);
}

namespace {

template <bool Traced>
DemodulationEnd Demodulate(Samples s, BitStream& bits, CycleTrace* trace) {
  std::int32_t n = 0;  // kept local: stores to the bytes of Bits may alias bits.N
  DemodulationEnd end = DemodulationEnd::EndOfSamples;
  std::int32_t cursor = WavHeaderSize;
  Window window;  // each sample's level is found once, 32 at a time
  const std::int32_t lastRefill = s.Size - 32;
  while (cursor < s.Size) {
    if (window.Valid < 32 && cursor + window.Valid <= lastRefill) {
      Refill(window, s.Bytes + cursor + window.Valid);
    }
    std::int32_t count = 0;
    const std::int32_t start = cursor;
    if (int cycleEnd = 0; MeasurePlainCycle(window, cycleEnd)) {
      count = cycleEnd;
      cursor += cycleEnd;
      Advance(window, cycleEnd + 1);
    } else {
      // Mid samples, long runs and the last samples: one run at a time.
      count = MeasureCycleOf(s, cursor);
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

DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits, CycleTrace* trace) {
  const Samples s{samples.Bytes.get(), samples.Size};
  if (trace == nullptr) return Demodulate<false>(s, bits, nullptr);
  trace->Start.clear();
  trace->Count.clear();
  return Demodulate<true>(s, bits, trace);
}

}  // namespace cassdec
