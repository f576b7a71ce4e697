#include "signal/demodulate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <utility>

#include "signal/check.h"
#include "signal/known_mid.h"
#include "signal/mid_run.h"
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
#include <cpuid.h>
#include <immintrin.h>
#define CASSDEC_AVX2 1
#define CASSDEC_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,pclmul")))
#endif

namespace cassdec {
namespace {

// The samples as the cycle pass reads them: pointer and size held by value,
// so that stores into the bit stream cannot make the compiler reload them.
struct Samples {
  const std::uint8_t* Bytes;
  std::int32_t Size;
  const KnownMid* Known;  // chunks known to be mid, or null
  // Samples from QuietFrom up to QuietTo that the block pass found mid, which
  // a mid run that reaches them passes over without reading them again.
  std::int32_t QuietFrom = 0;
  std::int32_t QuietTo = 0;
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
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("pclmul");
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

// How the end of a mid run is found between two indices: the first index
// from `from` below `to` whose sample is not mid, or `to`.
using MidRunScan = std::int32_t (*)(const std::uint8_t* bytes, std::int32_t from, std::int32_t to);

// The window's, 32 samples a step by its classifier.
template <Classifier Classify>
CASSDEC_INLINE std::int32_t MidRunBy32(const std::uint8_t* bytes, std::int32_t from, std::int32_t to) {
  return RunEnd<Level::Mid, Classify>({bytes, to, nullptr}, from);
}

// The end of a mid run from `from`. Where some chunks are known to be mid,
// each marked chunk it reaches is passed over unread, the others scanned up
// to their end.
template <MidRunScan Scan>
CASSDEC_INLINE std::int32_t MidRunEnd(Samples s, std::int32_t from) {
  if (s.Known == nullptr) return Scan(s.Bytes, from, s.Size);
  while (from < s.Size) {
    from = std::min(PastKnownMid(*s.Known, from), s.Size);
    const std::int32_t chunkEnd = static_cast<std::int32_t>(
        std::min<std::int64_t>(s.Size, ((std::int64_t{from} >> s.Known->Shift) + 1) << s.Known->Shift));
    from = Scan(s.Bytes, from, chunkEnd);
    NoteReached(*s.Known, from);
    if (from < chunkEnd) return from;
  }
  return s.Size;
}

// Skips mid samples; a clean signal has none, so that case is tested first.
// Quiet that the block pass found is passed over again unread.
template <Classifier Classify, MidRunScan Scan = MidRunBy32<Classify>>
CASSDEC_INLINE std::int32_t SkipMid(Samples s, std::int32_t from) {
  if (from < s.Size && !IsMid(s.Bytes[from])) return from;
  if (from < s.QuietTo) {
    if (from < s.QuietFrom) {
      Samples before = s;
      before.Size = s.QuietFrom;
      from = MidRunEnd<Scan>(before, from);
      if (from < s.QuietFrom) return from;
    }
    from = s.QuietTo;
  }
  return MidRunEnd<Scan>(s, from);
}

// The two runs of a cycle whose first run is of level First.
template <Level First, Level Second, Classifier Classify, MidRunScan Scan>
CASSDEC_INLINE std::int32_t MeasureRuns(Samples s, std::int32_t& cursor) {
  const std::int32_t firstStart = cursor;
  const std::int32_t firstEnd = RunEnd<First, Classify>(s, firstStart);
  const std::int32_t secondStart = SkipMid<Classify, Scan>(s, firstEnd);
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

template <Classifier Classify, MidRunScan Scan = MidRunBy32<Classify>>
CASSDEC_INLINE std::int32_t MeasureCycleOf(Samples s, std::int32_t& cursor) {
  cursor = SkipMid<Classify, Scan>(s, cursor);
  if (cursor >= s.Size) return 0;
  return s.Bytes[cursor] > DeadZoneHighest ? MeasureRuns<Level::High, Level::Low, Classify, Scan>(s, cursor)
                                           : MeasureRuns<Level::Low, Level::High, Classify, Scan>(s, cursor);
}

}  // namespace

std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor) {
  return MeasureCycleOf<LevelBitsOf32>({samples.Bytes.get(), samples.Size, samples.Known}, cursor);
}

namespace {

// Where the pass stands between two cycles: the next is measured from
// Cursor, and N bits are stored. Done once the samples or the capacity ran out.
struct PassState {
  std::int32_t Cursor = WavHeaderSize;
  std::int32_t N = 0;
  bool Done = false;
  DemodulationEnd End = DemodulationEnd::EndOfSamples;
};

// The cycle pass one cycle at a time, from the state's cursor on until it
// reaches `stop` or the end; it stops between two cycles.
template <bool Traced, Classifier Classify, MidRunScan Scan = MidRunBy32<Classify>>
CASSDEC_INLINE void WindowCycles(Samples s, BitStream& bits, CycleTrace* trace, PassState& state,
                                 std::int32_t stop) {
  std::int32_t n = state.N;  // kept local: stores to the bytes of Bits may alias bits.N
  std::int32_t cursor = state.Cursor;
  LevelWindow window;  // each sample's level is found once, 32 at a time
  const std::int32_t lastRefill = s.Size - 32;
  // The window's own loop stops past `stop` too, with room for the window
  // so that its cursor is past it then.
  const std::int32_t lastFillAt = stop >= s.Size - 128 ? s.Size - 64 : stop + 64;
  while (cursor < stop) {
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
      const std::uint8_t* const lastFill = s.Bytes + lastFillAt;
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
    if (cursor >= s.Size || cursor >= stop) break;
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
      count = MeasureCycleOf<Classify, Scan>(s, cursor);
      window = {};
      if (cursor >= s.Size) break;
    }
    if (n == BitCapacity) {
      state.End = DemodulationEnd::BitStreamFull;
      state.Done = true;
      break;
    }
    bits.Bits[static_cast<std::size_t>(n++)] = count > CycleThreshold ? 1 : 0;
    if constexpr (Traced) {
      trace->Start.push_back(start);
      trace->Count.push_back(count);
    }
    ++cursor;  // the sample that ended the cycle is not measured again
  }
  state.N = n;
  state.Cursor = cursor;
  if (cursor >= s.Size) state.Done = true;
}

template <bool Traced, Classifier Classify>
CASSDEC_INLINE DemodulationEnd Demodulate(Samples s, BitStream& bits, CycleTrace* trace) {
  PassState state;
  WindowCycles<Traced, Classify>(s, bits, trace, state, s.Size);
  bits.N = state.N;
  return state.End;
}

// The cycle pass 64 samples at a time. A cycle, measured from the sample
// after the one that ended the cycle before, is mid samples, a run, mid
// samples and a run on the other side, and ends on the first sample after
// that run. Where the runs' levels alternate (no run has the level of the
// one before it, across mid samples), and no cycle ends on a run of one
// sample (which the next cycle would not see), every cycle has two runs and
// the cycles end on every other run end (the first sample after a high or
// low run), each on the end of a run of the same level. A cycle's count is
// then the number of samples between two such ends that are not mid.
// Every other run end is taken with pdep or a prefix parity; that these are
// the ends of the runs of the cycles' second level tests both that the
// levels alternate and that no run end was taken out of turn. A block that
// fails that test or has a cycle end on a run of one sample is left to the
// window, which measures every cycle by the rule.
//
// What is carried from one block to the next:
struct BlockCarry {
  std::uint64_t High = 0;      // the block's last sample is high, in bit 0
  std::uint64_t Low = 0;       // ... low
  std::uint64_t EndAtTop = 1;  // ... ends a cycle
  std::uint64_t Odd = 0;       // run ends since the last cycle's end, mod 2
  std::uint64_t EndsHigh = 0;  // all ones where the cycles end on high runs, no bits where on low ones
  std::int32_t Pending = 0;    // samples since the last cycle's end that are not mid
};

// The carry at a cycle's start, the sample at `cursor - 1` having ended the
// cycle before (or being the header's, as good as mid), and the cycle's
// first run of level `first`.
BlockCarry CarryAt(Samples s, std::int32_t cursor, Level first) {
  BlockCarry carry;
  if (cursor > WavHeaderSize) {
    const Level level = SliceSample(s.Bytes[cursor - 1]);
    carry.High = level == Level::High ? 1 : 0;
    carry.Low = level == Level::Low ? 1 : 0;
  }
  carry.EndsHigh = first == Level::Low ? ~std::uint64_t{0} : 0;
  return carry;
}

// The level of the first sample from `cursor` that is not mid, within the
// next 64; Mid where they all are.
Level FirstLevel(Samples s, std::int32_t cursor) {
  for (const std::int32_t last = cursor + std::min(64, s.Size - cursor); cursor < last; ++cursor) {
    if (const Level level = SliceSample(s.Bytes[cursor]); level != Level::Mid) return level;
  }
  return Level::Mid;
}

CASSDEC_INLINE int CountOnes(std::uint64_t v) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_popcountll(v);
#else
  return std::popcount(v);
#endif
}

// Bit i of the result is the parity of bits 0 to i of v.
CASSDEC_INLINE std::uint64_t PrefixParity(std::uint64_t v) {
  v ^= v << 1;
  v ^= v << 2;
  v ^= v << 4;
  v ^= v << 8;
  v ^= v << 16;
  v ^= v << 32;
  return v;
}

enum class Parity { Shifts, Multiplying, Pdep };

#ifdef CASSDEC_AVX2
// BMI2's instructions, for the passes compiled for them: the bits of v
// below bit n (n < 64), and the bits of `from` put in order where `mask`
// has its bits.
CASSDEC_TARGET_AVX2 inline std::uint64_t BelowBmi2(std::uint64_t v, int n) {
  return _bzhi_u64(v, static_cast<unsigned>(n));
}
CASSDEC_TARGET_AVX2 inline std::uint64_t Deposit(std::uint64_t from, std::uint64_t mask) {
  return _pdep_u64(from, mask);
}
// The prefix parity by a carry-less multiplication by all ones.
CASSDEC_TARGET_AVX2 inline std::uint64_t PrefixParityByMultiplying(std::uint64_t v) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_set1_epi64x(-1), 0);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

