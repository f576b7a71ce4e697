#include "info/finding_queries.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "info/analysis.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::info {
namespace {

// Adds the cycle at `bit` in `block` to the ones counted.
void Count(CyclesInData& cycles, std::int32_t bit, std::int32_t block) {
  ++cycles.Cycles;
  if (cycles.First < 0) cycles.First = bit;
  // Comparing with the last block alone is enough because the spans are visited in region order,
  // so the cycles of one block arrive together.
  if (cycles.Blocks.empty() || cycles.Blocks.back() != block) cycles.Blocks.push_back(block);
}

// Calls visit(bit, block, judgement) for each cycle inside the data, in
// order, that the peaks do not judge a bit.
template <typename Visit>
void ForEachDoubtInData(const Facts& facts, Visit visit) {
  const std::vector<std::int32_t>& counts = facts.A.Trace.Cycles.Count;
  for (const DataSpan& span : facts.Inside) {
    const std::int32_t end = std::min({span.End, static_cast<std::int32_t>(counts.size()), facts.EndingFrom});
    for (std::int32_t bit = span.First; bit < end; ++bit) {
      const Judgement judgement = facts.JudgementAt(bit);
      if (judgement != Judgement::Bit) visit(bit, span.Block, judgement);
    }
  }
}

// The cycles inside the data judged `wanted`.
CyclesInData InData(const Facts& facts, Judgement wanted) {
  CyclesInData found;
  ForEachDoubtInData(facts, [&](std::int32_t bit, std::int32_t block, Judgement judgement) {
    if (judgement == wanted) Count(found, bit, block);
  });
  return found;
}

// How far a cycle may stray from its bit's peak and still be read as that
// bit: half the distance between the peaks.
std::int32_t StrayOf(std::int32_t shortPeak, std::int32_t longPeak) { return (longPeak - shortPeak) / 2; }

// Whether the counts, all longer than the threshold, are a steady tone:
// they stray from their middle no farther than a bit may from its peak,
// and are shorter than two ones, past which they are hum or a slow swing.
bool SteadyTone(const std::vector<std::int32_t>& counts, std::int32_t shortPeak, std::int32_t longPeak) {
  if (counts.empty() || shortPeak < 0 || longPeak < 0) return false;
  const std::int32_t tone = MiddleOf(counts), stray = StrayOf(shortPeak, longPeak);
  return tone < 2 * longPeak && std::all_of(counts.begin(), counts.end(), [&](std::int32_t count) {
           return std::abs(count - tone) <= stray;
         });
}

// Where the steady tone that closes a stream from bit `first` to `end`
// begins: its last byte's worth of cycles a steady tone longer than the
// threshold, and the cycles before them as long; `end` where there is none.
std::int32_t ClosingToneFrom(const Analysis& a, std::int32_t first, std::int32_t end) {
  const std::vector<std::int32_t>& counts = a.Trace.Cycles.Count;
  end = std::min(end, static_cast<std::int32_t>(counts.size()));
  if (end - first < 8) return end;
  const std::vector<std::int32_t> last(counts.begin() + end - 8, counts.begin() + end);
  const std::int32_t shortPeak = a.Cycles.ShortPeak, longPeak = a.Cycles.LongPeak;
  if (!std::all_of(last.begin(), last.end(), [](std::int32_t count) { return count > CycleThreshold; }) ||
      !SteadyTone(last, shortPeak, longPeak))
    return end;
  const std::int32_t tone = MiddleOf(last), stray = StrayOf(shortPeak, longPeak);
  std::int32_t from = end - 8;
  for (; from > first; --from) {
    const std::int32_t count = counts[static_cast<std::size_t>(from - 1)];
    if (count <= CycleThreshold || std::abs(count - tone) > stray) break;
  }
  return from;
}

}  // namespace

