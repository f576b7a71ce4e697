#include "repair/cycle_peaks.h"

#include <gtest/gtest.h>

#include "repair/test_audio.h"
#include "tapegen/sampled.h"

namespace cassdec::repair {
namespace {

// The speed the cycles of a tape from a deck 15% fast or slow show, at the
// usual level and a quiet one, undoes the deck's within 1%: the search
// tries it first.
TEST(CyclePeaks, ShowTheSpeedOfTheDeck) {
  for (const double deck : {1.15, 0.85}) {
    for (const double amplitude : {90.0, 6.0}) {
      SCOPED_TRACE(testing::Message() << "a deck at " << deck << " times the speed, amplitude " << amplitude);
      const tapegen::Signal played =
          tapegen::RenderSampledTape(test::BlockTape(), {.Amplitude = amplitude, .Speed = deck});
      const CyclePeaks peaks = MeasureCyclePeaks(test::Floats(played.Samples));
      EXPECT_GT(peaks.ShortCycles, 1000);
      EXPECT_GT(peaks.LongCycles, 1000);
      EXPECT_NEAR(SpeedCorrection(peaks) * deck, 1, 0.01) << SpeedCorrection(peaks);
    }
  }
}

// The search measures the shaped part a piece at a time: however the
// signal is cut, the peaks are those of the whole, to the last bit; a
// signal that cannot be handed over shows none.
TEST(CyclePeaks, AreTheSameMeasuredInPieces) {
  const tapegen::Signal played = tapegen::RenderSampledTape(test::BlockTape(), {.Speed = 1.15});
  std::vector<float> signal = test::Floats(played.Samples);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = 0.7F * signal[i] + 0.05F;  // off centre
  const CyclePeaks whole = MeasureCyclePeaks(signal);
  ASSERT_GT(whole.ShortCycles, 1000);
  for (const std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{65536}}) {
    SCOPED_TRACE(testing::Message() << "in pieces of " << cut);
    int passes = 0;
    const CyclePeaks pieces = MeasureCyclePeaks([&](const TakePiece& take) {
      ++passes;
      for (std::size_t at = 0; at < signal.size(); at += cut)
        take(std::span(signal).subspan(at, std::min(cut, signal.size() - at)));
      return true;
    });
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(pieces.Short, whole.Short);
    EXPECT_EQ(pieces.Long, whole.Long);
    EXPECT_EQ(pieces.ShortCycles, whole.ShortCycles);
    EXPECT_EQ(pieces.LongCycles, whole.LongCycles);
  }
  const CyclePeaks failed = MeasureCyclePeaks([&](const TakePiece& take) {
    take(signal);
    return false;
  });
  EXPECT_EQ(failed.ShortCycles + failed.LongCycles, 0);
  EXPECT_EQ(failed.Short, 0);
}

}  // namespace
}  // namespace cassdec::repair
