#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "repair/resample.h"

// The windowed-sinc resampler's own promises: no delay, and a refusal of
// the factors down that would need an absurd filter.

namespace cassdec::repair {
namespace {

TEST(ResampleSinc, OutputSampleKLiesAtInputTimeKOverTheRatio) {
  // A click at input sample 4,800 of 48 kHz peaks at output sample 4,410.
  std::vector<float> in(9600, 0.0F);
  in[4800] = 1;
  Resampler r = MakeResampler(48000, 44100, 1);
  std::vector<float> out;
  ASSERT_TRUE(Resample(r, in, true, out));
  const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
  EXPECT_EQ(peak, 4410);
  // The cutoff lies at 0.95 of the output's Nyquist frequency: a click keeps that share.
  EXPECT_NEAR(out[4410], 44100.0 / 48000 * 0.95, 0.01);
}

TEST(ResampleSinc, RefusesToGoDownByMoreThan256Times) {
  for (const double from : {2e7, 1e9}) {
    const Resampler r = MakeResampler(from, 44100, 1);
    EXPECT_EQ(r.State, nullptr);
    EXPECT_NE(r.Error, "") << from;
  }
}

}  // namespace
}  // namespace cassdec::repair
