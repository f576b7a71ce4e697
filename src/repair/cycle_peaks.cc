#include "repair/cycle_peaks.h"

#include <algorithm>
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

// The mean of a signal and the largest distance of a sample from it, over
// its pieces in turn.
struct Levels {
  double Sum = 0;
  std::int64_t Samples = 0;
  float Lowest = 0, Highest = 0;
  void Add(std::span<const float> piece) {
    for (const float s : piece) {
      Lowest = Samples == 0 ? s : std::min(Lowest, s);
      Highest = Samples == 0 ? s : std::max(Highest, s);
      Sum += s;
      ++Samples;
    }
  }
  double Mean() const { return Samples == 0 ? 0 : Sum / static_cast<double>(Samples); }
  // As the largest |s - mean| of a sample: a difference rounds in step with s.
  double Peak() const {
    if (Samples == 0) return 0;
    return std::max({0.0, Highest - Mean(), Mean() - Lowest});
  }
};

// The lengths between rising crossings of the mean, a piece at a time.
struct Crossings {
  double Mean = 0;
  double Hysteresis = 0;  // a rising crossing counts once the signal was this far below the mean
  std::vector<double> Lengths;
  double Last = -1;
  bool Below = false;
  std::int64_t At = 0;  // the next sample's index
  float Previous = 0;
  void Add(std::span<const float> piece) {
    for (const float sample : piece) {
      if (At > 0) {
        const double x = sample - Mean, previous = Previous - Mean;
        if (x < -Hysteresis) Below = true;
        if (Below && previous < 0 && x >= 0) {
          const double at = static_cast<double>(At - 1) + (-previous) / (x - previous);
          if (Last >= 0 && at - Last < static_cast<double>(Bins) * BinWidth) Lengths.push_back(at - Last);
          Last = at;
          Below = false;
        }
      }
      Previous = sample;
      ++At;
    }
  }
};

}  // namespace

CyclePeaks MeasureCyclePeaks(std::span<const float> signal) {
  return MeasureCyclePeaks([&](const TakePiece& take) {
    take(signal);
    return true;
  });
}

CyclePeaks MeasureCyclePeaks(const std::function<bool(const TakePiece&)>& pass) {
  Levels levels;
  if (!pass([&](std::span<const float> piece) { levels.Add(piece); })) return {};
  Crossings crossings;
  crossings.Mean = levels.Mean();
  crossings.Hysteresis = 0.2 * levels.Peak();
  if (!pass([&](std::span<const float> piece) { crossings.Add(piece); })) return {};
  const std::vector<double>& lengths = crossings.Lengths;
  std::array<std::int64_t, Bins> histogram{};
  for (const double l : lengths) ++histogram[BinOf(l)];
  // Smoothed over three bins, the fullest one, then the fullest at about
  // half or twice its length.
  const auto smooth = [&](std::size_t b) {
    return histogram[b] + (b > 0 ? histogram[b - 1] : 0) + (b + 1 < Bins ? histogram[b + 1] : 0);
  };
  std::size_t top = 1;
  for (std::size_t b = 1; b < Bins; ++b) {
    if (smooth(b) > smooth(top)) top = b;
  }
  std::size_t other = 0;
  for (std::size_t b = 1; b < Bins; ++b) {
    const double ratio = static_cast<double>(b) / static_cast<double>(top);
    const bool octave = (ratio >= 1.6 && ratio <= 2.5) || (ratio >= 1 / 2.5 && ratio <= 1 / 1.6);
    if (octave && (other == 0 || smooth(b) > smooth(other))) other = b;
  }
  CyclePeaks peaks;
  if (smooth(top) == 0 || other == 0 || smooth(other) * 50 < smooth(top)) return peaks;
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
