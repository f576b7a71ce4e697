#pragma once
// The cycles of the picture's stretches: those cassdec decodes, and those
// past its capacity, demodulated on to the end of the recording a
// decoding's worth at a time, so that the picture of a whole side shows
// its tape however long it is.

#include <cstdint>
#include <span>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

// Adds each cycle's counted samples to the slices it spans, taking them to
// follow its start (a file index); what lies outside the slices is left
// out.
void AddCyclesToSlices(const CycleTrace& trace, std::vector<Slice>& slices);

// The file index from which demodulation measures the cycle after the one
// whose measuring began at `start` in the file `file` (its bytes, header
// included).
std::int32_t CycleAfter(std::span<const std::uint8_t> file, std::int32_t start);

// The cycles of `file` past those of `decoded`, the trace of a decoding
// whose bits were full: demodulated on from where its capacity ends up to
// the end of `view`, added to `slices`, and those that start in the view
// tallied by their count.
PastCapacity CyclesPast(std::span<const std::uint8_t> file, const CycleTrace& decoded, const Window& view,
                        std::vector<Slice>& slices);

}  // namespace cassdec::info
