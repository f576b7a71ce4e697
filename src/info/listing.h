#pragma once

#include <string>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

enum class ListingKind { Cycles, Bits, Bytes };

// A tab-separated listing, a heading line and then one line per cycle, bit
// or image byte, each with the sample where it was measured and its time in
// seconds, so that two recordings of one tape can be compared with diff.
std::vector<std::string> Listing(const Analysis& analysis, ListingKind kind);

}  // namespace cassdec::info
