#include "repair/backing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "info/analysis.h"
#include "signal/wav_header.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::repair {

CountPeaks PeaksOf(const CycleTrace& cycles) {
  std::map<std::int32_t, std::int64_t> histogram;
  for (const std::int32_t count : cycles.Count) ++histogram[count];
  CountPeaks peaks;
  std::int64_t shortMost = 0, longMost = 0;
  for (const auto& [count, n] : histogram) {
    if (count <= info::NoiseCount) continue;
    if (count <= CycleThreshold && n > shortMost) {
      shortMost = n;
      peaks.Short = count;
    } else if (count > CycleThreshold && n > longMost) {
      longMost = n;
      peaks.Long = count;
    }
  }
  return peaks;
}

std::int32_t TooLong(const CountPeaks& peaks) {
  return peaks.Long < 0 ? TooLongCount : std::max(TooLongCount, 3 * peaks.Long / 2);
}

bool DoubtfulCycle(std::int32_t count, const CountPeaks& peaks) {
  const info::CycleKind kind = info::KindOfCount(count);
  if (kind == info::CycleKind::Noise || kind == info::CycleKind::Near || count < TooShortCount ||
      count > TooLong(peaks))
    return true;
  // Where a kind of cycle is missing, its peak is the tape's own length.
  const std::int32_t shortPeak = peaks.Short < 0 ? ShortCycleCount : peaks.Short;
  const std::int32_t longPeak = peaks.Long < 0 ? LongCycleCount : peaks.Long;
  // The middle third between the peaks: nearer the other bit's peak than a
  // third of their distance, as where the halves of two cycles were paired.
  const std::int32_t third = std::max(1, (longPeak - shortPeak) / 3);
  return count >= shortPeak + third && count <= longPeak - third;
}