template <bool Bmi2>
CASSDEC_INLINE std::uint64_t Below(std::uint64_t v, int n) {
#ifdef CASSDEC_AVX2
  if constexpr (Bmi2) return BelowBmi2(v, n);
#endif
  return v & ((std::uint64_t{1} << n) - 1);
}

// How many whole blocks from `at` lie before the next chunk known to be mid
// (as many as fit where none is known).
std::int32_t BlocksBeforeKnownMid(Samples s, std::int32_t at) {
  if (s.Known == nullptr) return INT32_MAX;
  const std::int32_t marked = NextKnownMid(*s.Known, at);
  return marked < 0 ? INT32_MAX : (marked - at) / 64;
}

// How many blocks the block pass runs between two looks at whether quiet
// follows them: often enough that a long quiet is passed over nearly whole,
// seldom enough that looking costs the blocks of a tape nothing.
constexpr std::int32_t QuietLook = QuietLookSamples / 64;

// The window's stretches between the blocks, compiled apart from them so
// that the blocks' registers do not crowd the window's loop.
using Stretch = void (*)(Samples, BitStream&, CycleTrace*, PassState&, std::int32_t);

template <bool Traced, Classifier Classify, Parity By, bool Bmi2, Stretch WindowStretch, MidRunScan QuietScan>
CASSDEC_INLINE DemodulationEnd DemodulateByBlocks(Samples s, BitStream& bits, CycleTrace* trace) {
  PassState state;
  const std::int32_t lastBlock = s.Size - 64;
  int stretch = 1;  // blocks left to the window after one that fails
  while (!state.Done) {
    const std::int32_t from = state.Cursor;
    std::int32_t at = from;  // the block's first sample
    std::int32_t cycleStart = from;
    std::uint8_t* out = bits.Bits.data() + state.N;
    const Level first = FirstLevel(s, from);
    BlockCarry c = CarryAt(s, from, first);
    // A long quiet: the window passes over it as fast, and on a noisy
    // recording, where quiet comes in runs of 64 and more between the
    // cycles of the noise, it stays with the window.
    bool failed = first == Level::Mid;
    // Blocks whose samples all lie before the end, each storing at most 32
    // bits (a cycle takes two samples or more) within the capacity: as many
    // as the bits left room for when a stretch began, then again.
    for (std::int32_t lastAt = at; !failed && at == lastAt;) {
      const auto room = static_cast<std::int32_t>(bits.Bits.data() + BitCapacity - out);
      const std::int32_t fit = at > lastBlock ? 0 : std::min((lastBlock - at) / 64 + 1, room / 32);
      std::int32_t blocks = std::min({fit, BlocksBeforeKnownMid(s, at), QuietLook});
      std::int32_t quietFrom = -1;  // where mid samples were met that change nothing carried
      if (blocks == 0) {
        if (fit == 0) break;
        // At a chunk known to be mid: passed over below where no level is
        // carried into it, otherwise left to the window from the last
        // cycle's end.
        if ((c.High | c.Low) != 0) {
          failed = true;
          break;
        }
        quietFrom = at;
      } else if ((c.High | c.Low) == 0 && IsMid(s.Bytes[at])) {
        // Every QuietLook blocks, where no level is carried into a mid sample.
        quietFrom = at;
        blocks = 0;
      }
      lastAt = at + 64 * blocks;
      for (; at < lastAt; at += 64) {
        const LevelBits firstHalf = Classify(s.Bytes + at);
        const LevelBits secondHalf = Classify(s.Bytes + at + 32);
        const std::uint64_t high = firstHalf.High | std::uint64_t{secondHalf.High} << 32;
        const std::uint64_t notLow = firstHalf.NotLow | std::uint64_t{secondHalf.NotLow} << 32;
        const std::uint64_t low = ~notLow;
        const std::uint64_t highBefore = high << 1 | c.High;  // bit i: sample i - 1 is high
        const std::uint64_t lowBefore = low << 1 | c.Low;
        const std::uint64_t highEnds = highBefore & ~high;
        const std::uint64_t lowEnds = lowBefore & notLow;
        const std::uint64_t runEnds = highEnds | lowEnds;
        std::uint64_t ends = 0;  // every other run end
#ifdef CASSDEC_AVX2
        if constexpr (By == Parity::Pdep) {
          ends = Deposit(0xAAAAAAAAAAAAAAAAu >> c.Odd, runEnds);
          c.Odd ^= static_cast<std::uint64_t>(CountOnes(runEnds)) & 1;
        }
        if constexpr (By == Parity::Multiplying) {
          const std::uint64_t parity = PrefixParityByMultiplying(runEnds);
          ends = runEnds & ~(parity ^ (0 - c.Odd));
          c.Odd ^= parity >> 63;
        }
#endif
        if constexpr (By == Parity::Shifts) {
          const std::uint64_t parity = PrefixParity(runEnds);
          ends = runEnds & ~(parity ^ (0 - c.Odd));
          c.Odd ^= parity >> 63;
        }
        // The runs' levels alternate, and no cycle ends on a run of one sample.
        const std::uint64_t levelEnds = lowEnds ^ ((highEnds ^ lowEnds) & c.EndsHigh);
        const std::uint64_t oneSampleRuns = ((ends << 1) | c.EndAtTop) & runEnds;
        if (((ends ^ levelEnds) | oneSampleRuns) != 0) {
          failed = true;
          break;
        }
        const std::uint64_t counted = (high | low) & ~ends;
        c.High = high >> 63;
        c.Low = low >> 63;
        c.EndAtTop = ends >> 63;
        int base = -c.Pending;
        for (std::uint64_t e = ends; e != 0; e &= e - 1) {
          const int end = LowestBit(e);
          const int before = CountOnes(Below<Bmi2>(counted, end));
          const int count = before - base;
          base = before;
          *out++ = count > CycleThreshold ? 1 : 0;
          if constexpr (Traced) {
            trace->Start.push_back(cycleStart);
            trace->Count.push_back(count);
          }
          cycleStart = at + end + 1;
        }
        c.Pending = CountOnes(counted) - base;
      }
      // Where no level is carried into mid samples (the one before them is
      // mid too), the next block has no run end at its start, and mid
      // samples end no run and count for no cycle: nothing carried changes
      // however long they last. The quiet is passed over 64 samples at a
      // time (marked chunks unread), and the blocks go on from its first
      // sample that is not mid, in the same cycle or between the same two.
      if (quietFrom >= 0) {
        const std::int32_t past = MidRunEnd<QuietScan>(s, at);
        if (past == quietFrom) {
          failed = true;
          break;
        }
        s.QuietFrom = quietFrom;  // for the window, which may measure from before it
        s.QuietTo = past;
        at = lastAt = past;
      }
    }
    state.N = static_cast<std::int32_t>(out - bits.Bits.data());
    state.Cursor = cycleStart;
    // The window from the last cycle's end: past a block that failed, and
    // some blocks more where blocks fail one after another, as on a noisy
    // recording; otherwise to the end. Blocks that ran for less long than
    // the window before them double its next stretch, up to 4,096 blocks
    // (6 s at 44.1 kHz); blocks that ran longer bring it back to one.
    if (failed) stretch = (at - from) / 64 < stretch ? std::min(stretch * 2, 4096) : 1;
    const auto stop =
        std::min<std::int64_t>(s.Size, failed ? std::int64_t{at} + std::int64_t{64} * stretch : s.Size);
    WindowStretch(s, bits, trace, state, static_cast<std::int32_t>(stop));
  }
  bits.N = state.N;
  return state.End;
}

}  // namespace

