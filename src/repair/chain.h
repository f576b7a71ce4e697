#pragma once

// A repair: which signal of the recording is taken and what is done to it,
// step by step (step.h), down to the mono, 44,100 Hz, unsigned 8-bit WAV
// that cassdec reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "repair/audio_input.h"
#include "repair/step.h"

namespace cassdec::repair {

// Each step of a chain as the user reads it: "speed 0.833", "gain +12.4 dB".
std::vector<std::string> DescribeSteps(const Chain& chain, int channels);

// Applies the chain's steps up to the gain to `signal`, a recording's
// channel at `rate` (trim and quantisation excluded), in one piece.
// Empty when the resampler fails.
std::vector<float> Shape(std::span<const float> signal, double rate, const Chain& chain);

// Unsigned 8-bit samples of `signal` after the chain's gain, polarity and
// trim, and its tail, behind a 44-byte header: a mono 44,100 Hz 8-bit WAV file.
std::vector<std::uint8_t> WavOf(std::span<const float> shaped, const Chain& chain);

// The whole recording through the chain, read once a piece at a time from
// the start: the WAV file, or an error when the file cannot be read or
// resampled or the result would not fit a WAV file.
struct Rendered {
  std::vector<std::uint8_t> Wav;
  std::string Error;
};
Rendered Render(AudioInput& audio, const Chain& chain);

}  // namespace cassdec::repair