std::vector<Region> DataRegions(const Analysis& a) {
  std::vector<Region> regions;
  if (!a.HeaderRead()) return regions;
  regions.push_back({HeaderFirstBit(a.Trace.HeaderStart), HeaderEndBit(a.Trace.HeaderStart), 0});
  std::int32_t block = 0;
  for (const BodySection& section : a.Trace.Sections) {
    regions.push_back({section.Bit, SectionEndBit(section), ++block});
  }
  if (a.Trace.Sections.empty()) return regions;
  // A type O stream's bytes past the header's length are no part of the
  // program: the trailing rule judges them, not the rules on its cycles.
  Region& last = regions.back();
  const std::int32_t end = ExpectedEnd(a);
  if (end >= 0 && ProgramType(*a.Image) == TypeStream) last.End = std::min(last.End, end);
  // Without a header no length tells the program from what follows it,
  // but a steady tone that closes the stream is the machine's, read as the
  // ones it is: its cycles are no data to judge either.
  if (NoHeader(*a.Image)) last.End = ClosingToneFrom(a, last.First, last.End);
  return regions;
}

bool Peaks::NearerTheOther(std::int32_t count) const {
  if (Short < 0 || Long < 0) return false;
  // Doubling the count compares it with the midpoint of the peaks without rounding. With peaks 20
  // and 44 the sum is 64: a count of 31 that the threshold takes as long gives 62 <= 64 and lies
  // nearer the short peak. A count right at the midpoint qualifies from either side.
  const std::int32_t twice = 2 * count, sum = Short + Long;
  return count > CycleThreshold ? twice <= sum : twice >= sum;
}

// The half is strict: with a short peak of 21 a count of 10 is too short (20 < 21) and 11 is not.
// Without a short peak, the -1 leaves just the noise limit in force.
bool Peaks::TooShort(std::int32_t count) const { return count <= NoiseCount || 2 * count < Short; }

std::int32_t Peaks::MergedFrom() const {
  if (Short < 0 || Long < 0) return -1;
  return (std::max(Long, LongTop) + Long + Short) / 2 + 1;
}

std::int32_t SpreadEdge(const std::map<std::int32_t, std::int64_t>& histogram, std::int64_t cycles,
                        std::int32_t peak, std::int32_t step, std::int32_t limit) {
  const auto held = [&](std::int32_t count) {
    const auto it = histogram.find(count);
    return it != histogram.end() && it->second * SpreadShare >= cycles;
  };
  std::int32_t edge = peak;
  for (std::int32_t count = peak + step; count * step <= limit * step; count += step) {
    if (held(count)) {
      edge = count;
    } else if (!held(count + step)) {
      break;
    }
  }
  return edge;
}

std::vector<DataSpan> DataSpans(const std::vector<Region>& regions) {
  // Locator holds to a region from the bit by which it and every region
  // before it have begun, up to the next one's first bit.
  std::vector<DataSpan> spans;
  std::int32_t from = std::numeric_limits<std::int32_t>::min();
  for (std::size_t j = 0; j < regions.size(); ++j) {
    // Keeping the largest start so far handles regions out of order. For 100-150 followed by
    // 90-200, the first yields nothing, as the next begins at 90, and the second yields 100-200.
    from = std::max(from, regions[j].First);
    const std::int32_t next =
        j + 1 < regions.size() ? regions[j + 1].First : std::numeric_limits<std::int32_t>::max();
    const std::int32_t end = std::min(next, regions[j].End);
    if (from < end) spans.push_back({from, end, regions[j].Block});
  }
  return spans;
}

