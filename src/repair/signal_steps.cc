/*
 * Computes two-pole filter coefficients, runs such a filter over a buffer in place, and does the
 * shifting, scaling, measuring, trimming and 8-bit rounding around it. A Biquad carries its
 * coefficients together with its history, so one signal needs one Biquad, passed to Filter with
 * the pieces in order. PeakLevel feeds GainToPeak, whose result is a factor for Amplify.
 */
#include "repair/signal_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cassdec::repair {
namespace {

constexpr double ButterworthQ = std::numbers::sqrt2 / 2;

// Divides by a0, so that Filter needs no division.
Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {.B0 = b0 / a0, .B1 = b1 / a0, .B2 = b2 / a0, .A1 = a1 / a0, .A2 = a2 / a0};
}

}  // namespace

Biquad Lowpass(double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w),
               alpha = std::sin(w) / (2 * ButterworthQ);
  // At 0 Hz the numerator and the denominator both sum to 2(1 - c), so a constant level passes
  // with a gain of 1.
  return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Highpass(double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w),
               alpha = std::sin(w) / (2 * ButterworthQ);
  return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Bandpass(double hz, double width, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * hz / width);
  return Normalised(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

void Filter(std::span<float> signal, Biquad& f) {
  for (float& sample : signal) {
    const double x = sample;
    const double y = f.B0 * x + f.B1 * f.X1 + f.B2 * f.X2 - f.A1 * f.Y1 - f.A2 * f.Y2;
    // The older value has to move first. The history keeps y as a double, so the rounding to float
    // is not fed back.
    f.X2 = f.X1;
    f.X1 = x;
    f.Y2 = f.Y1;
    f.Y1 = y;
    sample = static_cast<float>(y);
  }
}

void RemoveOffset(std::span<float> signal, float offset) {
  for (float& sample : signal) sample -= offset;
}

void Amplify(std::span<float> signal, float gain) {
  for (float& sample : signal) sample *= gain;
}

double MeanLevel(std::span<const float> signal) {
  double sum = 0;
  for (const float sample : signal) sum += sample;
  return signal.empty() ? 0 : sum / static_cast<double>(signal.size());
}

double PeakLevel(std::span<const float> signal) {
  float peak = 0;
  for (const float sample : signal) peak = std::max(peak, std::abs(sample));
  return peak;
}

double NormalisingGain(std::span<const float> signal, double target) {
  return GainToPeak(PeakLevel(signal), target);
}

double GainToPeak(double peak, double target) { return peak > 0 ? target / peak : 1; }

std::span<float> Trimmed(std::span<float> piece, std::int64_t position, std::int64_t from, std::int64_t to) {
  const auto size = static_cast<std::int64_t>(piece.size());
  // Both ends are clamped to the piece, and the end to no less than the start, so a range that
  // misses the piece gives an empty span. 100 samples at position 1000, cut to [1050, 1080), give
  // first 50 and end 80: 30 samples.
  const std::int64_t first = std::clamp<std::int64_t>(from - position, 0, size);
  const std::int64_t end = to < 0 ? size : std::clamp<std::int64_t>(to - position, first, size);
  return piece.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

std::vector<float> ZeroBitsTail(int bits, double cycle, double level) {
  const auto samples = static_cast<std::size_t>(std::max(2.0, std::round(cycle)));
  std::vector<float> tail(samples * static_cast<std::size_t>(bits + 2), 0.0F);
  // With 1 bit and a cycle of 16 the buffer holds 48 samples: 16 to 23 are high and 24 to 31 low.
  // An odd cycle has its spare sample in the low half.
  for (std::size_t i = samples; i + samples < tail.size(); ++i) {
    tail[i] = static_cast<float>((i - samples) % samples < samples / 2 ? level : -level);
  }
  return tail;
}

std::uint8_t Quantise(float sample) {
  // Written so that NaN falls to the centre.
  const double step = std::floor(static_cast<double>(sample) * 128 + 0.5);
  // A sample of -1 gives -127.5, floored to -128 and so 0; a sample of 1 gives 128, capped at 127
  // and so 255.
  if (!(step > -128)) return step <= -128 ? 0 : 128;
  return static_cast<std::uint8_t>(std::min(step, 127.0) + 128);
}

}  // namespace cassdec::repair
