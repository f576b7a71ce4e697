/*
 * Estimates how far a recording's speed is off from the lengths of its cycles. MeasureCyclePeaks
 * times the rising zero crossings, sorts the lengths into a histogram and looks for two peaks
 * about an octave apart, then averages the raw lengths around each. SpeedCorrection turns the two
 * averages into one factor. Without a convincing pair the peaks stay zero and the factor is 1.
 */
#include "repair/cycle_peaks.h"

#include <array>
#include <cmath>
#include <vector>

#include "repair/signal_steps.h"
#include "signal/recording_format.h"

namespace cassdec::repair {
namespace {

constexpr double BinWidth = 0.5;
constexpr std::size_t Bins = 256;  // lengths up to 128 samples

// There is no bounds check here: lengths must be below Bins * BinWidth, which the measuring loop
// ensures before it stores one.
std::size_t BinOf(double length) { return static_cast<std::size_t>(length / BinWidth); }

// The mean of the lengths within 15% of `centre`, and how many there are.
void Refine(const std::vector<double>& lengths, double centre, double& mean, std::int64_t& count) {
  double sum = 0;
  count = 0;
  for (const double l : lengths) {
    if (std::abs(l - centre) <= 0.15 * centre) {
      sum += l;
      ++count;
    }
  }
  mean = count > 0 ? sum / static_cast<double>(count) : 0;
}

}  // namespace

CyclePeaks MeasureCyclePeaks(std::span<const float> signal) {
  const double mean = MeanLevel(signal);
  double peak = 0;
  for (const float s : signal) peak = std::max(peak, std::abs(s - mean));
  // A rising crossing counts once the signal was clearly below the centre.
  const double hysteresis = 0.2 * peak;
  std::vector<double> lengths;
  double last = -1;
  bool below = false;
  for (std::size_t i = 1; i < signal.size(); ++i) {
    const double x = signal[i] - mean, previous = signal[i - 1] - mean;
    // Small wiggles around the centre line do not arm a crossing; the signal must first dip by a
    // fifth of its peak.
    if (x < -hysteresis) below = true;
    if (below && previous < 0 && x >= 0) {
      // Linear interpolation: from -1 to 3 the crossing lies a quarter of a sample after i - 1.
      // The divisor is positive because previous < 0 <= x.
      const double at = static_cast<double>(i - 1) + (-previous) / (x - previous);
      // A gap of 128 samples or more is dropped, yet its end still starts the next cycle.
      if (last >= 0 && at - last < static_cast<double>(Bins) * BinWidth) lengths.push_back(at - last);
      last = at;
      below = false;
    }
  }
  std::array<std::int64_t, Bins> histogram{};
  for (const double l : lengths) ++histogram[BinOf(l)];
  // Smoothed over three bins, the fullest one, then the fullest at about
  // half or twice its length.
  const auto smooth = [&](std::size_t b) {
    return histogram[b] + (b > 0 ? histogram[b - 1] : 0) + (b + 1 < Bins ? histogram[b + 1] : 0);
  };
  // Bin 0 is skipped: the ratio below divides by top, and 0 in other means that no partner was
  // found.
  std::size_t top = 1;
  for (std::size_t b = 1; b < Bins; ++b) {
    if (smooth(b) > smooth(top)) top = b;
  }
  std::size_t other = 0;
  for (std::size_t b = 1; b < Bins; ++b) {
    const double ratio = static_cast<double>(b) / static_cast<double>(top);
    // With top at 40 the partner is sought in bins 64 to 100 and 16 to 25.
    const bool octave = (ratio >= 1.6 && ratio <= 2.5) || (ratio >= 1 / 2.5 && ratio <= 1 / 1.6);
    if (octave && (other == 0 || smooth(b) > smooth(other))) other = b;
  }
  CyclePeaks peaks;
  // The partner needs at least a fiftieth of the top's count: 20 cycles against 1,000.
  if (smooth(top) == 0 || other == 0 || smooth(other) * 50 < smooth(top)) return peaks;
  // The middle of the bin: bin 40 stands for 20.25 samples.
  const double a = (static_cast<double>(top) + 0.5) * BinWidth,
               b = (static_cast<double>(other) + 0.5) * BinWidth;
  Refine(lengths, std::min(a, b), peaks.Short, peaks.ShortCycles);
  Refine(lengths, std::max(a, b), peaks.Long, peaks.LongCycles);
  return peaks;
}

double SpeedCorrection(const CyclePeaks& p) {
  if (p.ShortCycles == 0 || p.LongCycles == 0) return 1;
  const double n = static_cast<double>(p.ShortCycles + p.LongCycles);
  // Each kind votes by its count: 300 short cycles at 0.80 of their due length and 100 long ones
  // at 0.84 give 0.81.
  return (p.Short / ShortCycleSamples * static_cast<double>(p.ShortCycles) +
          p.Long / LongCycleSamples * static_cast<double>(p.LongCycles)) /
         n;
}

}  // namespace cassdec::repair
