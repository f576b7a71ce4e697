#include "repair/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

// What either resampler must do: pass a ratio of 1 unchanged, give the same
// result in pieces as whole, keep a tone's frequency and level and stop
// what lies above the lower rate's Nyquist frequency.

namespace cassdec::repair {
namespace {

std::vector<float> Tone(double hz, double rate, double level, std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return s;
}

std::vector<float> InOnePiece(double from, double to, double speed, const std::vector<float>& in) {
  Resampler r = MakeResampler(from, to, speed);
  std::vector<float> out;
  EXPECT_TRUE(Resample(r, in, false, out));
  EXPECT_TRUE(Resample(r, {}, true, out));
  return out;
}

// The level of `hz` in `s` (sampled at `rate`), away from the ends, and
// what is left of the signal once that tone is taken out, both as
// amplitudes.
struct ToneFit {
  double Level = 0, Rest = 0;
};
ToneFit FitTone(const std::vector<float>& s, double hz, double rate) {
  const std::size_t from = s.size() / 10, to = s.size() - s.size() / 10;
  double c = 0, q = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    c += s[i] * std::cos(w);
    q += s[i] * std::sin(w);
  }
  const auto n = static_cast<double>(to - from);
  c *= 2 / n;
  q *= 2 / n;
  double rest = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    const double e = s[i] - (c * std::cos(w) + q * std::sin(w));
    rest += e * e;
  }
  return {std::hypot(c, q), std::sqrt(2 * rest / n)};
}

TEST(Resample, ARatioOfOnePassesTheSamplesUnchanged) {
  const std::vector<float> in = Tone(1234, 44100, 0.7, 5000);
  Resampler r = MakeResampler(44100, 44100, 1);
  EXPECT_EQ(r.Ratio, 1);
  EXPECT_EQ(InOnePiece(44100, 44100, 1, in), in);
  EXPECT_EQ(InOnePiece(48000, 44100, 44100.0 / 48000, in), in) << "a speed that cancels the rates";
}

TEST(Resample, GivesTheSameInPiecesAsInOnePiece) {
  const std::vector<float> in = Tone(1950, 48000, 0.8, 40000);
  for (const auto& [from, speed] :
       {std::pair{48000.0, 1.0}, {48000.0, 1.2}, {22050.0, 1.0}, {96000.0, 0.8}}) {
    SCOPED_TRACE(testing::Message() << from << " Hz, speed " << speed);
    const std::vector<float> whole = InOnePiece(from, 44100, speed, in);
    Resampler r = MakeResampler(from, 44100, speed);
    std::vector<float> pieces;
    std::size_t at = 0;
    for (std::size_t size = 1; at < in.size(); size = size * 3 + 7) {
      const std::size_t n = std::min(size, in.size() - at);
      ASSERT_TRUE(Resample(r, std::span(in).subspan(at, n), false, pieces));
      at += n;
    }
    ASSERT_TRUE(Resample(r, {}, true, pieces));
    EXPECT_EQ(pieces, whole);
    EXPECT_NEAR(static_cast<double>(whole.size()), static_cast<double>(in.size()) * r.Ratio, 2);
  }
}

TEST(Resample, A1kHzToneFrom48kTo44kKeepsItsFrequencyAndLevel) {
  const std::vector<float> out = InOnePiece(48000, 44100, 1, Tone(1000, 48000, 0.5, 48000));
  ASSERT_NEAR(static_cast<double>(out.size()), 44100, 2);
  const ToneFit fit = FitTone(out, 1000, 44100);
  EXPECT_NEAR(fit.Level, 0.5, 0.5 * 0.001);  // within 0.01 dB
  EXPECT_LT(fit.Rest, 0.5 * 1e-3) << "anything but the tone is 60 dB down";
}

TEST(Resample, ASpeedCorrectionMovesAToneByItsFactor) {
  // A deck 20% fast played back 1/1.2 times as fast: 2,400 Hz becomes 2,000 Hz.
  const std::vector<float> out = InOnePiece(44100, 44100, 1 / 1.2, Tone(2400, 44100, 0.6, 44100));
  const ToneFit fit = FitTone(out, 2000, 44100);
  EXPECT_NEAR(fit.Level, 0.6, 0.6 * 0.001);
  EXPECT_LT(fit.Rest, 0.6 * 1e-3);
}

TEST(Resample, StopsWhatLiesAboveTheOutputsNyquistFrequency) {
  // 30 kHz at 96 kHz cannot be held at 44,100 Hz: it would fold back to 14,100 Hz.
  const std::vector<float> out = InOnePiece(96000, 44100, 1, Tone(30000, 96000, 0.5, 96000));
  double energy = 0;
  for (std::size_t i = out.size() / 10; i < out.size() - out.size() / 10; ++i) energy += out[i] * out[i];
  EXPECT_LT(std::sqrt(2 * energy / (0.8 * static_cast<double>(out.size()))), 0.5 * 1e-3);
}

}  // namespace
}  // namespace cassdec::repair
