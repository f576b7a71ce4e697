#include "info/blocks.h"

#include <algorithm>
#include <cmath>

#include "info/finding_queries.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::info {
namespace {

// How many of `period` lie between two start bytes `distance` apart, to the
// nearest: at least one between two real blocks.
std::int32_t PlacesApart(std::int32_t distance, std::int32_t period) {
  return period > 0 ? static_cast<std::int32_t>(std::lround(static_cast<double>(distance) / period)) : 1;
}

void SetDoubt(BlockDetail& b, const BlockDoubt& d) {
  b.Noise = d.Noise;
  b.Merged = d.Merged;
  b.Near = d.Near;
  b.Flipped = d.Flipped;
  b.DeadStretches = d.DeadStretches;
}

// Marks each block real or not by its leader, against the recording's own
// (the middle of its leaders of LeaderBits zeros or more), and numbers it by
// its place.
void NumberByPlace(const Analysis& a, std::vector<BlockDetail>& blocks) {
  // Real blocks by their leaders, against the recording's own.
  std::vector<std::int32_t> leaders;
  leaders.reserve(blocks.size());
  for (const BlockDetail& b : blocks) {
    if (b.LeaderBits >= LeaderBits) leaders.push_back(b.LeaderBits);
  }
  const std::int32_t usual = MiddleOf(leaders);
  for (BlockDetail& b : blocks) b.Real = b.LeaderBits * RealLeaderShare >= usual && b.LeaderBits > 0;
  // Numbers by place: the period from one real block's start byte to the
  // next, where they follow each other, and the first real block placed
  // from the header's end by the usual way from a block's end to the next
  // start byte.
  std::vector<std::int32_t> apart;
  std::vector<std::int32_t> ways;  // from the end of one real block to the next one's start byte
  const BlockDetail* last = nullptr;
  for (const BlockDetail& b : blocks) {
    if (!b.Real) continue;
    if (last != nullptr) {
      apart.push_back(b.StartByte - last->StartByte);
      ways.push_back(b.StartByte - (last->FirstBit + 8 * last->Bytes));
    }
    last = &b;
  }
  const std::int32_t block = 8 + 8 * DataBlockSize;
  std::int32_t period = MiddleOf(apart);
  if (period < block) period = block + (ways.empty() ? usual : std::max(MiddleOf(ways), 0));
  const std::int32_t way = std::max(period - block, 0);
  const std::int32_t headerEnd = HeaderEndBit(a.Trace.HeaderStart);
  std::int32_t number = 0;
  std::int32_t from = headerEnd + way - period;  // where block 0 would have begun
  for (BlockDetail& b : blocks) {
    if (number == 0) {
      // The header's leader after it may be longer than the blocks': the
      // first block is block 1 unless a whole block's place lies before it.
      number =
          b.StartByte - headerEnd < period + way ? 1 : std::max(1, PlacesApart(b.StartByte - from, period));
      b.Number = number;
      from = b.StartByte;
      continue;
    }
    if (!b.Real) {
      // It lies inside the data of the block whose place it is in.
      b.Number = number + std::max(b.StartByte - from, 0) / period;
      continue;
    }
    number += std::max(PlacesApart(b.StartByte - from, period), 1);
    b.Number = number;
    from = b.StartByte;
  }
}

}  // namespace

std::vector<BlockDetail> BlockDetails(const Analysis& a) {
  std::vector<BlockDetail> blocks;
  if (!a.HeaderRead() || a.Trace.Sections.empty()) return blocks;
  const BitStream& bits = *a.Bits;
  const LeaderSpacing spacing = LeadersOf(bits, a.Trace.HeaderStart, a.Trace.Sections);
  const std::vector<BlockDoubt> doubt = DoubtByBlock(FactsOf(a));
  for (std::size_t i = 0; i < a.Trace.Sections.size(); ++i) {
    const BodySection& section = a.Trace.Sections[i];
    const BlockLeader& leader = spacing.Leaders[i];
    BlockDetail b;
    b.Read = static_cast<std::int32_t>(i) + 1;
    b.StartByte = leader.StartByte;
    // The zeros that end the section before are its own, not the leader's.
    b.LeaderBit = std::max(leader.Begins, leader.After);
    b.LeaderBits = leader.StartByte - b.LeaderBit;
    b.FirstBit = section.Bit;
    b.Bytes = section.Bytes;
    if (i + 1 < doubt.size()) SetDoubt(b, doubt[i + 1]);
    blocks.push_back(b);
  }
  NumberByPlace(a, blocks);
  return blocks;
}

std::vector<BlockDetail> BlocksByLeaders(const Analysis& a) {
  std::vector<BlockDetail> blocks;
  if (!a.HeaderRead()) return blocks;
  const BitStream& bits = *a.Bits;
  std::vector<std::int32_t> leaders;
  for (const BlockDetail& b : BlockDetails(a)) {
    if (b.LeaderBits >= LeaderBits) leaders.push_back(b.LeaderBits);
  }
  const std::int32_t least = std::max(LeaderBits, MiddleOf(leaders) / RealLeaderShare);
  const Facts facts = FactsOf(a);
  const std::int64_t deadFrom = DeadStretchesInData(facts).From;
  const std::int32_t bound = SearchBound(bits);
  std::int32_t zeros = 0;
  for (std::int32_t p = HeaderEndBit(a.Trace.HeaderStart); p <= bound; ++p) {
    if (ReadByteAt(bits, p) == StartByte && zeros >= least) {
      BlockDetail b;
      b.Read = static_cast<std::int32_t>(blocks.size()) + 1;
      b.StartByte = p;
      b.LeaderBits = zeros;
      b.LeaderBit = p - zeros;
      b.FirstBit = p + 8;
      b.Bytes = DataBlockSize;
      SetDoubt(b, DoubtInBits(facts, deadFrom, b.FirstBit, b.FirstBit + 8 * DataBlockSize));
      blocks.push_back(b);
      p = b.FirstBit + 8 * DataBlockSize - 1;  // its bytes are no leader
      zeros = 0;
      continue;
    }
    const auto i = static_cast<std::size_t>(p);
    zeros = bits.Bits[i] == 0 && a.Trace.Cycles.Count[i] > NoiseCount ? zeros + 1 : 0;
  }
  NumberByPlace(a, blocks);
  return blocks;
}

}  // namespace cassdec::info
