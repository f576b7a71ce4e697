/*
 * Compares the length a header announces with the body sections that were read, and judges whether
 * the zero bits before each start byte, its leader, begin where those of the other blocks do.
 * LeadersOf first measures every leader, then gathers for each one the figures of the others, and
 * only then asks Early, which reads those figures. The image must already hold the header block,
 * since its type and length select each answer.
 */
#include "tape/layout.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace cassdec {

// Widened from 16 unsigned bits, so it is never negative and -1 stays free to mean that no length
// is known.
std::int32_t ProgramLength(const TapeImage& image) { return Word16At(image, ProgramLengthOffset); }

std::int32_t AskedBodyBytes(const TapeImage& image) {
  if (NoHeader(image)) return -1;
  switch (ProgramType(image)) {
    case TypeBlocks:
      return BlocksFor(ProgramLength(image)) * DataBlockSize;
    case TypeStream:
      return ProgramLength(image);
    default:
      return 0;
  }
}

// The position just past the last byte the header asks for, even where more was read, or -1 if the
// sections fall short of it. A stream of length 100 ends 800 bits after its first bit.
std::int32_t BodyEndBit(const TapeImage& image, const std::vector<BodySection>& sections) {
  if (NoHeader(image) || sections.empty()) return -1;
  const std::int32_t length = ProgramLength(image);
  switch (ProgramType(image)) {
    case TypeBlocks: {
      const std::int32_t blocks = BlocksFor(length);
      // Zero blocks must be turned away here, as the index below is the block count less one.
      if (blocks == 0 || static_cast<std::size_t>(blocks) > sections.size()) return -1;
      return sections[static_cast<std::size_t>(blocks) - 1].Bit + 8 * DataBlockSize;
    }
    case TypeStream:
      if (sections.front().Bytes < length) return -1;
      return sections.front().Bit + 8 * length;
    default:
      return -1;
  }
}

namespace {

// The bit at `p`; those outside the decoded bits read as 0.
std::uint8_t BitAt(const BitStream& bits, std::int32_t p) {
  return p >= 0 && p < bits.N ? bits.Bits[static_cast<std::size_t>(p)] : 0;
}

BlockLeader LeaderBetween(const BitStream& bits, std::int32_t from, std::int32_t after,
                          std::int32_t startByte) {
  // Begins moves back from the start byte over zeros, at most to `from`. It can pass `after` when
  // the data itself ends in zeros, and then the loop below counts no ones.
  BlockLeader leader{.From = from, .After = after, .Begins = startByte, .StartByte = startByte};
  while (leader.Begins > from && BitAt(bits, leader.Begins - 1) == 0) --leader.Begins;
  for (std::int32_t p = after; p < leader.Begins; ++p) leader.Ones += BitAt(bits, p);
  return leader;
}

}  // namespace

