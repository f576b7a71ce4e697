// The memory of a side's analysis: each program's slice is analysed and
// handed on where its samples lie in the file, without a copy, so that a
// whole side costs the file and one decoding's buffers at a time. This
// binary replaces operator new to count the allocations of a slice's size
// and the bytes live at once.

#include "info/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "signal/bit_stream.h"
#include "tape/programs.h"
#include "tape/tape_image.h"
#include "tapegen/side.h"
#include "tapegen/wav.h"

namespace {

// Allocations of at least Threshold bytes are counted in Large. Each
// allocation's size is kept before its bytes, so that Live holds the bytes
// allocated and not yet freed, and Peak the most of them at once.
std::atomic<std::size_t> Threshold{std::numeric_limits<std::size_t>::max()};
std::atomic<int> Large{0};
std::atomic<std::size_t> Live{0};
std::atomic<std::size_t> Peak{0};
constexpr std::size_t Prefix = alignof(std::max_align_t);

}  // namespace

// g++ takes the free() below, once inlined, for one of memory from a new
// of its own; here both are malloc's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (n >= Threshold.load()) ++Large;
  auto* p = static_cast<unsigned char*>(std::malloc(n + Prefix));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  const std::size_t now = Live += n;
  if (now > Peak.load()) Peak = now;
  return p + Prefix;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - Prefix;
  Live -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace cassdec::info {
namespace {

struct SideCase {
  const char* What;
  std::vector<tapegen::SidePart> Parts;
  // The RIFF chunk's size, where it is not the one SliceWav writes.
  std::uint8_t RiffSize = 0;
};

TEST(ProgramsOf, EachSliceIsAnalysedAndHandedOnWhereItLies) {
  // Bodies of 16 KiB give slices of about 3 MB, more than any buffer a
  // decoding's worth of bits needs.
  const std::vector<SideCase> cases = {
      {"type B, then type O",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384)},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Stream, 'O', "TWO", 16384)}}},
      {"three, after silence and noise",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Stream, 'O', "ONE", 16000),
         .After = tapegen::Gap::Silence},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "TWO", 17000),
         .After = tapegen::Gap::Noise},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "THREE", 18000)}}},
      {"one program, hiss after it to the end",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384), .Seconds = 30}}},
      {"the same, the RIFF size odd",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384), .Seconds = 30}},
       0x21},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::uint8_t> file = tapegen::WavFile(tapegen::RenderSide(c.Parts).Recording.Samples);
    if (c.RiffSize != 0) file[4] = c.RiffSize;
    const std::vector<ProgramPlace> places = FindPrograms(file);
    ASSERT_EQ(places.size(), c.Parts.size());
    std::size_t smallest = file.size();
    for (const ProgramPlace& p : places)
      smallest = std::min(smallest, static_cast<std::size_t>(p.End - p.First));
    ASSERT_GT(smallest, std::size_t{2500000});

    // The sink keeps a copy of each slice, uncounted, and where its samples
    // lay.
    std::vector<std::vector<std::uint8_t>> handed;
    std::vector<const std::uint8_t*> where;
    handed.reserve(places.size());
    Large = 0;
    Threshold = smallest;
    const std::vector<Program> programs =
        ProgramsOf(file, "side.wav", [&](const Analysis&, const SliceFile& wav) {
          Threshold = std::numeric_limits<std::size_t>::max();
          handed.push_back(wav.Joined());
          where.push_back(wav.Samples.data());
          Threshold = smallest;
        });
    Threshold = std::numeric_limits<std::size_t>::max();

    EXPECT_EQ(Large.load(), 0) << "allocations of a slice's size or more";
    ASSERT_EQ(programs.size(), places.size());
    ASSERT_EQ(handed.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(handed[i], SliceWav(file, places[i])) << "program " << i + 1;
      EXPECT_EQ(where[i], file.data() + places[i].First) << "program " << i + 1;
      EXPECT_EQ(programs[i].Judged, Verdict::Converts)
          << "program " << i + 1 << ": " << programs[i].VerdictLine;
    }
  }
}

TEST(Analyse, ASideHoldsOneDecodingsBuffersAtATime) {
  // A side of four programs, past one decoding's capacity, so that its
  // cycles are demodulated on past it for the picture too; and the same
  // side split, as --split hands each slice on.
  const std::vector<tapegen::SidePart> parts = {
      {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384)},
      {.Program = tapegen::ProgramTape(tapegen::Layout::Stream, 'O', "TWO", 16384),
       .After = tapegen::Gap::Noise},
      {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "THREE", 16384),
       .After = tapegen::Gap::Silence},
      {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "FOUR", 16384)},
  };
  const std::vector<std::uint8_t> file = tapegen::WavFile(tapegen::RenderSide(parts).Recording.Samples);
  // What one decoding holds (its bits, its image and each bit's cycle, its
  // start and its count), and a mebibyte besides for all else.
  const std::size_t decoding = sizeof(BitStream) + sizeof(TapeImage) + 2 * sizeof(std::int32_t) * BitCapacity;
  const std::size_t bound = decoding + (std::size_t{1} << 20);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "report");
    int handed = 0;
    const SliceSink sink = [&handed](const Analysis&, const SliceFile&) { ++handed; };
    const std::size_t before = Live.load();
    Peak = before;
    const Analysis a =
        Analyse(SamplesFrom(file, WavHeaderSize), "side.wav", {}, {}, split ? sink : SliceSink{});
    const std::size_t peak = Peak.load() - before;
    ASSERT_EQ(a.Programs.size(), parts.size());
    ASSERT_GE(a.Past.First, 0) << "the side lies within one decoding";
    EXPECT_EQ(handed, split ? 4 : 0);
    EXPECT_LE(peak, bound) << "bytes live at once beside the file's";
  }
}

}  // namespace
}  // namespace cassdec::info
