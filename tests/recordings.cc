/*
 * Builds a list of named WAV files in memory: first chosen tapes and signals from the generator,
 * then damaged copies of one good recording. The damage comes from a generator with a fixed seed,
 * so a failure under a given name can be repeated.
 */
#include "recordings.h"

#include <random>

#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::test {

using tapegen::HeaderBlock;
using tapegen::Layout;

// An element of the list is one bit, not a packed byte, so 16 elements make 16 cycles.
std::vector<std::uint8_t> BitsWav(const std::vector<std::uint8_t>& bits) {
  return tapegen::WavFile(tapegen::Signal().Bits(bits).Mid(4).Samples);
}

std::vector<Recording> Recordings() {
  std::vector<Recording> all = {
      {"B blocks",
       tapegen::TapeWav({.Header = HeaderBlock('B', "BASIC"), .Body = tapegen::PseudoRandomBytes(768)})},
      {"O stream", tapegen::TapeWav({.Header = HeaderBlock('O', "CODE", 0x400, 0x12FF),
                                     .Body = tapegen::PseudoRandomBytes(500),
                                     .BodyLayout = Layout::Stream})},
      {"DATA", tapegen::TapeWav({.Header = tapegen::PseudoRandomBytes(256),
                                 .Body = tapegen::PseudoRandomBytes(300),
                                 .BodyLayout = Layout::Data})},
      {"type X",
       tapegen::TapeWav({.Header = HeaderBlock('X', "OTHER"), .Body = {}, .BodyLayout = Layout::Stream})},
      {"B long tail",
       tapegen::TapeWav(
           {.Header = HeaderBlock('B', "TAIL"), .Body = tapegen::PseudoRandomBytes(256), .TailBits = 30})},
      {"B short tail",
       tapegen::TapeWav(
           {.Header = HeaderBlock('B', "TAIL"), .Body = tapegen::PseudoRandomBytes(256), .TailBits = 12})},
      {"O without start",
       tapegen::TapeWav(
           {.Header = HeaderBlock('O', "NOSTART"), .Body = {}, .BodyLayout = Layout::Data, .TailBits = 40})},
      {"no start byte", BitsWav(std::vector<std::uint8_t>(200, 0))},
      {"16 bits", BitsWav({1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0})},
      {"header only", tapegen::WavFile({})},
      {"control bytes in the name",
       tapegen::TapeWav({.Header = HeaderBlock('\x1B', std::string("A\0\x1B[2J\a\xFF\t\x85\xC9", 10)),
                         .Body = {},
                         .BodyLayout = Layout::Stream})},
      {"past the capacity", tapegen::TapeWav({.Header = HeaderBlock('O', "LONG"),
                                              .Body = std::vector<std::uint8_t>(66000, 0x55),
                                              .BodyLayout = Layout::Stream})},
      {"stereo", tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 100).Samples, {2, 44100, 8})},
      {"16-bit", tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 100).Samples, {1, 44100, 16})},
      {"truncated header", std::vector<std::uint8_t>(30, 'R')},
  };
  // Damage: cuts, flipped bytes and runs of noise in a good recording.
  const std::vector<std::uint8_t> good =
      tapegen::TapeWav({.Header = HeaderBlock('B', "GOOD"), .Body = tapegen::PseudoRandomBytes(512)});
  // The standard fixes what mt19937 yields for a seed, and the plain remainders below keep
  // positions independent of the library. All copies draw from this one sequence, so an added or
  // removed draw changes the later ones.
  std::mt19937 random(7);
  for (int i = 0; i < 12; ++i) {
    std::vector<std::uint8_t> bytes = good;
    // The new length is from 44 to one less than the old, so the 44-byte header stays whole and at
    // least one byte is lost.
    if (i % 3 == 0) bytes.resize(44 + random() % (bytes.size() - 44));
    // Two flips may hit the same byte and cancel out, so 40 is the most that change.
    for (int flips = i % 3 == 1 ? 40 : 0; flips > 0; --flips)
      bytes[44 + random() % (bytes.size() - 44)] ^= 0xFF;
    if (i % 3 == 2) {
      // The run of 600 stays inside: the highest start is size - 957, which puts its last byte at
      // size - 358. The recording must be longer than 1000 bytes, or the subtraction wraps.
      const std::size_t at = 44 + random() % (bytes.size() - 1000);
      for (std::size_t k = 0; k < 600; ++k) bytes[at + k] = static_cast<std::uint8_t>(random());
    }
    // The number tells the kind of damage by its remainder by 3: "damaged 4" has flipped bytes,
    // "damaged 5" a run of noise and "damaged 6" a cut.
    all.push_back({"damaged " + std::to_string(i), bytes});
  }
  return all;
}

}  // namespace cassdec::test