Peaks DataPeaks(const Analysis& a, const std::vector<DataSpan>& inside) {
  const std::vector<std::int32_t>& counts = a.Trace.Cycles.Count;
  CountTally tally;
  for (const DataSpan& span : inside) {
    const std::int32_t end = std::min(span.End, static_cast<std::int32_t>(counts.size()));
    for (std::int32_t bit = span.First; bit < end; ++bit) {
      const std::int32_t count = counts[static_cast<std::size_t>(bit)];
      if (count > NoiseCount) tally.Add(count);
    }
  }
  Peaks peaks;
  std::int64_t shortBest = 0, longBest = 0;
  const std::map<std::int32_t, std::int64_t> histogram = tally.Histogram();
  for (const auto& [count, cycles] : histogram) {
    std::int64_t& best = count > CycleThreshold ? longBest : shortBest;
    if (cycles > best) {
      best = cycles;
      (count > CycleThreshold ? peaks.Long : peaks.Short) = count;
    }
  }
  if (peaks.Short < 0 || peaks.Long < 0) return peaks;
  std::int64_t longCycles = 0;
  for (const auto& [count, cycles] : histogram) longCycles += count > CycleThreshold ? cycles : 0;
  // The long spread reaches at most three quarters of a short cycle above
  // its peak, so that many cycles run together cannot join it.
  peaks.LongTop = SpreadEdge(histogram, longCycles, peaks.Long, 1, peaks.Long + 3 * peaks.Short / 4);
  return peaks;
}

// The order of the tests matters where kinds overlap: a count near the threshold can also lie
// nearer the other peak, and must come out as Flipped because AmbiguousRule treats that as damage.
// When a peak is missing, Merged and Flipped cannot result.
Judgement Judge(const Peaks& peaks, std::int32_t count) {
  const std::int32_t mergedFrom = peaks.MergedFrom();
  if (mergedFrom > 0 && count >= mergedFrom) return Judgement::Merged;
  if (peaks.TooShort(count)) return Judgement::TooShort;
  if (peaks.NearerTheOther(count)) return Judgement::Flipped;
  if (KindOfCount(count) == CycleKind::Near) return Judgement::Near;
  return Judgement::Bit;
}

Facts FactsOf(const Analysis& a) {
  Facts facts{a, DataRegions(a), {}, {}};
  facts.Inside = DataSpans(facts.Regions);
  facts.DataPeaks = DataPeaks(a, facts.Inside);
  for (std::size_t count = 0; count < facts.UsualCounts.size(); ++count) {
    facts.UsualCounts[count] = Judge(facts.DataPeaks, static_cast<std::int32_t>(count));
  }
  if (!facts.Inside.empty()) {
    facts.EndingFrom = EndingToneFrom(a.Trace.Cycles.Count, facts.Inside.back().End, facts.DataPeaks.LongTop);
  }
  facts.RestFrom = DeadStretchesInData(facts).From;
  return facts;
}

Judgement Facts::JudgementAt(std::int32_t bit) const {
  const std::int32_t count = A.Trace.Cycles.Count[static_cast<std::size_t>(bit)];
  const Judgement judgement = JudgementOf(count);
  if (judgement != Judgement::Flipped || count > CycleThreshold || RestFrom <= 0) return judgement;
  const std::int64_t rest = bit + 1 < A.Bits->N ? DeadSamplesOf(A, bit + 1) : -1;
  return rest >= RestFrom ? Judgement::Near : judgement;
}

std::int32_t EndingToneFrom(const std::vector<std::int32_t>& counts, std::int32_t dataEnd,
                            std::int32_t longTop) {
  constexpr std::int32_t none = std::numeric_limits<std::int32_t>::max();
  if (longTop < 0) return none;
  auto bit = static_cast<std::int32_t>(counts.size());
  const auto count = [&](std::int32_t i) { return counts[static_cast<std::size_t>(i)]; };
  while (bit > 0 && count(bit - 1) <= NoiseCount) --bit;
  const std::int32_t toneEnd = bit;
  // A tone's cycles are shorter than two long ones: longer ones are hum or
  // a stretch of something else, not what a deck writes after a stream.
  while (bit > 0 && count(bit - 1) > longTop && count(bit - 1) <= 2 * (longTop + 1)) --bit;
  return toneEnd - bit >= EndingCycles && bit < dataEnd ? bit : none;
}

bool RefusedForFormat(const Analysis& a) { return a.Refused == Refusal::InvalidFormat; }

