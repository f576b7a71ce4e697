#include "info/slice_cycles.h"

#include <algorithm>
#include <memory>

#include "signal/demodulate.h"
#include "signal/wav_header.h"

namespace cassdec::info {
namespace {

std::int64_t& PartOf(Slice& slice, CycleKind kind) {
  switch (kind) {
    case CycleKind::Noise:
      return slice.Noise;
    case CycleKind::Short:
      return slice.Short;
    case CycleKind::Near:
      return slice.Near;
    case CycleKind::Long:
      break;
  }
  return slice.Long;
}

}  // namespace

void AddCyclesToSlices(const CycleTrace& trace, std::vector<Slice>& slices) {
  if (slices.empty()) return;
  const std::int64_t first = slices.front().First;
  const std::int64_t end = slices.back().First + slices.back().Samples;
  std::size_t at = 0;
  for (std::size_t i = 0; i < trace.Start.size(); ++i) {
    std::int64_t from = trace.Start[i];
    std::int64_t left = trace.Count[i];
    if (from >= end) break;
    if (from < first) {
      left -= first - from;
      from = first;
    }
    while (at + 1 < slices.size() && slices[at + 1].First <= from) ++at;
    const CycleKind kind = KindOfCount(trace.Count[i]);
    for (std::size_t k = at; left > 0 && k < slices.size(); ++k) {
      const std::int64_t part = std::min(left, slices[k].First + slices[k].Samples - from);
      PartOf(slices[k], kind) += part;
      left -= part;
      from += part;
    }
  }
}

std::int32_t CycleAfter(std::span<const std::uint8_t> file, std::int32_t start) {
  std::int32_t cursor = start;
  MeasureCycle(SamplesFrom(file, WavHeaderSize), cursor);
  return cursor + 1;  // the sample that ended the cycle is not measured again
}

PastCapacity CyclesPast(std::span<const std::uint8_t> file, const CycleTrace& decoded, const Window& view,
                        std::vector<Slice>& slices) {
  PastCapacity past;
  if (decoded.Start.empty()) return past;
  const auto size = static_cast<std::int32_t>(file.size());
  const std::int32_t capacity = CycleAfter(file, decoded.Start.back());
  past.First = capacity;
  auto bits = std::make_unique<BitStream>();
  CycleTrace trace;
  CountTally tally;
  for (std::int32_t from = capacity; from < size && from < view.End;) {
    const bool full =
        DemodulateBits(SamplesFrom(file, from), *bits, &trace) == DemodulationEnd::BitStreamFull;
    for (std::int32_t& start : trace.Start) start += from - WavHeaderSize;
    AddCyclesToSlices(trace, slices);
    for (std::size_t i = 0; i < trace.Start.size(); ++i) {
      if (view.Contains(trace.Start[i])) tally.Add(trace.Count[i]);
    }
    if (!full || trace.Start.empty()) break;
    from = CycleAfter(file, trace.Start.back());
  }
  past.Histogram = tally.Histogram();
  return past;
}

}  // namespace cassdec::info
