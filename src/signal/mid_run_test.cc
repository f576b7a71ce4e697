#include "signal/mid_run.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "signal/demodulate.h"
#include "signal/slicing.h"

namespace cassdec {
namespace {

using MidRunScan = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::int32_t);

struct Scan {
  const char* Name;
  MidRunScan End;
};

// The scans this processor runs.
std::vector<Scan> Scans() {
  std::vector<Scan> scans = {{"by words", MidRunEndByWords}};
  if (HasAvx2()) scans.push_back({"AVX2", MidRunEndAvx2});
  return scans;
}

std::int32_t ByBytes(const std::vector<std::uint8_t>& bytes, std::int32_t from, std::int32_t to) {
  while (from < to && SliceSample(bytes[static_cast<std::size_t>(from)]) == Level::Mid) ++from;
  return from;
}

// Dead-zone hiss: 127, 128 and 129 at random, as a quiet side holds them.
std::vector<std::uint8_t> Hiss(std::size_t n, std::mt19937& random) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& v : bytes) v = static_cast<std::uint8_t>(DeadZoneLowest + random() % 3);
  return bytes;
}

TEST(MidRunEnd, EndsOnTheFirstValueOutsideTheDeadZoneWhereverItFalls) {
  // Every value at every place of three pieces of 64 and a tail, the run
  // started at several places of a piece, among hiss and among each mid
  // value alone: the values next to the dead zone, and those whose borrow
  // or carry could reach a next byte.
  std::mt19937 random(5);
  const std::size_t size = 64 * 3 + 40;
  const std::vector<std::vector<std::uint8_t>> backgrounds = {
      Hiss(size, random), std::vector<std::uint8_t>(size, 127), std::vector<std::uint8_t>(size, 128),
      std::vector<std::uint8_t>(size, 129)};
  for (const Scan& scan : Scans()) {
    SCOPED_TRACE(scan.Name);
    for (const std::vector<std::uint8_t>& quiet : backgrounds) {
      for (int v = 0; v < 256; ++v) {
        for (std::size_t at = 0; at < size; ++at) {
          std::vector<std::uint8_t> bytes = quiet;
          bytes[at] = static_cast<std::uint8_t>(v);
          for (const std::int32_t from : {0, 1, 31, 63}) {
            const auto to = static_cast<std::int32_t>(size);
            ASSERT_EQ(scan.End(bytes.data(), from, to), ByBytes(bytes, from, to))
                << "value " << v << " at " << at << " among " << int{quiet[0]} << ", " << int{quiet[1]}
                << "..., from " << from;
          }
        }
      }
    }
  }
}

TEST(MidRunEnd, StopsAtItsBoundOnQuietAndIsEmptyWithoutRoom) {
  std::mt19937 random(9);
  const std::vector<std::uint8_t> quiet = Hiss(1000, random);
  for (const Scan& scan : Scans()) {
    SCOPED_TRACE(scan.Name);
    for (const std::int32_t to : {0, 1, 63, 64, 65, 127, 128, 129, 640, 1000}) {
      EXPECT_EQ(scan.End(quiet.data(), 0, to), to) << to;
      EXPECT_EQ(scan.End(quiet.data(), 3, to), std::max(3, to)) << to;
    }
    // A value outside the dead zone past the bound is not read as the run's end.
    std::vector<std::uint8_t> bytes = quiet;
    bytes[200] = 200;
    EXPECT_EQ(scan.End(bytes.data(), 0, 200), 200);
    EXPECT_EQ(scan.End(bytes.data(), 0, 201), 200);
  }
}

TEST(MidRunEnd, FindsTheFirstOfManyOutsideTheDeadZone) {
  // Random bytes mostly of the dead zone, a few outside it: the scan ends on
  // the first, wherever the others lie in its piece and the next.
  std::mt19937 random(11);
  for (const Scan& scan : Scans()) {
    SCOPED_TRACE(scan.Name);
    for (int round = 0; round < 2000; ++round) {
      std::vector<std::uint8_t> bytes = Hiss(300, random);
      for (int n = static_cast<int>(random() % 4); n > 0; --n)
        bytes[random() % 300] = static_cast<std::uint8_t>(random());
      const auto from = static_cast<std::int32_t>(random() % 100);
      const auto to = static_cast<std::int32_t>(from + random() % 200);
      ASSERT_EQ(scan.End(bytes.data(), from, to), ByBytes(bytes, from, to)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace cassdec
