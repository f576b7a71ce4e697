#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "repair/resample.h"

// The resampler of builds without libsoxr: band-limited interpolation with a
// Kaiser-windowed sinc. Output sample k lies at input time k / ratio; its
// value is the sum of the input samples around that time, each weighted by
// the filter at its distance. The filter's cutoff lies below the lower of
// the two Nyquist frequencies, so that nothing above the output's folds
// back when the rate goes down. The filter is tabulated at Phases points
// per input sample, and each output sample takes the nearest: it lies at
// most 1/2048 of an input sample off, a timing error that leaves a tone of
// 5 kHz 75 dB above the error it makes (the 8-bit result holds 48). Going
// down, the filter is longer by the factor and the points per input sample
// fewer by it (the timing error then counts against the lower cutoff), so
// that the table keeps its size.

namespace cassdec::repair {
namespace {

constexpr int Phases = 1024;        // at a ratio of 1 or more
constexpr double Passband = 0.9;    // of the lower Nyquist frequency, passed flat
constexpr double Stopband = 1.0;    // and from there on, stopped
constexpr double Attenuation = 80;  // dB in the stopband
constexpr double KaiserBeta = 0.1102 * (Attenuation - 8.7);

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50 && term > sum * 1e-17; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The filter of a ratio, tabulated.
struct Filter {
  int Taps = 0;              // input samples that each output sample weighs, a multiple of 8
  int Phases = 0;            // rows of the table per input sample
  std::vector<float> Table;  // row p: the weights at phase p / Phases, Taps each, Phases + 1 rows
};

}  // namespace

struct ResamplerState {
  double Ratio = 1;
  std::shared_ptr<const Filter> Weights;
  std::vector<float> Held;    // the input from sample Start on, zeros before the first
  std::int64_t Start = 0;     // the input sample that Held[0] is (below 0: a zero before the input)
  std::int64_t Next = 0;      // the output sample to compute next
  std::int64_t Received = 0;  // input samples given so far
};

void DeleteResampler::operator()(ResamplerState* state) const {
  std::default_delete<ResamplerState>()(state);
}

namespace {

// The filter for a ratio: its cutoff halfway through the transition band,
// its length from the band's width and the attenuation (Kaiser's estimate).
Filter Tabulate(double ratio) {
  Filter s;
  const double lower = std::min(1.0, ratio);  // the lower Nyquist frequency, over the input's
  const double cutoff = 0.5 * lower * (Passband + Stopband) / 2;  // cycles per input sample
  const double transition = 0.5 * lower * (Stopband - Passband);
  const double length = (Attenuation - 7.95) / (14.36 * transition);  // input samples
  // Rounded up to a multiple of 8 taps, which Dot sums eight at a time.
  const double half = 4 * std::ceil(length / 8);
  s.Taps = 2 * static_cast<int>(half);
  s.Phases = static_cast<int>(std::ceil(Phases * lower));
  s.Table.assign(static_cast<std::size_t>(s.Phases + 1) * static_cast<std::size_t>(s.Taps), 0.0F);
  const double norm = BesselI0(KaiserBeta);
  for (int p = 0; p <= s.Phases; ++p) {
    const double phase = static_cast<double>(p) / s.Phases;
    for (int j = 0; j < s.Taps; ++j) {
      // Tap j weighs input sample (i - half + 1 + j) for an output at i + phase.
      const double x = phase + half - 1 - j;
      const double edge = x / half;
      if (std::abs(edge) >= 1) continue;
      const double arg = 2 * cutoff * x;
      const double sinc = arg == 0 ? 1 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
      const double window = BesselI0(KaiserBeta * std::sqrt(1 - edge * edge)) / norm;
      s.Table[static_cast<std::size_t>(p) * static_cast<std::size_t>(s.Taps) + static_cast<std::size_t>(j)] =
          static_cast<float>(2 * cutoff * sinc * window);
    }
  }
  return s;
}

// The search makes many resamplers of the same few ratios: each filter is
// tabulated once, and the last few are kept.
std::shared_ptr<const Filter> FilterFor(double ratio) {
  thread_local std::vector<std::pair<double, std::shared_ptr<const Filter>>> made;
  for (const auto& [r, filter] : made) {
    if (r == ratio) return filter;
  }
  if (made.size() == 8) made.erase(made.begin());
  made.emplace_back(ratio, std::make_shared<const Filter>(Tabulate(ratio)));
  return made.back().second;
}

// Eight sums side by side, which the compiler keeps in vector registers.
float Dot(const float* weights, const float* samples, int taps) {
  float sums[8] = {};
  for (int j = 0; j < taps; j += 8) {
    for (int k = 0; k < 8; ++k) sums[k] += weights[j + k] * samples[j + k];
  }
  return ((sums[0] + sums[4]) + (sums[1] + sums[5])) + ((sums[2] + sums[6]) + (sums[3] + sums[7]));
}

// Appends every output sample whose input is all held (or, with `last`,
// every one that lies within the input, the input beyond its end being 0),
// and lets go of the input no later output needs.
void Emit(ResamplerState& s, bool last, std::vector<float>& out) {
  const Filter& f = *s.Weights;
  const int half = f.Taps / 2;
  const auto end = s.Start + static_cast<std::int64_t>(s.Held.size());  // one past the last held
  if (last) s.Held.resize(s.Held.size() + static_cast<std::size_t>(f.Taps), 0.0F);
  for (;; ++s.Next) {
    const double t = static_cast<double>(s.Next) / s.Ratio;
    const auto i = static_cast<std::int64_t>(std::floor(t));
    if (last ? t >= static_cast<double>(s.Received) : i + half >= end) break;
    const auto p =
        static_cast<std::ptrdiff_t>(std::lrint((t - static_cast<double>(i)) * f.Phases));  // the nearest
    const float* samples = s.Held.data() + (i - half + 1 - s.Start);
    out.push_back(Dot(f.Table.data() + p * f.Taps, samples, f.Taps));
  }
  // The next output needs input from floor(t) - half + 1 on.
  const auto first = static_cast<std::int64_t>(std::floor(static_cast<double>(s.Next) / s.Ratio)) - half + 1;
  const std::int64_t drop =
      std::clamp<std::int64_t>(first - s.Start, 0, static_cast<std::int64_t>(s.Held.size()));
  s.Held.erase(s.Held.begin(), s.Held.begin() + drop);
  s.Start += drop;
}

}  // namespace

std::unique_ptr<ResamplerState, DeleteResampler> StartResampling(double, double, double ratio,
                                                                 std::string& error) {
  std::unique_ptr<ResamplerState, DeleteResampler> state;
  // Going down by more than 256 times (from above 11 MHz), the table would
  // hold too few points per input sample.
  if (!std::isfinite(ratio) || ratio < 1.0 / 256) {
    error = "cannot resample by a factor of " + std::to_string(ratio);
    return state;
  }
  state.reset(std::make_unique<ResamplerState>().release());
  state->Ratio = ratio;
  state->Weights = FilterFor(ratio);
  const int half = state->Weights->Taps / 2;
  state->Start = -half;
  state->Held.assign(static_cast<std::size_t>(half), 0.0F);
  return state;
}

bool ResamplePiece(ResamplerState& s, double, std::span<const float> piece, bool last,
                   std::vector<float>& out) {
  s.Held.insert(s.Held.end(), piece.begin(), piece.end());
  s.Received += static_cast<std::int64_t>(piece.size());
  Emit(s, last, out);
  return true;
}

}  // namespace cassdec::repair
