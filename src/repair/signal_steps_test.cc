/*
 * Checks the signal steps against values worked out by hand. The filters are measured by sending
 * sine tones through them and comparing the amplitude that comes out with the one that went in,
 * while the level, trim and rounding steps run on a few samples with known answers. Measurements
 * use the second half of a tone, after the filter's start has died away.
 */
#include "repair/signal_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace cassdec::repair {
namespace {

constexpr double Rate = 44100;

std::vector<float> Tone(double hz, double amplitude, int samples, double offset = 0) {
  std::vector<float> tone;
  tone.reserve(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    tone.push_back(static_cast<float>(offset + amplitude * std::sin(2 * std::numbers::pi * hz * i / Rate)));
  }
  return tone;
}

// The amplitude of a tone once the filter has settled: from the RMS of its
// second half.
double Amplitude(const std::vector<float>& tone) {
  double sum = 0;
  const std::size_t half = tone.size() / 2;
  for (std::size_t i = half; i < tone.size(); ++i) sum += static_cast<double>(tone[i]) * tone[i];
  // A sine's mean square is half its amplitude squared: for 0.5 it is 0.125, and the root of 2 *
  // 0.125 is 0.5 again. An offset left in the tone would add to the result.
  return std::sqrt(2 * sum / static_cast<double>(tone.size() - half));
}

// Takes the filter by value, so its state changes only in the copy, and returns the gain: output
// amplitude over the 0.5 put in.
double Through(Biquad filter, double hz, double offset = 0) {
  std::vector<float> tone = Tone(hz, 0.5, 44100, offset);
  Filter(tone, filter);
  return Amplitude(tone) / 0.5;
}

TEST(Filters, PassTheirBandAreThreeDecibelsDownAtTheEdgeAndStopTheRest) {
  // About 0.707, which is 3 dB down.
  const double edge = 1 / std::numbers::sqrt2;
  struct Case {
    const char* Name;
    Biquad Filter;
    double Hz;
    double Gain;
    // Where the tolerance equals the gain, the case only sets a ceiling: 0.03 within 0.03 accepts
    // 0 to 0.06.
    double Tolerance;
  } cases[] = {
      {"lowpass 4000 at 500", Lowpass(4000, Rate), 500, 1, 0.01},
      {"lowpass 4000 at its edge", Lowpass(4000, Rate), 4000, edge, 0.01},
      {"lowpass 4000 at 16000", Lowpass(4000, Rate), 16000, 0.03, 0.03},
      {"highpass 10 at 1378", Highpass(10, Rate), 1378, 1, 0.001},
      {"highpass 1000 at its edge", Highpass(1000, Rate), 1000, edge, 0.01},
      {"highpass 1000 at 100", Highpass(1000, Rate), 100, 0.01, 0.01},
      {"band-pass at its centre", Bandpass(1950, 3000, Rate), 1950, 1, 0.01},
      {"band-pass at 60", Bandpass(1950, 3000, Rate), 60, 0.05, 0.05},
      {"band-pass at 18000", Bandpass(1950, 3000, Rate), 18000, 0.1, 0.1},
  };
  for (const Case& c : cases) EXPECT_NEAR(Through(c.Filter, c.Hz), c.Gain, c.Tolerance) << c.Name;
}

TEST(Filters, HighpassTakesAnOffsetAway) {
  std::vector<float> tone = Tone(1378, 0.2, 88200, 0.3);
  Biquad highpass = Highpass(10, Rate);
  Filter(tone, highpass);
  const std::size_t half = tone.size() / 2;
  double sum = 0;
  for (std::size_t i = half; i < tone.size(); ++i) sum += tone[i];
  EXPECT_NEAR(sum / static_cast<double>(tone.size() - half), 0, 1e-3);
  // The offset must go without taking the tone along.
  EXPECT_NEAR(Amplitude(tone), 0.2, 0.002);
}

TEST(Filters, ASignalInPiecesComesOutAsIfWhole) {
  const std::vector<float> tone = Tone(2756, 0.7, 10000, 0.1);
  std::vector<float> whole = tone, pieces = tone;
  Biquad a = Lowpass(5000, Rate), b = Lowpass(5000, Rate);
  Filter(whole, a);
  std::span<float> rest(pieces);
  // Pieces of 1 and 2 samples are no longer than the filter's memory of two, so the state must
  // carry across several calls. These four take 5000 samples and the rest follows in one piece.
  for (const std::size_t n : {1, 2, 997, 4000}) {
    Filter(rest.first(n), b);
    rest = rest.subspan(n);
  }
  Filter(rest, b);
  // Exact equality is right here, as both runs do the same operations in the same order.
  EXPECT_EQ(whole, pieces);
}

TEST(LevelSteps, OffsetGainAndPolarity) {
  std::vector<float> s{0.1F, 0.3F, -0.2F, 0.2F};
  EXPECT_NEAR(MeanLevel(s), 0.1, 1e-7);
  EXPECT_FLOAT_EQ(static_cast<float>(PeakLevel(s)), 0.3F);
  RemoveOffset(s, 0.1F);
  // The expected values are written as float subtractions because 0.3F - 0.1F need not be the same
  // float as 0.2F.
  EXPECT_EQ(s, (std::vector<float>{0, 0.3F - 0.1F, -0.2F - 0.1F, 0.2F - 0.1F}));
  // The largest distance from 0 is now that of -0.3, and 0.9 / 0.3 is 3.
  EXPECT_NEAR(NormalisingGain(s, 0.9), 3, 1e-6);
  Amplify(s, -2);
  EXPECT_EQ(s, (std::vector<float>{0, -2 * (0.3F - 0.1F), 2 * (0.2F + 0.1F), -2 * (0.2F - 0.1F)}));
  EXPECT_EQ(NormalisingGain(std::vector<float>(5, 0), 0.9), 1) << "silence stays silent";
  EXPECT_EQ(MeanLevel({}), 0);
}

TEST(Trim, KeepsWhatLiesBetweenThePositionsOfTheWholeSignal) {
  std::vector<float> piece{0, 1, 2, 3, 4};  // samples 100 to 104 of the signal
  struct Case {
    std::int64_t From, To;
    std::vector<float> Kept;
  } cases[] = {
      {0, -1, {0, 1, 2, 3, 4}},  {102, -1, {2, 3, 4}}, {0, 103, {0, 1, 2}},
      {101, 104, {1, 2, 3}},     {105, -1, {}},        {0, 100, {}},
      {0, 200, {0, 1, 2, 3, 4}}, {103, 102, {}},
  };
  // For 101 to 104 the offsets into the piece are 1 and 4, which keeps 1, 2 and 3. The reversed
  // range 103 to 102 keeps nothing.
  for (const Case& c : cases) {
    const std::span<float> kept = Trimmed(piece, 100, c.From, c.To);
    EXPECT_EQ(std::vector<float>(kept.begin(), kept.end()), c.Kept) << c.From << " to " << c.To;
  }
}

TEST(Quantise, RoundsToTheNearestStepWithoutDither) {
  struct Case {
    float Sample;
    int Byte;
  } cases[] = {
      {-1, 0},
      {-3, 0},
      {0, 128},
      {0.49F / 128, 128},
      {0.51F / 128, 129},
      {-0.49F / 128, 128},
      {-0.51F / 128, 127},
      {1.0F / 128, 129},
      {126.6F / 128, 255},
      {1, 255},
      {5, 255},
      {NAN, 128},
      {INFINITY, 255},
      {-INFINITY, 0},
      {-127.5F / 128, 1},
  };
  // For -0.51 of a step, floor(-0.51 + 0.5) is -1, hence 127. At 126.6 steps the result is 127,
  // the highest step, hence 255.
  for (const Case& c : cases) EXPECT_EQ(Quantise(c.Sample), c.Byte) << c.Sample;
}

}  // namespace
}  // namespace cassdec::repair
