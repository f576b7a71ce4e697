#pragma once

// A repair: which signal of the recording is taken and what is done to it,
// in a fixed order, down to the mono, 44,100 Hz, unsigned 8-bit WAV that
// cassdec reads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "repair/audio_input.h"
#include "signal/recording_format.h"

namespace cassdec::repair {

inline constexpr double OutputRate = RecordingRate;

// The steps in the order they are applied; a step at its neutral figure is
// left out.
struct Chain {
  int Channel = MixOfChannels;  // the channel taken, or the mix of all
  double Offset = 0;            // subtracted from every sample (full scale 1)
  double Speed = 1;             // played this many times faster, then sampled at 44,100 Hz
  double Highpass = 0;          // Hz, 0 for none
  double Lowpass = 0;           // Hz, 0 for none
  double BandCentre = 0;        // Hz, 0 for no band-pass
  double BandWidth = 0;         // Hz
  double Gain = 1;              // multiplies every sample
  bool Invert = false;          // polarity
  std::int64_t TrimFrom = 0;    // output samples before this one are dropped
  std::int64_t TrimTo = -1;     // and those from this one on; -1 keeps them
};

// One step of a chain as the user reads it: "speed 0.833", "gain +12.4 dB".
std::vector<std::string> DescribeSteps(const Chain& chain, int channels);

// `value` written by the printf `format`, which takes one double.
std::string Figure(const char* format, double value);

// Applies the chain's steps up to the gain to `signal`, a recording's
// channel at `rate` (trim and quantisation excluded), in one piece.
// Empty when the resampler fails.
std::vector<float> Shape(std::span<const float> signal, double rate, const Chain& chain);

// Unsigned 8-bit samples of `signal` after the chain's gain, polarity and
// trim, behind a 44-byte header: a mono 44,100 Hz 8-bit WAV file.
std::vector<std::uint8_t> WavOf(std::span<const float> shaped, const Chain& chain);

// The header of such a file holding `samples` bytes of samples.
void WriteWavHeader(std::span<std::uint8_t> header, std::uint32_t samples);

// The whole recording through the chain, read once a piece at a time from
// the start: the WAV file, or an error when the file cannot be read or
// resampled or the result would not fit a WAV file.
struct Rendered {
  std::vector<std::uint8_t> Wav;
  std::string Error;
};
Rendered Render(AudioInput& audio, const Chain& chain);

}  // namespace cassdec::repair