namespace {

// The first bit of each byte of a decoding's image: the header block's,
// then each section's in turn.
std::vector<std::int32_t> FirstBits(const DecodedView& d) {
  std::vector<std::int32_t> first;
  const RecordingTrace& trace = d.Trace;
  if (trace.HeaderStart < 0) return first;
  for (std::int32_t i = 0; i < HeaderBlockSize; ++i)
    first.push_back(HeaderFirstBit(trace.HeaderStart) + 8 * i);
  for (const BodySection& s : trace.Sections) {
    for (std::int32_t j = 0; j < s.Bytes; ++j) first.push_back(s.Bit + 8 * j);
  }
  const auto bytes = static_cast<std::size_t>(d.Image.LastIndex) + 1;
  if (first.size() > bytes) first.resize(bytes);
  return first;
}

// The sample after a bit's cycle, or the last one where it runs to the end.
std::int64_t EndOf(const CycleTrace& c, std::size_t bit) {
  return bit + 1 < c.Start.size() ? c.Start[bit + 1] : c.Start.back() + c.Count.back();
}

// Whether bit `b`'s cycle says little of its bit (DoubtfulCycle), or runs
// into the dead zone, which the cycle's count leaves out: from its start
// to the next cycle's lie more samples than any bit's cycle has (a stretch
// that holds no cycle), or a third of them or more in the dead zone (a
// recording so quiet that the zone's edges, not the crossings, set the
// count).
bool Doubtful(const CycleTrace& c, std::size_t b, const CountPeaks& peaks) {
  const std::int64_t span = EndOf(c, b) - c.Start[b];
  return DoubtfulCycle(c.Count[b], peaks) || span > TooLong(peaks) || 3 * (span - c.Count[b] - 1) >= span;
}

// One decoding's cycles, and which of them its image's bytes were read from.
struct Reading {
  CycleTrace Cycles;
  std::size_t Bits = 0;             // the cycles decoded into bits
  std::vector<bool> Data;           // of each bit: whether a byte of the image holds it
  std::vector<std::int32_t> Bytes;  // the first bit of each of those bytes
  CountPeaks Peaks;
};

// Its cycles as they lie in the copy: where `place` moves and scales the
// samples, each start is moved and each count scaled with them, so that a
// cycle is judged at the copy's speed. With `soundStarts`, only the bytes of
// the header block and sections whose start byte was read from clean
// cycles: a section that began at a start byte formed by noise (in a
// pause, or in the tail after the tape) claims nothing.
Reading ReadingOf(const DecodedView& d, const CopyPlace& place = {}, bool soundStarts = false,
                  const CountPeaks* peaks = nullptr) {
  Reading r{.Cycles = d.Trace.Cycles,
            .Bits = std::min<std::size_t>(d.Trace.Cycles.Count.size(), static_cast<std::size_t>(d.Bits.N)),
            .Data = {},
            .Bytes = {},
            .Peaks = {}};
  if (place.From != 0 || place.Scale != 1) {
    const auto header = static_cast<double>(WavHeaderSize);
    for (std::int32_t& start : r.Cycles.Start)
      start = static_cast<std::int32_t>(std::lround(header + (start - header) / place.Scale - place.From));
    for (std::int32_t& count : r.Cycles.Count)
      count = static_cast<std::int32_t>(std::lround(count / place.Scale));
  }
  r.Peaks = peaks != nullptr ? *peaks : PeaksOf(r.Cycles);
  r.Data.assign(r.Bits, false);
  const auto mark = [&](std::int32_t first, std::int32_t bytes) {
    for (std::int32_t bit = first - 8; soundStarts && bit < first; ++bit) {
      if (bit < 0 || static_cast<std::size_t>(bit) >= r.Bits ||
          Doubtful(r.Cycles, static_cast<std::size_t>(bit), r.Peaks))
        return;
    }
    for (std::int32_t bit = first; bit < first + 8 * bytes; ++bit) {
      if (bit >= 0 && static_cast<std::size_t>(bit) < r.Bits) r.Data[static_cast<std::size_t>(bit)] = true;
    }
    for (std::int32_t byte = 0; byte < bytes; ++byte) r.Bytes.push_back(first + 8 * byte);
  };
  const RecordingTrace& trace = d.Trace;
  if (trace.HeaderStart < 0) return r;
  mark(HeaderFirstBit(trace.HeaderStart), HeaderBlockSize);
  for (const BodySection& s : trace.Sections) mark(s.Bit, s.Bytes);
  return r;
}

// The first cycle of a reading that ends after `sample`.
std::size_t CycleAt(const Reading& r, double sample) {
  const auto starts = std::span(r.Cycles.Start).first(r.Bits);
  const auto at = std::upper_bound(starts.begin(), starts.end(), sample, [](double s, std::int32_t start) {
    return s < static_cast<double>(start);
  });
  return at == starts.begin() ? 0 : static_cast<std::size_t>(at - starts.begin() - 1);
}

bool One(std::int32_t count) { return count > CycleThreshold; }

constexpr std::size_t None = static_cast<std::size_t>(-1);

// The cycle of `to`, from index `after` on, that read bit `b` of `from`
// (whose samples lie from `begin` to `end` in `to`) as the same bit from a
// clean cycle over at least two fifths of its samples: two readings may
// pair the half cycles of a run of one bit the other way. With `inData`,
// only a cycle that a byte of `to` holds. None where there is no such one.
std::size_t SameBitAt(const Reading& from, std::size_t b, const Reading& to, double begin, double end,
                      std::size_t after, bool inData) {
  const std::size_t at = CycleAt(to, begin);
  for (std::size_t k = std::max(at > 0 ? at - 1 : 0, after); k <= at + 2 && k < to.Bits; ++k) {
    const double overlap = std::min(end, static_cast<double>(EndOf(to.Cycles, k))) -
                           std::max(begin, static_cast<double>(to.Cycles.Start[k]));
    if ((!inData || to.Data[k]) && 5 * overlap >= 2 * (end - begin) &&
        One(to.Cycles.Count[k]) == One(from.Cycles.Count[b]) && !Doubtful(to.Cycles, k, to.Peaks))
      return k;
  }
  return None;
}

// Whether one of the recording's cycles from `first` to `last` (indices,
// both included, clipped to its bits) is doubtful.
bool DoubtAmong(const Reading& own, std::size_t first, std::size_t last) {
  for (std::size_t k = first; k <= last && k < own.Bits; ++k) {
    if (Doubtful(own.Cycles, k, own.Peaks)) return true;
  }
  return false;
}

// Whether the recording's cycle `j` begins where one of the copy's does,
// within a few samples.
bool InStep(const Reading& own, const Reading& copy, std::size_t j) {
  constexpr std::int32_t Samples = 3;
  const std::int32_t start = own.Cycles.Start[j];
  const std::size_t c = CycleAt(copy, start);
  if (c >= copy.Bits) return false;
  if (std::abs(start - copy.Cycles.Start[c]) <= Samples) return true;
  return c + 1 < copy.Bits && std::abs(start - copy.Cycles.Start[c + 1]) <= Samples;
}

// Whether the recording was in doubt over the stretch around its cycle `j`
// where it pairs the half cycles of its bits the other way from the copy:
// its cycles begin half a cycle or so from the copy's, from the last one
// that began where one of the copy's did to the next. Noise that moves a
// crossing can take the recording out of step with a cycle that looks
// clean, and bring it back with another, so that where the two differ
// every cycle near by is clean; but a recording out of step pairs halves
// of two bits somewhere in the stretch, and such a cycle is in doubt. Not
// past a block's bits either way.
bool DoubtOutOfStep(const Reading& own, const Reading& copy, std::size_t j) {
  constexpr std::size_t MostCycles = std::size_t{8} * 256;
  if (j >= own.Bits) return false;
  if (Doubtful(own.Cycles, j, own.Peaks)) return true;
  for (const int way : {-1, 1}) {
    std::size_t i = j;
    for (std::size_t n = 0; n < MostCycles; ++n) {
      if ((way < 0 && i == 0) || (way > 0 && i + 1 >= own.Bits)) break;
      i = way < 0 ? i - 1 : i + 1;
      if (InStep(own, copy, i)) break;
      if (Doubtful(own.Cycles, i, own.Peaks)) return true;
    }
  }
  return false;
}

// Whether each data bit of the copy that lies within the recording's
// cycles was read by the recording as the same bit (SameBitAt), one cycle
// of the recording for each bit of the copy and in the same order, or lies
// where the recording's cycles were in doubt: those over the bit and two
// on either side, since noise that moves a crossing lengthens one cycle
// and shortens its neighbour and only one of them may show it. Cycles
// that the recording read cleanly between two that the copy read the same
// are bits that the copy lost, unless one of them or of those on either
// side of them is in doubt. The recording's cycles are taken as they lie
// in the copy (ReadingOf). With `outOfStep`, where the copy's tape has a
// header whose length its body was held to, a bit also lies in doubt
// where the recording was in doubt while out of step with the copy
// (DoubtOutOfStep); a DATA stream's length says nothing of its bits, and a
// recording out of step with the copy from end to end backs nothing.
bool CopyBitsTraced(const Reading& copy, const Reading& own, bool outOfStep) {
  if (own.Bits == 0) return false;
  const double firstOwn = own.Cycles.Start[0];
  const double lastOwn = static_cast<double>(EndOf(own.Cycles, own.Bits - 1));
  std::size_t previous = None;  // the recording's cycle that read the copy's bit before, where one did
  for (std::size_t b = 0; b < copy.Bits; ++b) {
    const auto begin = static_cast<double>(copy.Cycles.Start[b]);
    const auto end = static_cast<double>(EndOf(copy.Cycles, b));
    const bool counts = copy.Data[b] && begin >= firstOwn && end <= lastOwn;
    const std::size_t k =
        counts ? SameBitAt(copy, b, own, begin, end, previous == None ? 0 : previous + 1, false) : None;
    if (k != None) {
      if (previous != None && k > previous + 1 && !DoubtAmong(own, previous > 0 ? previous - 1 : 0, k + 1) &&
          !(outOfStep && DoubtOutOfStep(own, copy, previous + 1)))
        return false;
      previous = k;
      continue;
    }
    previous = None;
    if (!counts) continue;
    const std::size_t at = CycleAt(own, begin);
    bool doubt = false;
    std::size_t after = 0;
    for (std::size_t j = at > 1 ? at - 2 : 0; j < own.Bits && !doubt && after <= 2; ++j) {
      after += own.Cycles.Start[j] >= end ? 1 : 0;
      doubt = Doubtful(own.Cycles, j, own.Peaks);
    }
    if (!doubt && !(outOfStep && DoubtOutOfStep(own, copy, at))) return false;
  }
  return true;
}

// Whether the copy holds in its data each byte of the recording's data past
// the copy's last data bit (a trim drops them wherever they lie), each of
// its bits read as the same bit (SameBitAt), or the recording read the
// byte in doubt: one of the cycles of its bits, or two on either side, is
// doubtful. Noise after a stream reads as a byte or two now and then, each
// cycle of it as clean as any other, but seldom all eight.
bool EndBytesKept(const Reading& own, const Reading& copy) {
  if (copy.Bits == 0) return false;
  std::size_t last = copy.Bits;
  while (last > 0 && !copy.Data[last - 1]) --last;
  const double firstCopy =
      last > 0 ? static_cast<double>(EndOf(copy.Cycles, last - 1)) : copy.Cycles.Start[0];
  for (const std::int32_t first : own.Bytes) {
    const auto f = static_cast<std::size_t>(std::max(first, 0));
    if (f + 8 > own.Bits || static_cast<double>(EndOf(own.Cycles, f + 7)) <= firstCopy) continue;
    bool kept = true;
    for (std::size_t b = f; b < f + 8 && kept; ++b) {
      const auto begin = static_cast<double>(own.Cycles.Start[b]);
      const auto end = static_cast<double>(EndOf(own.Cycles, b));
      kept = SameBitAt(own, b, copy, begin, end, 0, true) != None;
    }
    if (!kept && !DoubtAmong(own, f > 1 ? f - 2 : 0, f + 9)) return false;
  }
  return true;
}

// The recording's reading as it lies in the copy (ReadingOf), its cycles
// judged by the copy's peaks: where the copy converts, they are the tape's
// own lengths, which the recording's may not show (a reading mostly of
// noise, or of the half cycles of a quiet recording, peaks elsewhere).
Reading InCopy(const DecodedView& original, const CopyPlace& place, const Reading& copy,
               bool soundStarts = false) {
  return ReadingOf(original, place, soundStarts, &copy.Peaks);
}

}  // namespace