namespace {

#if defined(CASSDEC_AVX2)
#define CASSDEC_TARGET_BLOCKS __attribute__((target("popcnt")))
#else
#define CASSDEC_TARGET_BLOCKS
#endif

template <bool Traced>
DemodulationEnd DemodulateWindow(Samples s, BitStream& bits, CycleTrace* trace) {
  return Demodulate<Traced, LevelBitsOf32>(s, bits, trace);
}

// The baseline's blocks leave long mid runs to the window's own scan: its
// SSE2 classifier passes over quiet as fast as the test of words does.
template <bool Traced>
[[gnu::noinline]] CASSDEC_TARGET_BLOCKS void WindowStretch(Samples s, BitStream& bits, CycleTrace* trace,
                                                           PassState& state, std::int32_t stop) {
  WindowCycles<Traced, LevelBitsOf32>(s, bits, trace, state, stop);
}

template <bool Traced>
CASSDEC_TARGET_BLOCKS DemodulationEnd DemodulateBlocks(Samples s, BitStream& bits, CycleTrace* trace) {
  return DemodulateByBlocks<Traced, LevelBitsOf32, Parity::Shifts, false, WindowStretch<Traced>,
                            MidRunEndByWords>(s, bits, trace);
}

#ifdef CASSDEC_AVX2
template <bool Traced>
CASSDEC_TARGET_AVX2 DemodulationEnd DemodulateWindowAvx2(Samples s, BitStream& bits, CycleTrace* trace) {
  return Demodulate<Traced, LevelBitsOf32Avx2>(s, bits, trace);
}

template <bool Traced>
[[gnu::noinline]] CASSDEC_TARGET_AVX2 void WindowStretchAvx2(Samples s, BitStream& bits, CycleTrace* trace,
                                                             PassState& state, std::int32_t stop) {
  WindowCycles<Traced, LevelBitsOf32Avx2, MidRunEndAvx2>(s, bits, trace, state, stop);
}

template <bool Traced>
CASSDEC_TARGET_AVX2 DemodulationEnd DemodulateBlocksAvx2(Samples s, BitStream& bits, CycleTrace* trace) {
  return DemodulateByBlocks<Traced, LevelBitsOf32Avx2, Parity::Multiplying, true, WindowStretchAvx2<Traced>,
                            MidRunEndAvx2>(s, bits, trace);
}

template <bool Traced>
CASSDEC_TARGET_AVX2 DemodulationEnd DemodulateBlocksBmi2(Samples s, BitStream& bits, CycleTrace* trace) {
  return DemodulateByBlocks<Traced, LevelBitsOf32Avx2, Parity::Pdep, true, WindowStretchAvx2<Traced>,
                            MidRunEndAvx2>(s, bits, trace);
}

// AMD's processors before Zen 3 (family 19h), and Hygon's, run pdep in
// microcode, a hundred cycles or more.
bool PdepIsSlow() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return false;
  const bool amd = b == 0x68747541 && d == 0x69746e65 && c == 0x444d4163;    // AuthenticAMD
  const bool hygon = b == 0x6f677948 && d == 0x6e65476e && c == 0x656e6975;  // HygonGenuine
  if (!amd && !hygon) return false;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return true;
  const unsigned base = (a >> 8) & 0xf;
  const unsigned family = base == 0xf ? base + ((a >> 20) & 0xff) : base;
  return family < 0x19;
}

