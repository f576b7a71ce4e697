/*
 * Checks the fast and the plain count against the demodulator's slicing and against each other,
 * with inputs chosen to reach the 16-sample step, its tail and the flush of the byte counters.
 */
#include "info/level_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "signal/slicing.h"

namespace cassdec::info {
namespace {

TEST(CountLevels, AgreesWithTheDemodulatorsSlicingForEveryValue) {
  // A run of one value, long enough for the 16-sample step and a tail.
  constexpr std::int64_t n = 16 * 3 + 5;
  for (int v = 0; v < 256; ++v) {
    const std::vector<std::uint8_t> run(n, static_cast<std::uint8_t>(v));
    const Level level = SliceSample(static_cast<std::uint8_t>(v));
    const LevelCounts expected{.High = level == Level::High ? n : 0,
                               .Low = level == Level::Low ? n : 0,
                               .Clipped = v == 0 || v == 255 ? n : 0,
                               .Sum = n * v};
    EXPECT_EQ(CountLevels(run.data(), n), expected) << v;
    EXPECT_EQ(CountLevelsPlain(run.data(), n), expected) << v;
  }
}

TEST(CountLevels, MatchesThePlainCountForEveryValueAndLength) {
  // Every value in every lane, then lengths around the 16-sample step and the
  // 255-step flush of the per-lane counters.
  std::vector<std::uint8_t> values(std::size_t{256} * 17);
  // Each row of 256 starts one value higher, so 16 rows bring each value into each of the 16
  // lanes: index 0 holds 0 and index 256 holds 1.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i % 256 + i / 256);
  EXPECT_EQ(CountLevels(values.data(), static_cast<std::int64_t>(values.size())),
            CountLevelsPlain(values.data(), static_cast<std::int64_t>(values.size())));
  std::mt19937 random(5);
  std::vector<std::uint8_t> noise(std::size_t{16} * 255 * 3 + 40);
  // About two thirds of the values fall in 125 to 131 and the rest anywhere; the fixed seed
  // repeats the same noise in each run.
  for (auto& v : noise) v = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 125 + random() % 7);
  for (const std::int64_t n : {0, 1, 15, 16, 17, 16 * 255 - 1, 16 * 255, 16 * 255 + 1, 16 * 255 * 3 + 40}) {
    EXPECT_EQ(CountLevels(noise.data(), n), CountLevelsPlain(noise.data(), n)) << n;
  }
  // The 312 full steps match in every lane, so the clipped counters reach 255, the most a byte
  // holds, before the first flush.
  const std::vector<std::uint8_t> clipped(5000, 255);
  const LevelCounts all = CountLevels(clipped.data(), 5000);
  EXPECT_EQ(all.High, 5000);
  EXPECT_EQ(all.Clipped, 5000);
  EXPECT_EQ(all.Sum, 5000 * 255);
}

}  // namespace
}  // namespace cassdec::info
