#pragma once

#include <cstdint>
#include <string>

#include "host/recording_file.h"

namespace cassdec {

// Files from this size on are read ahead of the pass by helper threads, at
// most this many (one fewer than the processors the process may use).
inline constexpr std::int64_t ReadAheadFrom = 96 << 20;
inline constexpr int MostHelpers = 3;

// The read-ahead for a run: as above, or `forced` helpers (CASSDEC_HELPERS,
// 0 to 99) on a file of any size, for tests and measurements; with
// ",before" after the count they go through the file before the pass.
ReadAhead ReadAheadFor(const char* forced, int processors);

// Checks that the input exists, opens it, checks its format and loads the
// whole file; ends the run with a message when it cannot. The result tells
// which file was read and holds the directory it was found in.
LoadedRecording LoadWavRecording(const std::string& path);

}  // namespace cassdec
