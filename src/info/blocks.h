#pragma once
// Each block of a decoded tape as the merge of takes and the listings need
// it: where its leader begins and how long it is, its start byte, its bytes
// and the doubt inside it, and its number by place, which a start byte lost
// or one found where there is none does not shift.

#include <cstdint>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

struct BlockDetail {
  std::int32_t Read = 0;    // 1 for the first body section read, and so on
  std::int32_t Number = 0;  // by place: 1 for the block the header's leader is followed by
  // Its leader is as long as the recording's own leaders are: a start byte
  // with a leader of a few zeros, against the tens of a tape's, is one the
  // reader found inside a damaged block, where there is no block.
  bool Real = true;
  std::int32_t LeaderBit = 0;   // the first of the zeros before its start byte
  std::int32_t LeaderBits = 0;  // how many
  std::int32_t StartByte = 0;   // its start byte's first bit
  std::int32_t FirstBit = 0;    // its first byte's
  std::int32_t Bytes = 0;
  std::int64_t Noise = 0;    // cycles too short for either bit
  std::int64_t Merged = 0;   // too long for either
  std::int64_t Near = 0;     // near the threshold
  std::int64_t Flipped = 0;  // nearer the other bit's peak
  std::int64_t DeadStretches = 0;
  std::int64_t Doubt() const { return Noise + Merged + Near + Flipped + DeadStretches; }
};

// A leader shorter than this share of the recording's usual one (the
// middle of its blocks' leaders) is no block's.
inline constexpr std::int32_t RealLeaderShare = 4;

// Each body section of the analysis, in the order read.
std::vector<BlockDetail> BlockDetails(const Analysis& analysis);

// The blocks of a type 'B' tape found by their leaders instead of in the
// order the reader reads them: every start byte after the header that a
// leader as long as the recording's own precedes (a quarter of the usual
// one, and LeaderBits at least), each read as a block of its own. Where the
// reader took a start byte inside a damaged block for one, and so read over
// the next block's start byte, every later block it reads is out of place;
// found by its leader, each is where it is.
std::vector<BlockDetail> BlocksByLeaders(const Analysis& analysis);

}  // namespace cassdec::info
