// Helper threads that read a mapped recording ahead of the cycle pass (see
// ReadAhead in host.h): they have the pages read in, so that the pass finds
// them there, and mark the chunks that hold mid samples only, so that the
// pass reads none of them.

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "host/host_posix.h"
#include "signal/known_mid.h"
#include "signal/wav_header.h"

namespace cassdec {
namespace {

struct ReadAheadRun {
  std::span<const std::uint8_t> Bytes;
  KnownMid Known;
  explicit ReadAheadRun(std::span<const std::uint8_t> bytes, int shift)
      : Bytes(bytes), Known(static_cast<std::int32_t>(bytes.size()), shift) {}
  std::atomic<std::int32_t> Next{0};
  std::atomic<bool> Stop{false};
  std::atomic<bool> CanPopulate{true};
  // The high runs that start in each chunk, -1 until it is read; and the
  // first chunk that the pass surely stops before, by those counts.
  std::unique_ptr<std::atomic<std::int64_t>[]> Starts;
  std::atomic<std::int32_t> Limit{0};
  std::vector<std::thread> Helpers;

  ReadAheadRun(const ReadAheadRun&) = delete;
  ReadAheadRun& operator=(const ReadAheadRun&) = delete;
  ~ReadAheadRun() {
    Stop.store(true);
    for (std::thread& helper : Helpers) helper.join();
  }
};

std::unique_ptr<ReadAheadRun> Running;

// Has the pages of `bytes` read in: in one call where the kernel can
// (Linux 5.14 on), otherwise by reading a byte of each page. A page past the
// end of a file that shrank faults, as it would for the pass.
void ReadIn(ReadAheadRun& run, std::span<const std::uint8_t> bytes, std::size_t page) {
#ifdef MADV_POPULATE_READ
  if (run.CanPopulate.load(std::memory_order_relaxed)) {
    if (madvise(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), MADV_POPULATE_READ) == 0) return;
    if (errno == EINVAL) run.CanPopulate.store(false, std::memory_order_relaxed);
  }
#endif
  std::uint8_t sum = 0;
  for (std::size_t at = 0; at < bytes.size(); at += page)
    sum += static_cast<const volatile std::uint8_t&>(bytes[at]);
  [[maybe_unused]] volatile std::uint8_t kept = sum;
}

// Where the chunks from the first on hold more cycles than the pass stores,
// the pass stops before the next: no helper reads past it.
void NoteStarts(ReadAheadRun& run, std::int32_t chunk, std::int64_t starts) {
  run.Starts[static_cast<std::size_t>(chunk)].store(starts);
  std::int64_t sum = 0;
  for (std::int32_t k = 0; k < run.Known.Chunks; ++k) {
    // A chunk not read yet counts as none, as one the pass went past: that
    // only puts the limit later, where one helper's slow chunk would
    // otherwise keep it from being set while the others read on.
    sum += std::max<std::int64_t>(run.Starts[static_cast<std::size_t>(k)].load(), 0);
    if (PassStopsBefore(sum, k + 1)) {
      std::int32_t limit = run.Limit.load();
      while (k + 1 < limit && !run.Limit.compare_exchange_weak(limit, k + 1)) {
      }
      return;
    }
  }
}

// Pieces of a chunk that a helper reads between two looks at whether it
// is to stop: the pass waits for them when it ends.
constexpr std::size_t PieceSize = 256 << 10;

// Whether `chunk` holds mid samples only, read a piece at a time; nothing
// where the helper is to stop first. Looking at a chunk reads its pages in
// as it goes.
std::optional<bool> LooksAllMid(const ReadAheadRun& run, std::span<const std::uint8_t> chunk) {
  for (std::size_t at = 0; at < chunk.size(); at += PieceSize) {
    if (run.Stop.load(std::memory_order_relaxed)) return std::nullopt;
    if (!AllMid(chunk.subspan(at, std::min(PieceSize, chunk.size() - at)))) return false;
  }
  return true;
}

void Help(ReadAheadRun& run, std::size_t page) {
#ifdef SCHED_IDLE
  // Helpers run on processors nothing else wants: on a busy machine they
  // would take the pass's own processor from it, and help nothing.
  const sched_param none{};
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
#endif
  const std::size_t chunkSize = std::size_t{1} << run.Known.Shift;
  while (!run.Stop.load(std::memory_order_relaxed)) {
    const std::int32_t k = run.Next.fetch_add(1, std::memory_order_relaxed);
    if (k >= run.Limit.load()) return;
    // A chunk the pass has gone past is of no more use to it (its starts
    // counted as none, which only puts the limit later).
    if (k < (run.Known.Reached.load(std::memory_order_relaxed) >> run.Known.Shift)) {
      NoteStarts(run, k, 0);
      continue;
    }
    const std::size_t from = static_cast<std::size_t>(k) * chunkSize;
    const auto chunk = run.Bytes.subspan(from, std::min(chunkSize, run.Bytes.size() - from));
    // The first chunk holds the header, which is no sample.
    const std::optional<bool> quiet = k == 0 ? false : LooksAllMid(run, chunk);
    if (!quiet) return;
    if (*quiet) {
      // The pass reads none of it: its pages can go at once, not when the
      // mapping does.
      MarkMid(run.Known, k);
      madvise(const_cast<std::uint8_t*>(chunk.data()), chunk.size(), MADV_DONTNEED);
      NoteStarts(run, k, 0);
      continue;
    }
    // Other chunks are the pass's to read: their pages are read in whole.
    for (std::size_t at = 0; at < chunk.size(); at += PieceSize) {
      if (run.Stop.load(std::memory_order_relaxed)) return;
      ReadIn(run, chunk.subspan(at, std::min(PieceSize, chunk.size() - at)), page);
    }
    NoteStarts(
        run, k,
        HighRunStarts(k == 0 ? chunk.subspan(std::min<std::size_t>(chunk.size(), WavHeaderSize)) : chunk));
  }
}

// Chunks of 2 MiB, a large page, on large files; smaller ones on small files
// (where helpers are asked for), at least 64 KiB: some 32 chunks or more.
int ChunkShift(std::size_t length) {
  int shift = 16;
  while (shift < 21 && (length >> (shift + 1)) >= 32) ++shift;
  return shift;
}

}  // namespace

const KnownMid* StartReadAhead(std::span<const std::uint8_t> bytes, int helpers, bool wait) {
  StopReadAhead();
  auto run = std::make_unique<ReadAheadRun>(bytes, ChunkShift(bytes.size()));
  run->Starts = std::make_unique<std::atomic<std::int64_t>[]>(static_cast<std::size_t>(run->Known.Chunks));
  for (std::int32_t k = 0; k < run->Known.Chunks; ++k) run->Starts[static_cast<std::size_t>(k)].store(-1);
  run->Limit.store(run->Known.Chunks);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < helpers; ++i) {
    try {
      run->Helpers.emplace_back(Help, std::ref(*run), page);
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the pass reads in what they do not
    }
  }
  if (wait) {
    for (std::thread& helper : run->Helpers) helper.join();
    run->Helpers.clear();
  }
  Running = std::move(run);
  return &Running->Known;
}

void StopReadAhead() { Running.reset(); }

}  // namespace cassdec
