#pragma once

// The questions the finding rules ask of an analysis, each answered by one
// function, and the answers that several rules share, worked out once per
// analysis (Facts).

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace cassdec::info {

struct Analysis;

// A signal with this many ones before the first start byte found is a
// tape's data, not a leader or noise.
inline constexpr std::int32_t PassedOnes = 16;

// The stretches of bits that became image bytes: the header block (block 0)
// and each body section after it (blocks 1 on).
struct Region {
  std::int32_t First = 0;
  std::int32_t End = 0;  // one past its last bit
  std::int32_t Block = 0;
};

std::vector<Region> DataRegions(const Analysis& a);

// Where a cycle lies relative to the data: before it, inside a region,
// between regions (a leader), or after the last one.
enum class Place { Before, Inside, Between, After };

struct Locator {
  const std::vector<Region>& Regions;
  std::size_t At = 0;
  // For increasing bits only.
  Place Of(std::int32_t bit, std::int32_t& block) {
    if (Regions.empty() || bit < Regions.front().First) return Place::Before;
    while (At + 1 < Regions.size() && bit >= Regions[At + 1].First) ++At;
    block = Regions[At].Block;
    if (bit < Regions[At].End) return Place::Inside;
    return At + 1 == Regions.size() ? Place::After : Place::Between;
  }
};

// The bits inside the data, each once and in order, with the block each
// belongs to as Locator places it: where regions overlap, the later one.
struct DataSpan {
  std::int32_t First = 0;
  std::int32_t End = 0;  // one past its last bit
  std::int32_t Block = 0;
};
std::vector<DataSpan> DataSpans(const std::vector<Region>& regions);

// The most frequent short and long counts of the cycles inside the data,
// noise left out: the peaks each bit's count is judged against. LongTop is
// where the recording's own spread of long counts ends: a deck's long
// cycles may spread by a fifth either way, and a jittered one by a sample
// or two, so a long cycle is judged against that spread and not against
// its peak alone.
struct Peaks {
  std::int32_t Short = -1;
  std::int32_t Long = -1;
  std::int32_t LongTop = -1;
  // Whether a count lies on the threshold's other side from the peak it
  // is nearer to: a one read as a zero, or a zero as a one.
  bool NearerTheOther(std::int32_t count) const;
  // Whether a count inside the data is too short for either bit: noise,
  // or shorter than half a zero, the piece of a cycle split in two.
  bool TooShort(std::int32_t count) const;
  // The least count that lies nearer a one and a zero run together (the
  // peaks' sum) than the longest count of the long cycles' spread: two
  // cycles read as one, and a bit lost; -1 without peaks. Two zeros run
  // together count about a one, which no count tells apart.
  std::int32_t MergedFrom() const;
};

// Where the spread of the counts around `peak` in `histogram` (count ->
// cycles) ends, going from the peak by `step` (+1 or -1) towards `limit`
// and no farther: the last count before two in a row that each hold fewer
// than one in SpreadShare of the `cycles` of the peak's kind. Cycles run
// together stand apart from the long spread by a short cycle's count, and
// a bit's odd cycle stands alone.
inline constexpr std::int64_t SpreadShare = 1000;
std::int32_t SpreadEdge(const std::map<std::int32_t, std::int64_t>& histogram, std::int64_t cycles,
                        std::int32_t peak, std::int32_t step, std::int32_t limit);

Peaks DataPeaks(const Analysis& a, const std::vector<DataSpan>& inside);

// What the data's peaks make of a cycle inside the data by its count: a
// bit, too short for either bit (Peaks::TooShort), too long (from
// Peaks::MergedFrom on), or else near the threshold, or nearer the other
// bit's peak (Peaks::NearerTheOther, which comes first).
enum class Judgement : std::uint8_t { Bit, TooShort, Merged, Near, Flipped };
Judgement Judge(const Peaks& peaks, std::int32_t count);

// What several rules read: the analysis, the data's regions, the bits
// inside them, the data's peaks and their judgement of the usual counts,
// and where the tape's ending begins inside the data.
struct Facts {
  const Analysis& A;
  std::vector<Region> Regions;
  std::vector<DataSpan> Inside;
  Peaks DataPeaks;
  // The first bit of a tone after the data that a stream read on into:
  // EndingCycles or more cycles in a row past the long cycles' spread, each
  // shorter than two long cycles, that begin inside the data and run to the
  // end of the recording's bits, with only noise after them. A deck writes
  // such a tone after a stream, and its cycles are no two run into one. The
  // largest bit when there is none.
  std::int32_t EndingFrom = std::numeric_limits<std::int32_t>::max();
  std::array<Judgement, 256> UsualCounts{};
  // The fewest samples of dead zone before a cycle that make a rest: where
  // the signal stopped (DeadStretches::From); 0 without peaks.
  std::int64_t RestFrom = 0;
  // Judge(DataPeaks, count), from the table for the usual counts.
  Judgement JudgementOf(std::int32_t count) const {
    return count >= 0 && count < static_cast<std::int32_t>(UsualCounts.size())
               ? UsualCounts[static_cast<std::size_t>(count)]
               : Judge(DataPeaks, count);
  }
  // The judgement of the cycle of bit `bit` where it lies: that of its
  // count, but for the last cycle before a rest. Where the signal stops, a
  // muffled head or a deck's filter draws the last run out as the level
  // decays through the dead zone: that cycle counts long, never short, so
  // one read as a zero that counts nearer a one is a zero drawn out (Near),
  // not a one read short.
  Judgement JudgementAt(std::int32_t bit) const;
};

Facts FactsOf(const Analysis& a);

// The fewest cycles of a tone after the data (Facts::EndingFrom).
inline constexpr std::int32_t EndingCycles = 8;

// The fewest bits of such a tone before the body's end that say bits were
// lost: a program's last one may, once in a thousand, count past the long
// cycles' spread; two in a row do not.
inline constexpr std::int32_t ToneInsideBits = 2;

// Where a tone after the data begins (Facts::EndingFrom), from the cycles'
// counts, the end of the last stretch of data and the long cycles' spread.
std::int32_t EndingToneFrom(const std::vector<std::int32_t>& counts, std::int32_t dataEnd,
                            std::int32_t longTop);

// Whether cassdec refused the recording for its format.
bool RefusedForFormat(const Analysis& a);

// The first bit after the bytes the header's length asks for, or -1 when
// the length is not met or the tape has no length to meet.
std::int32_t ExpectedEnd(const Analysis& a);

// The cycles of one kind inside the data: how many, the first one's bit,
// and the blocks they lie in, each named once where they follow each other.
struct CyclesInData {
  std::int64_t Cycles = 0;
  std::int32_t First = -1;
  std::vector<std::int32_t> Blocks;
};

// Cycles inside the data too short for either bit (Judgement::TooShort).
CyclesInData NoiseInData(const Facts& facts);

// Cycles inside the data too long for either bit (Judgement::Merged).
CyclesInData MergedInData(const Facts& facts);

// Cycles inside the data near the threshold or nearer the other bit's peak
// (Judgement::Near and Flipped), and how many are flipped. First is the
// first flipped one if any.
struct AmbiguousCycles {
  CyclesInData Cycles;
  std::int64_t Flipped = 0;
};
AmbiguousCycles AmbiguousInData(const Facts& facts);

// The stretches of dead zone inside the data that no crossing of the
// recording's own cycles needs: each cycle's samples that slice mid, where
// they pass those of a whole long cycle at the top of the spread
// (Peaks::LongTop) and the most that the cycles of the data usually hold
// (DeadZoneUsualShare). A tape's signal never rests inside a block: such a
// stretch is a dropout. Cycles counts the stretches and First is the first
// one's bit; Longest is the longest in samples.
struct DeadStretches {
  CyclesInData Cycles;
  std::int64_t Longest = 0;
  std::int64_t From = 0;  // the fewest samples judged a stretch
};
DeadStretches DeadStretchesInData(const Facts& facts);

// The samples of the cycle of bit `bit` (up to the next cycle's start) that
// slice mid: neither of its runs holds them. -1 for the last cycle.
std::int64_t DeadSamplesOf(const Analysis& a, std::int32_t bit);

// The share of the cycles inside the data whose dead-zone samples do not
// pass the usual figure, 999 in 1000: what a crossing of the recording's
// own cycles needs.
inline constexpr std::int64_t DeadZoneUsualShare = 1000;

// The doubt inside each block of the data (0 for the header block, then
// each body section in the order read): its cycles too short or too long
// for either bit, near the threshold, nearer the other bit's peak, and its
// stretches of dead zone, each judged as the findings judge them.
struct BlockDoubt {
  std::int64_t Noise = 0;
  std::int64_t Merged = 0;
  std::int64_t Near = 0;
  std::int64_t Flipped = 0;
  std::int64_t DeadStretches = 0;
};
std::vector<BlockDoubt> DoubtByBlock(const Facts& facts);
// The same for the cycles of bits `first` up to `end`, where a cycle's
// dead zone of `deadFrom` samples or more (DeadStretches::From) is a
// stretch.
BlockDoubt DoubtInBits(const Facts& facts, std::int64_t deadFrom, std::int32_t first, std::int32_t end);

// The middle of the values (the upper one of an even number); 0 for none.
std::int32_t MiddleOf(std::vector<std::int32_t> values);

// The cycles counting NoiseCount samples or fewer, by where they lie.
struct NoiseByPlace {
  std::int64_t Before = 0;
  std::int64_t Inside = 0;
  std::int64_t Between = 0;
  std::int64_t After = 0;
  std::int64_t All() const { return Before + Inside + Between + After; }
};
NoiseByPlace NoiseCyclesByPlace(const Facts& facts);

// The cycles counting NoiseCount samples or fewer before bit `end`.
std::int64_t NoiseCyclesBefore(const Analysis& a, std::int32_t end);

// The cycles from bit `from` to the last bit that count more than
// NoiseCount samples: bits of tape.
std::int32_t TapeBitsFrom(const Analysis& a, std::int32_t from);

// Where the tail after bit `end` stops being cycles of a bit, at most 8
// bits on: where the recording is cut to keep what lies before `end`.
std::int32_t CutAfter(const Analysis& a, std::int32_t end);

// What the cycles of a stream from bit `first` up to `end` are, past the
// bytes the header's length asks for: zeros alone (a tape's tail); ones or
// a steady tone up to the end, after zeros or none, as a machine writes
// after a stream; or noise (a cycle too short for either bit or nearer the
// other bit's peak, one too long for a tone, or a zero after a one). A
// cycle near the threshold on its own bit's side is the tape's there as it
// is inside the data, where a slow deck brings the zeros near it.
enum class StreamTail { Zeros, Tape, Noise };
StreamTail TailOf(const Facts& facts, std::int32_t first, std::int32_t end);

// The stream read last (a type O tape's, or the plain data of a tape
// without a header), where the stream's last byte was not read: fewer than
// the ten bits a byte needs follow it, as where a recording ends, or falls
// silent, right after its last byte. For a type O tape the header's length
// asks for exactly that byte; without a header the bits left unread are a
// byte of cycles of a bit's length (neither noise nor too long for either
// bit), neither all zeros nor all ones as a tail or a tone is. Unread is -1 where none was lost.
struct LostByte {
  std::int32_t Unread = -1;  // the bits decoded after the last byte read
  std::int32_t Bit = -1;     // the first of them
};
LostByte StreamLastByteLost(const Facts& facts);

// Where the stream read last (a type O tape's, or the plain data of a tape
// without a header) stops being whole bytes. A tape's stream is bytes of
// eight bits with no framing, and what a machine writes after it follows
// its last byte: a tail of one kind of bit, zeros or ones, or none, then a
// tone of cycles longer than the data's (ClosingToneCycles of them past the
// long cycles' spread) or nothing before the signal stops; where zeros and
// then ones follow the last byte, the zeros are a byte or more. So the last whole byte ends where that
// tail begins, or where the stream's own cycles end: at the file's end, or
// before a click after a rest (at most StrayEndCycles cycles too short for
// either bit, or after a stretch of dead zone). That place may lie a cycle
// before or after: the last one runs into the file's end and is dropped, or
// one more is counted. Where none of the places the stream's end can lie
// is a whole byte from the stream's first bit, bits were lost or added
// inside it, and every byte after them was read out of step. Off is how
// many bits past a whole byte the signal or the tone begins, 0 where it is
// whole or cannot be told (hiss or noise at the end, or the capacity
// reached); Bit is that place.
inline constexpr std::int32_t StrayEndCycles = 2;
inline constexpr std::int32_t ClosingToneCycles = EndingCycles;
struct StreamFraming {
  std::int32_t Off = 0;
  std::int32_t Bit = -1;
  bool Tone = false;  // the place is where the tone after the stream begins
};
StreamFraming StreamFramingOf(const Facts& facts);

// How many of the image's first four bytes hold the header's signature.
int SignatureBytes(const Analysis& a);

// A header start byte followed by the signature, from bit `from` on; -1
// for none.
std::int32_t SignatureFrom(const Analysis& a, std::int32_t from);

// Whether LeaderBits zeros come right before bit `bit`.
bool LeaderBefore(const Analysis& a, std::int32_t bit);

// The ones among the bits before bit `bit`.
std::int32_t OnesBefore(const Analysis& a, std::int32_t bit);

// The samples where the signal is (in the slices that hold cycles), and how
// many of them lie in the dead zone: stretches of silence before or after
// the tape hold no cycle and are no fault.
struct SignalSamples {
  std::int64_t Samples = 0;
  std::int64_t Mid = 0;
};
SignalSamples SamplesWithCycles(const Analysis& a);

// The same over the cycles inside the data: the samples from each one's
// start to the next one's, and those of them that slice mid. A cycle whose
// dead zone alone passes a whole long cycle (Peaks::LongTop) is left out:
// that is a dropout (DeadStretchesInData), not the level.
SignalSamples SamplesOfDataCycles(const Facts& facts);

}  // namespace cassdec::info