LeaderSpacing LeadersOf(const BitStream& bits, std::int32_t headerStart,
                        const std::vector<BodySection>& sections) {
  LeaderSpacing s;
  // The header's bytes past its fields are commonly zeros, which bits lost
  // among them leave as they were: its fields are what must hold something.
  std::int32_t from = HeaderFirstBit(headerStart) + 8 * (ProgramLengthOffset + 2);
  std::int32_t after = HeaderEndBit(headerStart);
  for (const BodySection& section : sections) {
    s.Leaders.push_back(LeaderBetween(bits, from, after, section.Bit - 8));
    from = section.Bit;
    after = SectionEndBit(section);
  }
  // The bytes this tape's blocks are followed by: the count most leaders
  // begin after, the fewest on a tie.
  std::array<std::int32_t, MaxGapBytes + 1> votes{};
  for (const BlockLeader& leader : s.Leaders) {
    if (!leader.Judged() || leader.Apart()) continue;
    // Rounded up to whole bytes: a leader beginning 9 bits after the block votes for 2. One that
    // begins inside the data votes for 0.
    const std::int32_t bytes = (std::max(leader.Begins - leader.After, 0) + 7) / 8;
    if (bytes <= MaxGapBytes) ++votes[static_cast<std::size_t>(bytes)];
  }
  s.GapBytes = static_cast<std::int32_t>(std::max_element(votes.begin(), votes.end()) - votes.begin());
  // Each leader is measured against the others, never itself, so that an odd one cannot hide by
  // widening the range. The header's leader, index 0, stands in only when no other is left;
  // failing that too, the leader's own distance is used.
  for (std::size_t i = 0; i < s.Leaders.size(); ++i) {
    std::vector<std::int32_t> others;
    for (std::size_t k = 1; k < s.Leaders.size(); ++k) {
      if (k != i && !s.Leaders[k].Apart()) others.push_back(s.Distance(s.Leaders[k]));
    }
    if (others.empty() && i != 0 && !s.Leaders[0].Apart()) others.push_back(s.Distance(s.Leaders[0]));
    s.OthersLongest.push_back(others.empty() ? s.Distance(s.Leaders[i])
                                             : *std::max_element(others.begin(), others.end()));
    s.OthersShortest.push_back(others.empty() ? s.Distance(s.Leaders[i])
                                              : *std::min_element(others.begin(), others.end()));
    std::int32_t zeroEnded = 0, most = -1;
    // The header's zeros past its fields are no block's data.
    for (std::size_t k = 1; k < s.Leaders.size(); ++k) {
      const BlockLeader& other = s.Leaders[k];
      // Fewer than 8 bits early is less than one whole zero byte, so it does not count as data
      // ending in zeros.
      if (k == i || !other.Judged() || other.Apart() || s.EarlyBits(other) < 8) continue;
      ++zeroEnded;
      most = std::max(most, s.EarlyBits(other));
    }
    s.OthersZeroEnds.push_back(zeroEnded >= ZeroEndedLeaders ? most : -1);
  }
  // Stops at the first leader that is early or apart, so Uneven keeps the lowest such index.
  for (std::size_t i = 0; i < s.Leaders.size() && s.Uneven < 0; ++i) {
    if (s.Early(i) || s.Leaders[i].Apart()) s.Uneven = static_cast<std::int32_t>(i);
  }
  return s;
}

bool LeaderSpacing::Early(std::size_t i) const {
  const BlockLeader& leader = Leaders[i];
  if (!leader.Judged() || EarlyBits(leader) < LeaderEarlyBits) return false;
  // The zero bytes of the program's data, with the last zeros of the byte
  // before them: as many whole bytes as the other blocks end in.
  if (OthersZeroEnds[i] >= 0 && EarlyBits(leader) / 8 <= OthersZeroEnds[i] / 8 &&
      Distance(leader) >= OthersShortest[i])
    return false;
  // Beginning early is not enough: the distance must also fall short of the longest other one by
  // about as much. A leader 40 bits early needs a shortfall of at least 40 less the slack.
  return OthersLongest[i] - Distance(leader) + LeaderSlackBits >= EarlyBits(leader);
}

bool RoughlyEvenlySpaced(const std::vector<BodySection>& sections) {
  // Two sections give a single spacing, with nothing to compare it to.
  if (sections.size() < 3) return true;
  const std::int32_t first = sections[1].Bit - sections[0].Bit;
  for (std::size_t i = 2; i < sections.size(); ++i) {
    if (std::abs(sections[i].Bit - sections[i - 1].Bit - first) * RoughSpacingShare > first) return false;
  }
  return true;
}

// Blocks must match exactly, so 3 blocks asked for need 768 bytes. A type without a body asks for
// 0 and is met only by an empty one.
bool BodyMeetsLength(const TapeImage& image, std::int32_t bodyBytes) {
  const std::int32_t asked = AskedBodyBytes(image);
  if (asked < 0) return false;
  if (ProgramType(image) == TypeStream) return StreamMeetsLength(bodyBytes, asked);
  return bodyBytes == asked;
}

}  // namespace cassdec