bool DiffersOnlyWhereDoubtful(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  if (copy.Trace.HeaderStart >= 0 && FirstBits(copy).size() < StoredBytes(copy.Image).size()) return false;
  const Reading theirs = ReadingOf(copy);
  return CopyBitsTraced(theirs, InCopy(original, place, theirs), !NoHeader(copy.Image));
}

namespace {

// Whether the recording and the copy read the tape's header at the same
// place, and both with its signature or both without; where not, the
// recording read another tape than the copy (a start byte framed from the
// leader, a length misread, a header whose bits slipped and whose body was
// read as plain data), and its bytes past the copy's, or the copy's past
// its, say nothing of each other.
bool SameHeaderPlace(const DecodedView& original, const Reading& own, const DecodedView& copy,
                     const Reading& theirs) {
  if (original.Trace.HeaderStart < 0 || copy.Trace.HeaderStart < 0) return false;
  if (NoHeader(original.Image) != NoHeader(copy.Image)) return false;
  const auto ownFirst = static_cast<std::size_t>(HeaderFirstBit(original.Trace.HeaderStart));
  const auto copyFirst = static_cast<std::size_t>(HeaderFirstBit(copy.Trace.HeaderStart));
  if (ownFirst >= own.Bits || copyFirst >= theirs.Bits) return false;
  return std::abs(own.Cycles.Start[ownFirst] - theirs.Cycles.Start[copyFirst]) <= LongCycleSamples;
}

// Whether a byte of the copy's data lies past the recording's last data
// bit over cycles that the recording read cleanly, each of them and two on
// either side: bytes that the recording's reading declined to make, as
// where a speed turns the cycles of a machine's tone after the stream into
// one more byte. Not bytes over samples past the recording's end (a tail
// added after it).
bool ReadsPast(const Reading& theirs, const Reading& own) {
  std::size_t last = own.Bits;
  while (last > 0 && !own.Data[last - 1]) --last;
  if (last == 0) return false;
  const auto ownEnd = static_cast<double>(EndOf(own.Cycles, last - 1));
  const auto ownLast = static_cast<double>(EndOf(own.Cycles, own.Bits - 1));
  for (const std::int32_t first : theirs.Bytes) {
    const auto f = static_cast<std::size_t>(std::max(first, 0));
    if (f + 8 > theirs.Bits) continue;
    const auto begin = static_cast<double>(theirs.Cycles.Start[f]);
    const auto end = static_cast<double>(EndOf(theirs.Cycles, f + 7));
    if (begin < ownEnd || end > ownLast) continue;
    const std::size_t from = CycleAt(own, begin), to = CycleAt(own, end);
    if (!DoubtAmong(own, from > 1 ? from - 2 : 0, to + 2)) return true;
  }
  return false;
}

// Whether the copy's last byte, past the recording's last data bit, is
// taken only for a bit that lies past the recording's last cycle and is
// the stub of one, too short for any bit: the reader takes a byte where two
// more bits follow it, and the second of those is no cycle of the tape.
bool ClosedPast(const Reading& theirs, const Reading& own) {
  std::size_t last = own.Bits;
  while (last > 0 && !own.Data[last - 1]) --last;
  if (last == 0 || theirs.Bytes.empty() || own.Bits == 0) return false;
  const auto f = static_cast<std::size_t>(std::max(theirs.Bytes.back(), 0));
  const std::size_t closing = f + 9;
  if (closing >= theirs.Bits) return false;
  // The recording made that byte too where it begins more than half a
  // short cycle before the recording's data ends.
  const double slack = ShortCycleSamples / 2.0;
  if (static_cast<double>(theirs.Cycles.Start[f]) + slack < static_cast<double>(EndOf(own.Cycles, last - 1)))
    return false;
  const double middle = (static_cast<double>(theirs.Cycles.Start[closing]) +
                         static_cast<double>(EndOf(theirs.Cycles, closing))) /
                        2;
  return theirs.Cycles.Count[closing] < TooShortCount &&
         middle > static_cast<double>(EndOf(own.Cycles, own.Bits - 1));
}

}  // namespace