std::int32_t ExpectedEnd(const Analysis& a) {
  return a.HeaderRead() ? BodyEndBit(*a.Image, a.Trace.Sections) : -1;
}

CyclesInData NoiseInData(const Facts& facts) { return InData(facts, Judgement::TooShort); }

CyclesInData MergedInData(const Facts& facts) { return InData(facts, Judgement::Merged); }

AmbiguousCycles AmbiguousInData(const Facts& facts) {
  AmbiguousCycles found;
  ForEachDoubtInData(facts, [&](std::int32_t bit, std::int32_t block, Judgement judgement) {
    if (judgement != Judgement::Near && judgement != Judgement::Flipped) return;
    Count(found.Cycles, bit, block);
    if (judgement != Judgement::Flipped) return;
    // The first flipped one is where the image goes wrong; else the first near one.
    if (++found.Flipped == 1) found.Cycles.First = bit;
  });
  return found;
}

std::int64_t DeadSamplesOf(const Analysis& a, std::int32_t bit) {
  const CycleTrace& trace = a.Trace.Cycles;
  const auto i = static_cast<std::size_t>(bit);
  if (i + 1 >= trace.Start.size()) return -1;
  // From one cycle's start to the next lie its two runs, the dead zone
  // before and between them, and the sample that ended it, which is not
  // measured again.
  return std::max<std::int64_t>(0, std::int64_t{trace.Start[i + 1]} - trace.Start[i] - 1 - trace.Count[i]);
}

DeadStretches DeadStretchesInData(const Facts& facts) {
  DeadStretches found;
  const Analysis& a = facts.A;
  if (facts.DataPeaks.LongTop < 0) return found;
  // What the cycles of the data usually hold: the figure that all but one
  // in DeadZoneUsualShare of them stay within.
  CountTally tally;
  std::int64_t cycles = 0;
  for (const DataSpan& span : facts.Inside) {
    for (std::int32_t bit = span.First; bit < span.End; ++bit) {
      const std::int64_t dead = DeadSamplesOf(a, bit);
      if (dead < 0) break;
      tally.Add(static_cast<std::int32_t>(std::min<std::int64_t>(dead, 1 << 30)));
      ++cycles;
    }
  }
  std::int64_t seen = 0;
  std::int32_t usual = 0;
  for (const auto& [dead, n] : tally.Histogram()) {
    if (seen * DeadZoneUsualShare >= cycles * (DeadZoneUsualShare - 1)) break;
    seen += n;
    usual = dead;
  }
  found.From = std::int64_t{facts.DataPeaks.LongTop} + 1 + usual + 1;
  for (const DataSpan& span : facts.Inside) {
    for (std::int32_t bit = span.First; bit < span.End; ++bit) {
      const std::int64_t dead = DeadSamplesOf(a, bit);
      if (dead < 0) break;
      if (dead < found.From) continue;
      Count(found.Cycles, bit, span.Block);
      found.Longest = std::max(found.Longest, dead);
    }
  }
  return found;
}

namespace {

// Counts a cycle the peaks judge `judgement` in `doubt`.
void AddDoubt(BlockDoubt& doubt, Judgement judgement) {
  switch (judgement) {
    case Judgement::TooShort:
      ++doubt.Noise;
      break;
    case Judgement::Merged:
      ++doubt.Merged;
      break;
    case Judgement::Near:
      ++doubt.Near;
      break;
    case Judgement::Flipped:
      ++doubt.Flipped;
      break;
    case Judgement::Bit:
      break;
  }
}

}  // namespace

