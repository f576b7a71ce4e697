#include "info/ending_cycle.h"

#include <algorithm>

#include "signal/slicing.h"

namespace cassdec::info {
namespace {

Level LevelAt(std::span<const std::uint8_t> file, std::size_t i) { return SliceSample(file[i]); }

// The first sample from `i` on that is not of `level`; the end at most.
std::size_t RunEnd(std::span<const std::uint8_t> file, std::size_t i, Level level) {
  while (i < file.size() && LevelAt(file, i) == level) ++i;
  return i;
}

// A cycle from `start` as the reader measures it: mid samples skipped, a
// run, mid samples skipped, a run of the other level.
struct Runs {
  std::size_t First = 0;     // where its first run begins
  std::size_t FirstEnd = 0;  // and ends
  std::size_t Second = 0;    // where its second run begins
  std::size_t End = 0;       // the first sample after it
};
Runs RunsFrom(std::span<const std::uint8_t> file, std::size_t start) {
  Runs r;
  r.First = RunEnd(file, start, Level::Mid);
  if (r.First >= file.size()) return {r.First, r.First, r.First, r.First};
  const Level first = LevelAt(file, r.First);
  r.FirstEnd = RunEnd(file, r.First, first);
  r.Second = RunEnd(file, r.FirstEnd, Level::Mid);
  r.End = RunEnd(file, r.Second, first == Level::High ? Level::Low : Level::High);
  return r;
}

}  // namespace

bool FirstRuns::ZeroLike(std::int32_t run) const {
  return ZerosLongest >= 0 && OnesShortest >= 0 && run <= ZerosLongest && run < OnesShortest;
}

std::int32_t FirstRunOf(std::span<const std::uint8_t> file, const CycleTrace& trace, std::size_t cycle) {
  const Runs r = RunsFrom(file, static_cast<std::size_t>(trace.Start[cycle]));
  return static_cast<std::int32_t>(r.FirstEnd - r.First);
}

FirstRuns FirstRunsBefore(std::span<const std::uint8_t> file, const CycleTrace& trace, std::size_t cycle) {
  FirstRuns runs;
  std::int32_t zeros = 0, ones = 0;
  for (std::size_t i = cycle; i > 0 && cycle - i < FirstRunReach; --i) {
    if (zeros >= FirstRunSample && ones >= FirstRunSample) break;
    const std::int32_t run = FirstRunOf(file, trace, i - 1);
    if (trace.Count[i - 1] > CycleThreshold) {
      runs.OnesShortest = ones++ == 0 ? run : std::min(runs.OnesShortest, run);
    } else {
      runs.ZerosLongest = zeros++ == 0 ? run : std::max(runs.ZerosLongest, run);
    }
  }
  return runs;
}

EndingCycle EndingCycleOf(std::span<const std::uint8_t> file, const CycleTrace& trace) {
  EndingCycle ending;
  const std::size_t n = trace.Start.size();
  if (n == 0) return ending;
  // The sample that ended the last cycle is not measured again.
  const Runs last = RunsFrom(file, static_cast<std::size_t>(trace.Start[n - 1]));
  if (last.End + 1 >= file.size()) return ending;
  const Runs after = RunsFrom(file, last.End + 1);
  if (after.First >= file.size()) return ending;
  ending.FirstRun = static_cast<std::int32_t>(after.FirstEnd - after.First);
  ending.SecondBegun = after.Second < file.size() && after.End > after.Second;
  ending.Before = FirstRunsBefore(file, trace, n);
  return ending;
}

std::vector<SectionEndCycle> SectionEndCycles(std::span<const std::uint8_t> file, const CycleTrace& trace,
                                              const BitStream& bits,
                                              const std::vector<std::int32_t>& lastBits) {
  std::vector<SectionEndCycle> ends;
  for (const std::int32_t bit : lastBits) {
    if (bit <= 0 || bit >= bits.N || static_cast<std::size_t>(bit) >= trace.Start.size() ||
        bits.Bits[static_cast<std::size_t>(bit)] == 0)
      continue;
    const auto cycle = static_cast<std::size_t>(bit);
    ends.push_back({bit, FirstRunOf(file, trace, cycle), FirstRunsBefore(file, trace, cycle)});
  }
  return ends;
}

}  // namespace cassdec::info