bool HasPopcount() {
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
}
#else
bool PdepIsSlow() { return false; }
bool HasPopcount() { return true; }
#endif

std::atomic<CyclePass> chosenPass{CyclePass::Best};

CyclePass BestPass() {
  static const CyclePass best = [] {
    if (HasAvx2()) return PdepIsSlow() ? CyclePass::BlocksAvx2 : CyclePass::BlocksBmi2;
    return HasPopcount() ? CyclePass::Blocks : CyclePass::Window;
  }();
  return best;
}

template <bool Traced>
DemodulationEnd Run(CyclePass pass, Samples s, BitStream& bits, CycleTrace* trace) {
  switch (pass) {
#ifdef CASSDEC_AVX2
    case CyclePass::WindowAvx2:
      return DemodulateWindowAvx2<Traced>(s, bits, trace);
    case CyclePass::BlocksAvx2:
      return DemodulateBlocksAvx2<Traced>(s, bits, trace);
    case CyclePass::BlocksBmi2:
      return DemodulateBlocksBmi2<Traced>(s, bits, trace);
#endif
    case CyclePass::Blocks:
      return DemodulateBlocks<Traced>(s, bits, trace);
    default:
      return DemodulateWindow<Traced>(s, bits, trace);
  }
}

}  // namespace

