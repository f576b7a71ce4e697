#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tapegen/signal.h"

namespace tapegen {

// How the body follows the header block on the tape.
enum class Layout {
  Blocks,  // 256-byte blocks, each behind its own start byte (type 'B')
  Stream,  // one stream behind one start byte (type 'O')
  Data,    // straight after the first 256 bytes, no further start byte
};

inline constexpr std::uint8_t StartByte = 0x7F;

// A 256-byte header block with the signature, type, name (space-padded to
// ten characters), start and length.
std::vector<std::uint8_t> HeaderBlock(char type, std::string_view name, std::uint16_t start = 0,
                                      std::uint16_t length = 0);

struct Tape {
  std::vector<std::uint8_t> Header;  // the 256 bytes after the first start byte
  std::vector<std::uint8_t> Body;    // Blocks: padded with zeros to whole blocks
  Layout BodyLayout = Layout::Blocks;
  CycleLengths Lengths;
  int LeaderBits = 64;  // zero bits before each start byte
  int TailBits = 8;     // zero bits after the body
};

// `n` bytes of a fixed pseudo-random sequence, for bodies of any size.
std::vector<std::uint8_t> PseudoRandomBytes(std::size_t n);

// The image the decoder should give for `tape`: header, then body.
std::vector<std::uint8_t> ExpectedImage(const Tape& tape);

// The tape's bits: leader, start byte, header, the body in its layout, tail.
std::vector<std::uint8_t> TapeBits(const Tape& tape);

// The tape's bits as cycles, ended by dead-zone samples so that the last
// cycle is complete and every bit is decoded.
Signal RenderTape(const Tape& tape);

// The tape as a complete WAV file.
std::vector<std::uint8_t> TapeWav(const Tape& tape);

// The tape's samples with the ones of 64 bits from `at` on (a share of its
// bits) read as zeros: cycles of 12 and 12 samples, near the threshold,
// which leave every bit in its place but in doubt. A take of the tape that
// a merge must not trust there.
std::vector<std::uint8_t> DoubtfulTakeSamples(const Tape& tape, double at);

}  // namespace tapegen
