#pragma once

#include <string>
#include <string_view>

#include "info/analysis.h"

namespace cassdec::info {

// A self-contained SVG 1.1 picture of the analysis: the histogram of cycle
// counts with the threshold, and a strip across the whole recording showing
// per stretch of time how its samples read (long cycles, short cycles, dead
// zone), with the start byte, the header, each block and the point where
// decoding stopped marked. Its size does not grow with the recording's.
std::string SvgPicture(const Analysis& analysis);

}  // namespace cassdec::info