std::vector<BlockDoubt> DoubtByBlock(const Facts& facts) {
  std::vector<BlockDoubt> doubt;
  for (const Region& region : facts.Regions) {
    if (region.Block >= static_cast<std::int32_t>(doubt.size()))
      doubt.resize(static_cast<std::size_t>(region.Block) + 1);
  }
  const auto of = [&doubt](std::int32_t block) -> BlockDoubt& {
    return doubt[static_cast<std::size_t>(block)];
  };
  ForEachDoubtInData(
      facts, [&](std::int32_t, std::int32_t block, Judgement judgement) { AddDoubt(of(block), judgement); });
  const DeadStretches dead = DeadStretchesInData(facts);
  if (dead.From > 0) {
    for (const DataSpan& span : facts.Inside) {
      for (std::int32_t bit = span.First; bit < span.End; ++bit) {
        const std::int64_t samples = DeadSamplesOf(facts.A, bit);
        if (samples < 0) break;
        if (samples >= dead.From) ++of(span.Block).DeadStretches;
      }
    }
  }
  return doubt;
}

BlockDoubt DoubtInBits(const Facts& facts, std::int64_t deadFrom, std::int32_t first, std::int32_t end) {
  BlockDoubt doubt;
  const std::vector<std::int32_t>& counts = facts.A.Trace.Cycles.Count;
  end = std::min({end, static_cast<std::int32_t>(counts.size()), facts.EndingFrom});
  for (std::int32_t bit = std::max(first, 0); bit < end; ++bit) {
    AddDoubt(doubt, facts.JudgementAt(bit));
    const std::int64_t dead = DeadSamplesOf(facts.A, bit);
    if (deadFrom > 0 && dead >= deadFrom) ++doubt.DeadStretches;
  }
  return doubt;
}

std::int32_t MiddleOf(std::vector<std::int32_t> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

NoiseByPlace NoiseCyclesByPlace(const Facts& facts) {
  const std::vector<std::int32_t>& counts = facts.A.Trace.Cycles.Count;
  // The locator remembers the region it has reached, so one instance serves the whole loop and the
  // index must rise.
  Locator where{facts.Regions};
  NoiseByPlace noise;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] > NoiseCount) continue;
    std::int32_t block = 0;
    switch (where.Of(static_cast<std::int32_t>(i), block)) {
      case Place::Before:
        ++noise.Before;
        break;
      case Place::Inside:
        ++noise.Inside;
        break;
      case Place::Between:
        ++noise.Between;
        break;
      case Place::After:
        ++noise.After;
        break;
    }
  }
  return noise;
}

std::int64_t NoiseCyclesBefore(const Analysis& a, std::int32_t end) {
  std::int64_t noise = 0;
  const CycleTrace& trace = a.Trace.Cycles;
  for (std::int32_t i = 0; i < end; ++i) noise += trace.Count[static_cast<std::size_t>(i)] <= NoiseCount;
  return noise;
}

std::int32_t TapeBitsFrom(const Analysis& a, std::int32_t from) {
  std::int32_t bits = 0;
  for (std::int32_t bit = from; bit < a.Bits->N; ++bit) {
    bits += a.Trace.Cycles.Count[static_cast<std::size_t>(bit)] > NoiseCount ? 1 : 0;
  }
  return bits;
}

// With `end` at 100 the result is 100 if cycle 100 is noise or missing, and 108 at most.
std::int32_t CutAfter(const Analysis& a, std::int32_t end) {
  std::int32_t cut = end;
  const CycleTrace& trace = a.Trace.Cycles;
  while (cut < end + 8 && static_cast<std::size_t>(cut) < trace.Count.size() &&
         trace.Count[static_cast<std::size_t>(cut)] > NoiseCount)
    ++cut;
  return cut;
}

StreamTail TailOf(const Facts& facts, std::int32_t first, std::int32_t end) {
  const std::vector<std::int32_t>& counts = facts.A.Trace.Cycles.Count;
  end = std::min(end, static_cast<std::int32_t>(counts.size()));
  std::vector<std::int32_t> ones;
  for (std::int32_t bit = first; bit < end; ++bit) {
    const std::int32_t count = counts[static_cast<std::size_t>(bit)];
    const Judgement judgement = facts.JudgementOf(count);
    if (judgement == Judgement::TooShort || judgement == Judgement::Flipped) return StreamTail::Noise;
    if (count > CycleThreshold) {
      ones.push_back(count);
    } else if (!ones.empty()) {
      return StreamTail::Noise;  // a zero after a one: no tone
    }
  }
  if (ones.empty()) return StreamTail::Zeros;
  // Ones, and the cycles of a tone, are as steady as a tape's own.
  return SteadyTone(ones, facts.DataPeaks.Short, facts.DataPeaks.Long) ? StreamTail::Tape : StreamTail::Noise;
}

