// ProgramsOf's memory: each program's slice is analysed where SliceWav made
// it, so that a whole side costs the file and one slice at a time. This
// binary replaces operator new to count the allocations of a slice's size.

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

#include "tape/programs.h"
#include "tapegen/side.h"
#include "tapegen/wav.h"

namespace {

// Allocations of at least Threshold bytes are counted in Large.
std::atomic<std::size_t> Threshold{std::numeric_limits<std::size_t>::max()};
std::atomic<int> Large{0};

}  // namespace

// g++ takes the free() below, once inlined, for one of memory from a new
// of its own; here both are malloc's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (n >= Threshold.load()) ++Large;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace cassdec::info {
namespace {

struct SideCase {
  const char* What;
  std::vector<tapegen::SidePart> Parts;
  int Copies;  // slices made: none where the file is the one slice
  // The RIFF chunk's size, where it is not the one SliceWav writes.
  std::uint8_t RiffSize = 0;
};

TEST(ProgramsOf, EachSliceIsMadeAtMostOnceAndHandedOnAsMade) {
  // Bodies of 16 KiB give slices of about 3 MB, more than any buffer a
  // decoding's worth of bits needs.
  const std::vector<SideCase> cases = {
      {"type B, then type O",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384)},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Stream, 'O', "TWO", 16384)}},
       2},
      {"three, after silence and noise",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Stream, 'O', "ONE", 16000),
         .After = tapegen::Gap::Silence},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "TWO", 17000),
         .After = tapegen::Gap::Noise},
        {.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "THREE", 18000)}},
       3},
      {"one program, hiss after it to the end",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384), .Seconds = 30}},
       0},
      {"the same, the RIFF size odd",
       {{.Program = tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "ONE", 16384), .Seconds = 30}},
       1,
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

    // The sink keeps a copy of each slice, uncounted.
    std::vector<std::vector<std::uint8_t>> handed;
    handed.reserve(places.size());
    Large = 0;
    Threshold = smallest;
    const std::vector<Program> programs =
        ProgramsOf(file, "side.wav", [&](const Analysis&, std::span<const std::uint8_t> wav) {
          Threshold = std::numeric_limits<std::size_t>::max();
          handed.emplace_back(wav.begin(), wav.end());
          Threshold = smallest;
        });
    Threshold = std::numeric_limits<std::size_t>::max();

    EXPECT_EQ(Large.load(), c.Copies) << "allocations of a slice's size or more";
    ASSERT_EQ(programs.size(), places.size());
    ASSERT_EQ(handed.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(handed[i], SliceWav(file, places[i])) << "program " << i + 1;
      EXPECT_EQ(programs[i].Judged, Verdict::Converts)
          << "program " << i + 1 << ": " << programs[i].VerdictLine;
    }
  }
}

}  // namespace
}  // namespace cassdec::info
