#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tapegen/signal.h"
#include "tapegen/tape.h"

namespace tapegen {

// How a sampled tape departs from ideal square cycles: each half cycle is a
// half sine of its own length, the level drifts slowly, the lengths jitter
// and a little noise is added, so that samples near each zero crossing fall
// into the dead zone as they do on a real recording.
struct Sampling {
  double Amplitude = 90;  // peak distance from the centre, 128
  double Drift = 0.3;     // the amplitude varies by up to this share, slowly
  double Jitter = 1.0;    // each half cycle is up to this many samples longer or shorter
  double Noise = 1.5;     // each sample moves by up to this much
  double Speed = 1.0;     // above 1 the deck runs fast and every cycle is shorter
  std::uint32_t Seed = 1;
};

// Appends the bits as sampled cycles of the lengths given.
void AppendSampledBits(Signal& signal, std::span<const std::uint8_t> bits, const CycleLengths& lengths,
                       const Sampling& sampling);

// The tape's bits as sampled cycles, ended by dead-zone samples.
Signal RenderSampledTape(const Tape& tape, const Sampling& sampling);

// Replaces `n` samples from `from` by faint noise (125 to 131) around the
// centre, as where the tape lost its signal: short cycles and dead-zone
// samples, never a long cycle.
void Dropout(Signal& signal, std::size_t from, std::size_t n);

}  // namespace tapegen
