#pragma once
// Readings of one stream lined up with one another. A dropout or a burst
// of noise in a stream loses bits or adds them: every byte after it is out
// of place in that reading. Each reading is cut into runs of bits with no
// such slip in them, and each run after a slip is lined up again with the
// runs of other takes already in place, at the one shift (within what the
// slip's length in samples allows) at which their bits agree. Where no
// shift or more than one agrees (repeating data, takes that disagree), the
// run is left unplaced.

#include <cstdint>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

// A run of a reading's bits with no slip in it: bits From to To of the
// reading, which hold the stream's bits From - First - Shift on.
struct StreamRun {
  std::int32_t From = 0;
  std::int32_t To = 0;
  bool Placed = false;
  std::int32_t Shift = 0;
};

struct StreamReading {
  std::int32_t First = -1;  // the bit the stream's first byte begins at; -1 for none
  std::vector<StreamRun> Runs;
  // Per bit of the reading: its cycle is no clean bit (noise, too long,
  // near the threshold or flipped, or dead zone).
  std::vector<bool> Doubtful;
};

// Where the stream's bit `bit` lies in the reading: -1 where it lies in no
// placed run (before the first, in a slip, or in a run left unplaced).
std::int32_t ReadingBitOf(const StreamReading& s, std::int32_t bit);

// The readings' streams, each beginning at its `first` bit (-1 for none),
// lined up; `takeOf[r]` is the take reading r is of: a run is lined up
// only with other takes' runs.
std::vector<StreamReading> AlignStreams(const std::vector<const Analysis*>& readings,
                                        const std::vector<std::int32_t>& firsts,
                                        const std::vector<std::int32_t>& takeOf);

}  // namespace cassdec::info
