#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

enum class ListingKind { Cycles, Bits, Bytes, Blocks };

// A tab-separated listing, a heading line and then one line per cycle, bit
// or image byte. Each line leads with what two recordings of one tape share,
// its index and its value (a cycle's bit, a byte in hex), so that their first
// two columns can be compared with diff; then come the positions: for a
// cycle its count, for a byte its bit position, and for each the sample
// where it was measured and its time in seconds.
// The blocks' listing gives a line per body section: its number by place,
// whether its leader makes it a real block, its leader, start byte and
// first byte, its bytes, the doubt inside it and its bytes in hex.
// Only the lines whose sample lies in the analysis's view are listed; bytes
// past the decoded bits count as lying at the end of the recording. Each
// sample is moved by `moved`, as a program's slice's are to the whole
// recording's.
std::vector<std::string> Listing(const Analysis& analysis, ListingKind kind, std::int64_t moved = 0);

// Where a part of the recording (not the whole) was asked for that runs on
// past cassdec's capacity, what its listing leaves out, as a line for the
// user; otherwise empty.
std::string ListingCut(const Analysis& analysis);

}  // namespace cassdec::info
