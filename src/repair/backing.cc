#include "repair/backing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "info/analysis.h"
#include "signal/wav_header.h"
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
  if (kind == info::CycleKind::Noise || kind == info::CycleKind::Near || count > TooLong(peaks)) return true;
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
  for (std::int32_t i = 0; i < HeaderBlockSize; ++i) first.push_back(HeaderFirstBit(trace.HeaderStart) + 8 * i);
  for (const BodySection& s : trace.Sections) {
    for (std::int32_t j = 0; j < s.Bytes; ++j) first.push_back(s.Bit + 8 * j);
  }
  const auto bytes = static_cast<std::size_t>(d.Image.LastIndex + 1);
  if (first.size() > bytes) first.resize(bytes);
  return first;
}

// The sample after a bit's cycle, or the last one where it runs to the end.
std::int64_t EndOf(const CycleTrace& c, std::size_t bit) {
  return bit + 1 < c.Start.size() ? c.Start[bit + 1] : c.Start.back() + c.Count.back();
}

// Whether bit `b`'s cycle says little of its bit (DoubtfulCycle), or runs
// into a stretch that holds no cycle: from its start to the next cycle's
// lie more samples than any bit's cycle has, most of them in the dead
// zone, which the cycle's count leaves out.
bool Doubtful(const CycleTrace& c, std::size_t b, const CountPeaks& peaks) {
  return DoubtfulCycle(c.Count[b], peaks) || EndOf(c, b) - c.Start[b] > TooLong(peaks);
}

// One decoding's cycles, and which of them its image's bytes were read from.
struct Reading {
  const CycleTrace& Cycles;
  std::size_t Bits = 0;    // the cycles decoded into bits
  std::vector<bool> Data;  // of each bit: whether a byte of the image holds it
  CountPeaks Peaks;
};

// With `soundStarts`, only the bytes of the header block and sections
// whose start byte was read from clean cycles: a section that began at a
// start byte formed by noise (in a pause, or in the tail after the tape)
// claims nothing.
Reading ReadingOf(const DecodedView& d, bool soundStarts = false) {
  Reading r{.Cycles = d.Trace.Cycles,
            .Bits = std::min<std::size_t>(d.Trace.Cycles.Count.size(), static_cast<std::size_t>(d.Bits.N)),
            .Data = {},
            .Peaks = PeaksOf(d.Trace.Cycles)};
  r.Data.assign(r.Bits, false);
  const auto mark = [&](std::int32_t first, std::int32_t bytes) {
    for (std::int32_t bit = first - 8; soundStarts && bit < first; ++bit) {
      if (bit < 0 || static_cast<std::size_t>(bit) >= r.Bits || Doubtful(r.Cycles, static_cast<std::size_t>(bit), r.Peaks)) return;
    }
    for (std::int32_t bit = first; bit < first + 8 * bytes; ++bit) {
      if (bit >= 0 && static_cast<std::size_t>(bit) < r.Bits) r.Data[static_cast<std::size_t>(bit)] = true;
    }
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
  const auto at = std::upper_bound(starts.begin(), starts.end(), sample,
                                   [](double s, std::int32_t start) { return s < static_cast<double>(start); });
  return at == starts.begin() ? 0 : static_cast<std::size_t>(at - starts.begin() - 1);
}

bool One(std::int32_t count) { return count > CycleThreshold; }

// Whether each data bit of `from` that lies within `to`'s cycles was read
// by `to` as the same bit, from a clean cycle over at least half of its
// samples (two readings may pair the half cycles of a run of one bit the
// other way), or lies where the cycles of `doubted`
// (the recording's reading) were in doubt. Where `from` is the recording's
// reading, only its bits past the copy's data count, and the copy must
// hold them in its data too: the copy drops none of the bytes at the
// recording's end that it read cleanly. `toOther(s)` is where sample `s`
// of `from` lies in `to`.
template <typename Map>
bool Matched(const Reading& from, const Reading& to, const Reading& doubted, bool fromIsDoubted, Map toOther) {
  if (to.Bits == 0) return false;
  const double lastTo = static_cast<double>(EndOf(to.Cycles, to.Bits - 1));
  double firstTo = to.Cycles.Start[0];
  if (fromIsDoubted) {
    // Only past the copy's last data bit: where the copy dropped bytes.
    std::size_t last = to.Bits;
    while (last > 0 && !to.Data[last - 1]) --last;
    if (last > 0) firstTo = static_cast<double>(EndOf(to.Cycles, last - 1));
  }
  for (std::size_t b = 0; b < from.Bits; ++b) {
    if (!from.Data[b]) continue;
    const double begin = toOther(from.Cycles.Start[b]), end = toOther(EndOf(from.Cycles, b));
    // Outside what the copy holds; but the recording's bits past the copy's
    // data count wherever they lie, since a trim drops them too.
    if (begin < firstTo || (!fromIsDoubted && end > lastTo)) continue;
    const std::size_t at = CycleAt(to, begin);
    bool same = false;
    for (std::size_t k = at > 0 ? at - 1 : 0; k <= at + 2 && k < to.Bits && !same; ++k) {
      const double overlap = std::min(end, static_cast<double>(EndOf(to.Cycles, k))) -
                             std::max(begin, static_cast<double>(to.Cycles.Start[k]));
      same = (!fromIsDoubted || to.Data[k]) && 5 * overlap >= 2 * (end - begin) &&
             One(to.Cycles.Count[k]) == One(from.Cycles.Count[b]) && !Doubtful(to.Cycles, k, to.Peaks);
    }
    if (same) continue;
    // The doubted reading's cycles over this bit and two on either side:
    // noise that moves a crossing lengthens one cycle and shortens its
    // neighbour, and only one of them may show it.
    bool doubt = false;
    if (fromIsDoubted) {
      for (std::size_t k = b > 1 ? b - 2 : 0; k <= b + 2 && k < from.Bits && !doubt; ++k) {
        doubt = Doubtful(from.Cycles, k, doubted.Peaks);
      }
    } else {
      std::size_t after = 0;
      for (std::size_t k = at > 1 ? at - 2 : 0; k < to.Bits && !doubt && after <= 2; ++k) {
        after += to.Cycles.Start[k] >= end ? 1 : 0;
        doubt = Doubtful(to.Cycles, k, doubted.Peaks);
      }
    }
    if (!doubt) return false;
  }
  return true;
}

}  // namespace

bool DiffersOnlyWhereDoubtful(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  if (copy.Trace.HeaderStart >= 0 && FirstBits(copy).size() < StoredBytes(copy.Image).size()) return false;
  const Reading mine = ReadingOf(original), theirs = ReadingOf(copy);
  const auto header = static_cast<double>(WavHeaderSize);
  const auto inOriginal = [&](double s) { return header + (s - header + place.From) * place.Scale; };
  // Each bit the copy read: the same, or the recording's cycles in doubt.
  return Matched(theirs, mine, mine, false, inOriginal);
}

bool DropsCleanBytes(const DecodedView& original, const DecodedView& copy, const CopyPlace& place) {
  const Reading mine = ReadingOf(original, true), theirs = ReadingOf(copy);
  const auto header = static_cast<double>(WavHeaderSize);
  const auto inCopy = [&](double s) { return header + (s - header) / place.Scale - place.From; };
  return !Matched(mine, theirs, mine, true, inCopy);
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
