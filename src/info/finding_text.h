#pragma once

// The wording that several findings share: shares, counts and lists of
// blocks, as the messages give them.

#include <cstdint>
#include <string>
#include <vector>

namespace cassdec::info {

struct Analysis;

// "12.5%".
std::string Percent(double share);

// The value with `digits` digits after the point.
std::string Fixed(double value, int digits);

// "127 to 129".
std::string DeadZoneText();

// "1 cycle", "2 cycles".
std::string Cycles(std::int64_t n);

// "the header, block 2 and block 5": the blocks named as the tape has them
// (a stream's are "the body"), eight at most and then how many more.
std::string BlockList(const Analysis& a, const std::vector<std::int32_t>& blocks);

}  // namespace cassdec::info
