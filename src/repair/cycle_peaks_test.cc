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

}  // namespace
}  // namespace cassdec::repair
