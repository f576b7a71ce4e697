/*
 * Finds stretches of mid samples and shares them between whoever reads the file ahead and the
 * cycle pass. The reader marks a chunk once its bytes are checked, and the pass asks where marked
 * chunks begin and end to jump over them. Marks and progress are atomics, so both sides can work
 * at once without a lock.
 */
#include "signal/known_mid.h"

#include <algorithm>
#include <bit>

#include "signal/demodulate.h"
#include "signal/slicing.h"

namespace cassdec {

// Rounds up to whole chunks: with shift 8, 1024 bytes make 4 chunks and 1025 make 5. Chunks must
// stay declared before Marks, whose size it gives.
KnownMid::KnownMid(std::int32_t size, int shift)
    : Shift(shift),
      Chunks(size <= 0 ? 0 : static_cast<std::int32_t>(((std::int64_t{size} - 1) >> shift) + 1)),
      Marks(std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(Chunks))) {}

bool AllMid(std::span<const std::uint8_t> bytes) {
  // Branch-free over blocks of 64, which the compiler widens.
  std::size_t i = 0;
  for (; i + 64 <= bytes.size(); i += 64) {
    std::uint8_t outside = 0;
    // The byte subtraction wraps, so one comparison tests both ends: with a dead zone of 127 to
    // 129, 126 becomes 255, which exceeds 2.
    for (std::size_t j = 0; j < 64; ++j) {
      outside |= static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[i + j] - DeadZoneLowest) >
                                           DeadZoneHighest - DeadZoneLowest);
    }
    if (outside != 0) return false;
  }
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                     [](std::uint8_t v) { return SliceSample(v) == Level::Mid; });
}

std::int64_t HighRunStarts(std::span<const std::uint8_t> bytes) {
  std::int64_t starts = 0;
  std::uint32_t before = 0;  // bit 0: the sample before is high
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    const std::uint32_t high = LevelBitsOf32(bytes.data() + i).High;
    // Keeps high bits with no high sample just before them: 1011 after a high sample leaves bit 3
    // alone, one start.
    starts += std::popcount(high & ~((high << 1) | before));
    before = high >> 31;
  }
  for (; i < bytes.size(); ++i) {
    const std::uint32_t high = SliceSample(bytes[i]) == Level::High ? 1 : 0;
    starts += high & ~before;
    before = high;
  }
  return starts;
}

bool PassStopsBefore(std::int64_t highRunStarts, std::int32_t chunks) {
  // Each piece counts at most one start too many, where a run crosses into it.
  return highRunStarts - chunks >= 2 * (std::int64_t{BitCapacity} + 2);
}

void MarkMid(KnownMid& known, std::int32_t chunk) {
  known.Marks[static_cast<std::size_t>(chunk)].store(1, std::memory_order_release);
}

bool IsMarkedMid(const KnownMid& known, std::int32_t chunk) {
  return chunk >= 0 && chunk < known.Chunks &&
         known.Marks[static_cast<std::size_t>(chunk)].load(std::memory_order_acquire) != 0;
}

std::int32_t NextKnownMid(const KnownMid& known, std::int32_t from) {
  const std::int32_t first = from >> known.Shift;
  if (IsMarkedMid(known, first)) return from;
  for (std::int32_t chunk = first + 1; chunk < known.Chunks; ++chunk) {
    if (IsMarkedMid(known, chunk)) return static_cast<std::int32_t>(std::int64_t{chunk} << known.Shift);
  }
  return -1;
}

void NoteReached(const KnownMid& known, std::int32_t to) {
  std::int32_t reached = known.Reached.load(std::memory_order_relaxed);
  // A failed exchange reloads reached, so the loop also ends once another caller has noted as much
  // or more.
  while (reached < to && !known.Reached.compare_exchange_weak(reached, to, std::memory_order_relaxed)) {
  }
}

std::int32_t PastKnownMid(const KnownMid& known, std::int32_t from) {
  std::int32_t chunk = from >> known.Shift;
  if (!IsMarkedMid(known, chunk)) return from;
  while (IsMarkedMid(known, chunk + 1)) ++chunk;
  // This can lie past the file's end: index 800 of 1000 bytes in chunks of 256 gives 1024.
  return static_cast<std::int32_t>((std::int64_t{chunk} + 1) << known.Shift);
}

}  // namespace cassdec