bool PassRuns(CyclePass pass) {
  switch (pass) {
    case CyclePass::WindowAvx2:
    case CyclePass::BlocksAvx2:
    case CyclePass::BlocksBmi2:
      return HasAvx2();
    case CyclePass::Blocks:
      return HasPopcount();
    default:
      return true;
  }
}

CyclePass PassToRun(CyclePass pass) {
  if (pass == CyclePass::Chosen) pass = chosenPass.load(std::memory_order_relaxed);
  if (pass == CyclePass::Chosen || pass == CyclePass::Best || !PassRuns(pass)) return BestPass();
  return pass;
}

namespace {

constexpr std::pair<CyclePass, std::string_view> passNames[] = {
    {CyclePass::Best, "best"},     {CyclePass::Window, "window"},   {CyclePass::WindowAvx2, "window-avx2"},
    {CyclePass::Blocks, "blocks"}, {CyclePass::BlocksAvx2, "avx2"}, {CyclePass::BlocksBmi2, "bmi2"},
};

}  // namespace

std::string_view PassName(CyclePass pass) {
  for (const auto& [each, name] : passNames) {
    if (each == pass) return name;
  }
  return "chosen";
}

CyclePass PassNamed(std::string_view name) {
  for (const auto& [each, eachName] : passNames) {
    if (eachName == name) return each;
  }
  return CyclePass::Chosen;
}

void SetCyclePass(CyclePass pass) { chosenPass.store(pass, std::memory_order_relaxed); }

DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits, CycleTrace* trace, CyclePass pass) {
  const Samples s{samples.Bytes.get(), samples.Size, samples.Known};
  const CyclePass run = PassToRun(pass);
  if (trace == nullptr) return Run<false>(run, s, bits, nullptr);
  // Room for every cycle up front: each takes two samples or more.
  const auto most =
      static_cast<std::size_t>(std::min(BitCapacity, std::max(s.Size - WavHeaderSize, 0) / 2 + 1));
  trace->Start.clear();
  trace->Count.clear();
  trace->Start.reserve(most);
  trace->Count.reserve(most);
  return Run<true>(run, s, bits, trace);
}

}  // namespace cassdec
