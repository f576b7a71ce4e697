/*
 * Turns bits into sampled audio by drawing each half cycle as a half sine, with random jitter on
 * its length, noise on its samples and a slow swing in level. The position is kept as a fraction
 * of a sample and carried from half to half, so rounding does not add up over a long tape. Dropout
 * works afterwards on finished samples and leaves their number unchanged.
 */
#include "tapegen/sampled.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tapegen/random.h"

namespace tapegen {

void AppendSampledBits(Signal& signal, std::span<const std::uint8_t> bits, const CycleLengths& lengths,
                       const Sampling& sampling) {
  // Xorshift stays at zero forever once its state is zero, hence the forced low bit; seeds 2 and 3
  // therefore give the same noise.
  Random random{sampling.Seed | 1u};
  double t = static_cast<double>(signal.Samples.size());        // where the next half cycle starts
  std::size_t next = signal.Samples.size();                     // the next sample to write
  const double drift = 2 * std::numbers::pi / (44100.0 * 7.0);  // one swing every seven seconds
  for (const std::uint8_t bit : bits) {
    const CycleShape shape = bit != 0 ? lengths.One : lengths.Zero;
    for (const auto& [half, sign] : {std::pair{shape.High, 1.0}, std::pair{shape.Low, -1.0}}) {
      // The floor keeps the divisor below positive when jitter exceeds a short half.
      const double length = std::max(1.0, half / sampling.Speed + sampling.Jitter * random.Next());
      const double end = t + length;
      for (; static_cast<double>(next) < end; ++next) {
        const double phase = (static_cast<double>(next) - t + 0.5) / length;
        const double amplitude =
            sampling.Amplitude * (1 + sampling.Drift * std::sin(drift * static_cast<double>(next)));
        const double value = 128 +
                             sign * amplitude * std::sin(std::numbers::pi * std::clamp(phase, 0.0, 1.0)) +
                             sampling.Noise * random.Next();
        signal.Samples.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)));
      }
      t = end;
    }
  }
}

Signal RenderSampledTape(const Tape& tape, const Sampling& sampling) {
  Signal signal;
  const std::vector<std::uint8_t> bits = TapeBits(tape);
  AppendSampledBits(signal, bits, tape.Lengths, sampling);
  return signal.Mid(4);
}

void Dropout(Signal& signal, std::size_t from, std::size_t n) {
  // Clamped before the subtraction below, which would otherwise wrap around; a start past the end
  // changes nothing.
  from = std::min(from, signal.Samples.size());
  n = std::min(n, signal.Samples.size() - from);
  Random random{0x9E3779B9u};
  for (std::size_t i = from; i < from + n; ++i) {
    signal.Samples[i] = static_cast<std::uint8_t>(128 + std::lround(3 * random.Next()));
  }
}

}  // namespace tapegen