bool ClosedPastTheEnd(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  const Reading theirs = ReadingOf(copy), own = InCopy(original, place, theirs);
  return SameHeaderPlace(original, own, copy, theirs) && ClosedPast(theirs, own);
}

bool DropsCleanBytes(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  const Reading theirs = ReadingOf(copy), own = InCopy(original, place, theirs, true);
  return SameHeaderPlace(original, own, copy, theirs) && !EndBytesKept(own, theirs);
}

bool AddsCleanBytes(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  const Reading theirs = ReadingOf(copy), own = InCopy(original, place, theirs);
  return SameHeaderPlace(original, own, copy, theirs) && ReadsPast(theirs, own);
}

bool HoldsLostStretch(const DecodedView& d) {
  const RecordingTrace& trace = d.Trace;
  if (trace.HeaderStart < 0) return false;
  const auto n = std::min<std::int64_t>(d.Bits.N, static_cast<std::int64_t>(trace.Cycles.Count.size()));
  const std::int32_t tooLong = TooLong(PeaksOf(trace.Cycles));
  const auto lost = [&](std::int64_t from, std::int64_t bytes) {
    for (std::int64_t bit = from; bit < std::min(from + 8 * bytes, n); ++bit) {
      const auto b = static_cast<std::size_t>(bit);
      if (EndOf(trace.Cycles, b) - trace.Cycles.Start[b] > tooLong) return true;
    }
    return false;
  };
  if (lost(HeaderFirstBit(trace.HeaderStart), HeaderBlockSize)) return true;
  for (const BodySection& s : trace.Sections) {
    if (lost(s.Bit, s.Bytes)) return true;
  }
  return false;
}

}  // namespace cassdec::repair
