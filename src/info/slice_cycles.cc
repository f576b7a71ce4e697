#include "info/slice_cycles.h"

#include <algorithm>
#include <memory>

#include "signal/demodulate.h"
#include "signal/wav_header.h"

namespace cassdec::info {
namespace {

// The samples demodulated at a time past the capacity.
constexpr std::int32_t PastStretch = 1 << 14;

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
  // Its bits are never read, and the few a stretch gives are all it touches.
#ifdef __cpp_lib_smart_ptr_for_overwrite
  auto bits = std::make_unique_for_overwrite<BitStream>();
#else
  auto bits = std::make_unique<BitStream>();  // emscripten's library zeroes it
#endif
  CycleTrace trace;
  CountTally tally;
  // A stretch of PastStretch samples at a time, so that its trace stays
  // small beside the decoding's; a stretch that holds no whole cycle is
  // doubled until it does or reaches the end.
  std::int32_t stretch = PastStretch;
  for (std::int32_t from = capacity; from < size && from < view.End;) {
    const std::int32_t end = size - from > stretch ? from + stretch : size;
    DemodulateBits(SamplesFrom(file.first(static_cast<std::size_t>(end)), from), *bits, &trace);
    for (std::int32_t& start : trace.Start) start += from - WavHeaderSize;
    AddCyclesToSlices(trace, slices);
    for (std::size_t i = 0; i < trace.Start.size(); ++i) {
      if (view.Contains(trace.Start[i])) tally.Add(trace.Count[i]);
    }
    if (end == size) break;
    if (trace.Start.empty()) {
      stretch = stretch > size / 2 ? size : stretch * 2;
      continue;
    }
    stretch = PastStretch;
    from = CycleAfter(file, trace.Start.back());
  }
  past.Histogram = tally.Histogram();
  return past;
}

}  // namespace cassdec::info