LostByte StreamLastByteLost(const Facts& facts) {
  const Analysis& a = facts.A;
  if (a.End != DecodingEnd::BodyBound || a.Trace.Sections.empty()) return {};
  const bool header = !NoHeader(*a.Image);
  if (header && ProgramType(*a.Image) != TypeStream) return {};
  const BodySection& stream = a.Trace.Sections.back();
  const std::int32_t from = SectionEndBit(stream);
  const std::int32_t unread = a.Bits->N - from;
  // The reader stops with at most a byte and one bit unread; a byte's
  // bits are there but for the last cycle, dropped where it ran into the
  // file's end, and one more, such as a click after a silence.
  if (unread < 7 || unread > 9) return {};
  const LostByte lost{unread, from};
  if (header) return ProgramLength(*a.Image) == stream.Bytes + 1 ? lost : LostByte{};
  const std::int32_t byteEnd = from + std::min(unread, 8);
  std::int32_t ones = 0;
  // Cycles of a bit's length, near the threshold too, as a speed error
  // leaves the data's: no noise and none too long for either bit.
  for (std::int32_t bit = from; bit < byteEnd; ++bit) {
    const Judgement judgement = facts.JudgementOf(a.Trace.Cycles.Count[static_cast<std::size_t>(bit)]);
    if (judgement == Judgement::TooShort || judgement == Judgement::Merged) return {};
    ones += a.Bits->Bits[static_cast<std::size_t>(bit)];
  }
  return ones > 0 && ones < byteEnd - from ? lost : LostByte{};
}

StreamFraming StreamFramingOf(const Facts& facts) {
  const Analysis& a = facts.A;
  if (a.End != DecodingEnd::BodyBound || a.Trace.Sections.empty() ||
      a.Trace.End == DemodulationEnd::BitStreamFull)
    return {};
  if (!NoHeader(*a.Image) && ProgramType(*a.Image) != TypeStream) return {};
  const Peaks& peaks = facts.DataPeaks;
  if (peaks.LongTop < 0) return {};
  const std::vector<std::int32_t>& counts = a.Trace.Cycles.Count;
  const auto count = [&](std::int32_t bit) { return counts[static_cast<std::size_t>(bit)]; };
  const auto one = [&](std::int32_t bit) { return a.Bits->Bits[static_cast<std::size_t>(bit)] == 1; };
  const std::int32_t first = a.Trace.Sections.back().Bit;
  const std::int64_t rest = facts.RestFrom;
  // The stream's own signal ends before a click after a rest.
  std::int32_t end = std::min(a.Bits->N, static_cast<std::int32_t>(counts.size()));
  for (std::int32_t k = 0; k < StrayEndCycles && end - 1 > first; ++k) {
    const bool noise = facts.JudgementOf(count(end - 1)) == Judgement::TooShort;
    if (!noise && DeadSamplesOf(a, end - 2) < rest) break;
    --end;
  }
  if (end - 8 <= first) return {};
  // A closing tone: cycles past the long spread, shorter than two ones.
  std::int32_t tone = end;
  while (tone > first && count(tone - 1) > peaks.LongTop && count(tone - 1) <= 2 * (peaks.LongTop + 1))
    --tone;
  const bool closing = end - tone >= ClosingToneCycles;
  // Its last byte's worth of cycles are the tape's, one after the other:
  // the tone's, or a bit's length each, no hiss, noise or slow swing.
  for (std::int32_t bit = end - 8; bit < end; ++bit) {
    const Judgement judgement = facts.JudgementOf(count(bit));
    if (judgement == Judgement::TooShort || (!closing && judgement == Judgement::Merged) ||
        (bit + 1 < end && DeadSamplesOf(a, bit) >= rest))
      return {};
  }
  // What may lie between the last whole byte and that place: a tail of
  // one kind of bit, zeros or ones (among them a tone's cycles that fall
  // within the long spread), or zeros and then ones where the zeros are a
  // byte or more; fewer zeros before the ones are the data's own.
  const std::int32_t place = closing ? tone : end;
  std::int32_t ones = place;
  while (ones > first && one(ones - 1)) --ones;
  std::int32_t zeros = ones;
  while (zeros > first && !one(zeros - 1)) --zeros;
  std::int32_t low = ones == place || ones - zeros >= 8 ? zeros : ones;
  low = std::min(low, place - 1);
  const std::int32_t high = place + 1;
  // The first whole byte from `low` on.
  const std::int32_t whole = first + (low - first + 7) / 8 * 8;
  if (whole <= high) return {};
  return {(place - first) % 8, place, closing};
}

