#pragma once

// Where the parts of a decoded tape lie and what its header asks of them:
// the answers the verdict and the repair judge a decoding by.

#include <cstdint>
#include <vector>

#include "signal/bit_stream.h"
#include "tape/body.h"
#include "tape/header.h"
#include "tape/tape_image.h"

namespace cassdec {

// A tape's start byte follows a leader of at least this many zero bits.
inline constexpr std::int32_t LeaderBits = 16;

// The bit positions around the header block, from the position of its start
// byte: its first byte's first bit, and the first bit after its last byte.
constexpr std::int32_t HeaderFirstBit(std::int32_t headerStart) { return headerStart + 8; }
constexpr std::int32_t HeaderEndBit(std::int32_t headerStart) {
  return HeaderFirstBit(headerStart) + 8 * HeaderBlockSize;
}

// The first bit after a body section's last byte.
constexpr std::int32_t SectionEndBit(const BodySection& section) { return section.Bit + 8 * section.Bytes; }

// The header's 16-bit program length.
std::int32_t ProgramLength(const TapeImage& image);

// The blocks of a type 'B' body that hold `length` bytes: the last one may
// be partly filled.
constexpr std::int32_t BlocksFor(std::int32_t length) { return (length + DataBlockSize - 1) / DataBlockSize; }

// How many body bytes the header's length asks for: whole blocks for type
// 'B', the length for type 'O', none for a type with no body; -1 for a tape
// without a header, which has no length to ask with.
std::int32_t AskedBodyBytes(const TapeImage& image);

// The first bit after the last body byte that the header's length asks
// for, given the body sections read: the end of the last block asked for,
// or of the length's last byte within the stream. -1 when the sections do
// not reach it, when the length asks for no byte of a block, and for a
// tape without a header or with a type that has no body.
std::int32_t BodyEndBit(const TapeImage& image, const std::vector<BodySection>& sections);

// Where byte `index` of a stream whose first byte begins at bit `first`
// begins: a stream's bytes follow one another with nothing between them,
// so a stream can be cut and joined to another reading of it only there.
constexpr std::int32_t StreamByteBit(std::int32_t first, std::int32_t index) { return first + 8 * index; }

// The last position from which a stream's byte is read: one whose bits and
// two more are decoded.
inline std::int32_t StreamBound(const BitStream& bits) { return bits.N - 10; }

// Where a recording can be cut after a body that ends at `endBit` so that
// decoding reads the body's last byte whole and nothing more: no further
// byte of a stream (StreamBound) and no further block's start byte
// (SearchBound).
constexpr std::int32_t CutAfterBody(std::int32_t endBit) { return endBit + 8; }

// Where each block's leader begins, against where the section before it
// ends: the facts a tape's spacing is judged by, whatever its leaders'
// lengths. The block reader reads a block's bytes after its start byte
// whatever is there, so after a block read whole the run of zeros before
// the next start byte begins at the block's end, or after the bytes the
// tape's blocks are followed by (up to MaxGapBytes, such as a check byte),
// with a pause's silence between them giving no bits.
// - Early: a leader that begins LeaderEarlyBits or more before that. Bits
//   were lost inside the section before it (a cut or a dropout), and the
//   reader ran on into the leader. The last bits before a leader are zeros
//   that run into it by chance, k of them with odd 2^-k: at the bound, 1 in
//   250 over a tape of 255 blocks.
// - Apart: more than StrayOnes ones between the end of the section before
//   and the leader, where those bytes and a pause's few noise bits lie: a
//   block's data there was not read as one (its start byte lost), or the
//   section before was found where there is none and ended in a block's
//   data.
// A cut that falls inside a leader leaves both blocks whole and their
// bytes right, and is neither. A block's own data may end in zeros too, as
// programs' data often does: they run into the leader as lost bits would,
// but its start byte then lies where the tape's leaders put it, where bits
// lost bring it early by about as many. So a leader is early only where
// its start byte came early by as much from the longest of the tape's
// other leaders, within LeaderSlackBits: where the whole run of zeros could
// be bits lost. Where the leader would have been longer than any other
// for that, some of those zeros are the block's own, and a block whose
// data ends in zeros is what they show as well.
// Where the tape's other blocks show that its program's data ends in
// zeros (ZeroEndedLeaders or more of their leaders begin a whole byte or
// more early, which zeros by chance do once in 256 blocks), a leader that
// begins early by no more whole bytes than the most of those and is no
// shorter than the shortest other is that program's zeros too: bits lost
// bring the start byte early, and that leader lies where the tape's
// leaders put theirs.
inline constexpr std::int32_t LeaderEarlyBits = 16;
inline constexpr std::int32_t LeaderSlackBits = 8;
inline constexpr std::int32_t ZeroEndedLeaders = 2;
inline constexpr std::int32_t StrayOnes = 24;
inline constexpr std::int32_t MaxGapBytes = 2;
struct BlockLeader {
  std::int32_t From = 0;  // the first bit of the section before: past the header's fields for the first block
  std::int32_t After = 0;      // the first bit after the section before
  std::int32_t Begins = 0;     // the first of the zeros before the block's start byte
  std::int32_t StartByte = 0;  // the block's start byte's first bit
  std::int32_t Ones = 0;       // the ones from After up to Begins
  // A section before that holds only zeros (for the header, past its
  // fields) tells nothing of where its end lies, and is not judged early.
  bool Judged() const { return Begins > From; }
  bool Apart() const { return Ones > StrayOnes; }
};
struct LeaderSpacing {
  std::vector<BlockLeader> Leaders;  // Leaders[i] precedes section i
  std::int32_t GapBytes = 0;         // the bytes most leaders begin after, the fewest on a tie
  std::int32_t Uneven = -1;          // the first section i whose leader is early or apart; -1 for none
  // How many bits before the end of the section and the tape's bytes after
  // it the leader begins.
  std::int32_t EarlyBits(const BlockLeader& leader) const {
    return leader.After + 8 * GapBytes - leader.Begins;
  }
  // How many bits after that the start byte lies: the leader's length,
  // where nothing was lost.
  std::int32_t Distance(const BlockLeader& leader) const {
    return leader.StartByte - leader.After - 8 * GapBytes;
  }
  // For each leader, the longest of the others' distances between blocks
  // (the one after the header only where no other is there: a machine may
  // wait longer there): the longest this leader may be where it lost
  // nothing, so that bits lost bring its start byte early from there.
  std::vector<std::int32_t> OthersLongest;
  // For each leader, the shortest of the same distances, and how many bits
  // early the most of the other leaders that begin a byte or more early
  // begin, where ZeroEndedLeaders or more do; -1 where fewer do.
  std::vector<std::int32_t> OthersShortest;
  std::vector<std::int32_t> OthersZeroEnds;
  // Whether Leaders[i] begins early, by the rule above.
  bool Early(std::size_t i) const;
};
LeaderSpacing LeadersOf(const BitStream& bits, std::int32_t headerStart,
                        const std::vector<BodySection>& sections);

// Whether every distance between the body's sections lies within
// 1/RoughSpacingShare of the first one, as the repair's judge asks. It
// differs from LeadersOf on purpose: the verdict is exact to a few bits
// since it names the block where bits were lost; the judge ranks
// renderings and asks only that each found its blocks a block apart, with
// none lost or extra (a block and its leader are over 2,000 bits), and
// leaves a few bits more or fewer in a leader, which do not touch the
// image, to the criteria after it.
inline constexpr std::int32_t RoughSpacingShare = 8;
bool RoughlyEvenlySpaced(const std::vector<BodySection>& sections);

// How many bytes a type 'O' stream may run past the header's length: the
// few of a tape's own tail of zeros. More were added to the stream, which
// both the verdict and the repair's judge hold against it.
inline constexpr std::int32_t StreamTailBytes = 8;

// Whether a stream of `bytes` holds the `length` asked for and no more
// than its tail past it.
constexpr bool StreamMeetsLength(std::int32_t bytes, std::int32_t length) {
  return bytes >= length && bytes - length <= StreamTailBytes;
}

// Whether `bodyBytes` read are what the header's length asks for: exactly
// the bytes asked for, or for a stream the length and its tail. Never for
// a tape without a header.
bool BodyMeetsLength(const TapeImage& image, std::int32_t bodyBytes);

}  // namespace cassdec
