#pragma once
// The programs of a recording that holds several one after another, as a
// whole side of a cassette does: where each lies, found by the rules that
// decoding reads one program by, so that the slice of the recording around
// each converts to that program alone.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "signal/bit_stream.h"
#include "signal/demodulate.h"
#include "tape/header.h"

namespace cassdec {

struct ProgramPlace {
  // The slice, as indices into the file's bytes (the samples begin at the
  // WAV header's end): from the gap before the program's leader up to the
  // gap after its end, where its first start byte is the slice's first and
  // no cycle after its end is decoded.
  std::int32_t First = 0;
  std::int32_t End = 0;
  // Where the cycles of its first start byte begin: its header's, or the
  // first block's where the header is lost.
  std::int32_t StartByte = 0;
  // Its header was read. A program without one is the blocks, or whatever
  // else follows a leader and a start byte, up to the next header's leader.
  bool Headed = true;
  // Its header's program name, as read; spaces for a program without one.
  std::array<std::uint8_t, ProgramNameSize> Name{};
  // The blocks or stream its header asks for, or the leaders and start
  // bytes of a program without a header, found in it.
  std::int32_t Sections = 0;
  // It ran on past what one decoding holds (BitCapacity bits), and its
  // slice ends there.
  bool Cut = false;
};

// The first start byte from bit `from` up to the search bound that a
// leader of LeaderBits zeros precedes, as a block's and a program's without
// a header do (the same rule FindPrograms begins those by), in the bits
// `bits` that demodulation gave from the cycles `cycles`; -1 for none.
std::int32_t NextLeaderStart(const BitStream& bits, const CycleTrace& cycles, std::int32_t from);

// Every program of the recording whose file bytes are `file` (the WAV
// header and the samples after it), in order. A program begins at a start
// byte that a header's signature follows, or, outside every program, at one
// that a leader of LeaderBits zeros precedes. A header's program ends after
// the blocks or the stream its header asks for, or before the next header.
// The whole recording is read, however long, a decoding's worth of bits at
// a time.
std::vector<ProgramPlace> FindPrograms(std::span<const std::uint8_t> file);

}  // namespace cassdec