int SignatureBytes(const Analysis& a) {
  int bytes = 0;
  for (int k = 0; k < HeaderSignatureSize; ++k) {
    bytes += a.Image->Bytes[static_cast<std::size_t>(k)] == HeaderSignature;
  }
  return bytes;
}

std::int32_t SignatureFrom(const Analysis& a, std::int32_t from) {
  // The bound leaves room for the start byte and the whole signature, so the reads stay within the
  // bits. The start is tried at each bit, not just at multiples of 8, and too short a stream skips
  // the loop and gives -1.
  for (std::int32_t p = from; p <= a.Bits->N - 8 * (1 + HeaderSignatureSize); ++p) {
    if (ReadByteAt(*a.Bits, p) != StartByte) continue;
    bool signed_ = true;
    for (int k = 1; k <= HeaderSignatureSize && signed_; ++k) {
      signed_ = ReadByteAt(*a.Bits, p + 8 * k) == HeaderSignature;
    }
    if (signed_) return p;
  }
  return -1;
}

bool LeaderBefore(const Analysis& a, std::int32_t bit) {
  // With fewer than LeaderBits bits before it the answer is false, and the loop condition then
  // stops before a negative index is read.
  bool leader = bit >= LeaderBits;
  for (std::int32_t i = bit - LeaderBits; leader && i < bit; ++i)
    leader = a.Bits->Bits[static_cast<std::size_t>(i)] == 0;
  return leader;
}

std::int32_t OnesBefore(const Analysis& a, std::int32_t bit) {
  std::int32_t ones = 0;
  for (std::int32_t i = 0; i < bit; ++i) ones += a.Bits->Bits[static_cast<std::size_t>(i)];
  return ones;
}

SignalSamples SamplesWithCycles(const Analysis& a) {
  SignalSamples with;
  for (const Slice& slice : a.Slices) {
    // A slice without short or long cycles is left out of both sums, so silence around the tape
    // does not raise the dead zone share that LevelRule works out.
    if (slice.Short + slice.Long == 0) continue;
    with.Samples += slice.Samples;
    with.Mid += slice.Mid;
  }
  return with;
}

SignalSamples SamplesOfDataCycles(const Facts& facts) {
  SignalSamples with;
  const Analysis& a = facts.A;
  if (facts.DataPeaks.LongTop < 0) return with;
  const CycleTrace& trace = a.Trace.Cycles;
  for (const DataSpan& span : facts.Inside) {
    for (std::int32_t bit = span.First; bit < span.End; ++bit) {
      const std::int64_t dead = DeadSamplesOf(a, bit);
      if (dead < 0) break;
      if (dead > facts.DataPeaks.LongTop + 1) continue;
      const auto i = static_cast<std::size_t>(bit);
      with.Samples += trace.Start[i + 1] - trace.Start[i];
      with.Mid += dead;
    }
  }
  return with;
}

}  // namespace cassdec::info
