#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "signal/bit_stream.h"

namespace cassdec {

// Stretches of a recording's file known to hold mid samples only, marked
// chunk by chunk by whoever reads the file ahead of the cycle pass, possibly
// while the pass runs. Chunk k is the file's bytes from k << Shift on, up to
// the next chunk or the file's end. A chunk is marked only once every byte
// of it was found mid; one that is not marked may be mid or not.
//
// The pass reads none of a marked chunk that a mid run reaches: a mid run
// changes no cycle by its length, only by where it ends, so passing over
// the chunk gives the same bits as reading it.
struct KnownMid {
  // Room for the marks of a file of `size` bytes in chunks of 1 << shift,
  // none marked yet.
  KnownMid(std::int32_t size, int shift);

  int Shift = 16;
  std::int32_t Chunks = 0;
  std::unique_ptr<std::atomic<std::uint8_t>[]> Marks;
  // How far the pass has come through a mid run it reads, so that the
  // reader ahead can leave what lies behind it; only ever raised.
  mutable std::atomic<std::int32_t> Reached{0};
};

// Whether every byte slices mid.
bool AllMid(std::span<const std::uint8_t> bytes);

// The high runs that start in `bytes`, its first sample counted as a start
// where it is high.
std::int64_t HighRunStarts(std::span<const std::uint8_t> bytes);

// Whether the pass has surely stopped before a stretch of the file when the
// file up to it, counted in `chunks` pieces, holds `highRunStarts` starts
// of high runs by HighRunStarts: a cycle holds at most two, so that many
// hold more cycles than the bit stream has room for.
bool PassStopsBefore(std::int64_t highRunStarts, std::int32_t chunks);

// Marks chunk k as holding mid samples only; the caller has seen them.
void MarkMid(KnownMid& known, std::int32_t chunk);
bool IsMarkedMid(const KnownMid& known, std::int32_t chunk);

// Where the first marked chunk at or after `from` begins (`from` itself
// where its own chunk is marked); -1 where none is marked yet.
std::int32_t NextKnownMid(const KnownMid& known, std::int32_t from);

// Notes that the pass has read up to `to`.
void NoteReached(const KnownMid& known, std::int32_t to);

// The first index from `from` on that no marked chunk holds: `from` itself
// where its chunk is not marked, otherwise where the marked chunks that
// follow one another from it end.
std::int32_t PastKnownMid(const KnownMid& known, std::int32_t from);

}  // namespace cassdec
