#pragma once

// A cycle's first run, against the first runs of the cycles before it:
// a one's halves are each about as long as a whole zero, so a cycle read
// as a one whose first run is a zero's is a zero whose last run was drawn
// out, or that ran into the next cycle; and a cycle that the reader dropped
// where the samples end (its second run reaches the end) still tells its
// bit by its first run. Both are where the signal stops or falls: at the
// end of the recording, and at the end of a section, before a pause or a
// leader's weak first cycles, where a muffled head draws the last run out
// as the level decays.

#include <cstdint>
#include <span>
#include <vector>

#include "signal/demodulate.h"

namespace cassdec::info {

// How many cycles of each bit before a cycle its first run is judged
// against, looking back at most FirstRunReach cycles: a tape's data may
// end in a run of zeros.
inline constexpr std::int32_t FirstRunSample = 64;
inline constexpr std::size_t FirstRunReach = 4096;

// The first runs of the cycles before one: the zeros' longest and the
// ones' shortest; -1 where there is none.
struct FirstRuns {
  std::int32_t ZerosLongest = -1;
  std::int32_t OnesShortest = -1;
  // Whether a first run of `run` samples is a zero's: no longer than the
  // zeros' longest and shorter than every one's.
  bool ZeroLike(std::int32_t run) const;
};

// The first runs of the cycles of `trace` before cycle `cycle`, in `file`
// (the recording's bytes, its samples where the trace's Start puts them).
FirstRuns FirstRunsBefore(std::span<const std::uint8_t> file, const CycleTrace& trace, std::size_t cycle);

// The samples of the first run of cycle `cycle`.
std::int32_t FirstRunOf(std::span<const std::uint8_t> file, const CycleTrace& trace, std::size_t cycle);

// The cycle after the last one decoded, which the reader dropped where the
// samples end: its first run (-1 where none begins before the end), whether
// its second run, of the other level, began (its first run is whole), and
// the first runs before it.
struct EndingCycle {
  std::int32_t FirstRun = -1;
  bool SecondBegun = false;
  FirstRuns Before;
  // Whether its bit is a zero: its first run is whole and a zero's.
  bool IsZero() const { return FirstRun > 0 && SecondBegun && Before.ZeroLike(FirstRun); }
};
// For `trace`, which the reader measured up to the end of the samples.
EndingCycle EndingCycleOf(std::span<const std::uint8_t> file, const CycleTrace& trace);

// The last cycle of the header block or of a body section, read as a one,
// and its first run against those before it.
struct SectionEndCycle {
  std::int32_t Bit = 0;
  std::int32_t FirstRun = -1;
  FirstRuns Before;
  bool ZeroDrawnOut() const { return FirstRun > 0 && Before.ZeroLike(FirstRun); }
};
// For the sections whose last bits are `lastBits` (decoded bits of `bits`).
std::vector<SectionEndCycle> SectionEndCycles(std::span<const std::uint8_t> file, const CycleTrace& trace,
                                              const BitStream& bits,
                                              const std::vector<std::int32_t>& lastBits);

}  // namespace cassdec::info
