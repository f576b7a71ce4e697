#pragma once

// A repair: which signal of the recording is taken and what is done to it,
// step by step (step.h), down to the mono, 44,100 Hz, unsigned 8-bit WAV
// that cassdec reads.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "repair/audio_input.h"
#include "repair/step.h"

namespace cassdec::repair {

// Each step of a chain as the user reads it: "speed 0.833", "gain +12.4 dB".
std::vector<std::string> DescribeSteps(const Chain& chain, int channels);

// Where a chain has a lowpass or a band-pass, a whole recording's
// rendering (Render) runs them on over this many samples of silence after
// its end (sox's pad after the highpass, before them), so that the delay
// they add loses no crossing of the tape's last cycle. Shape and
// ShapePieces, which shape the part the search tries, end where the part
// does.
inline constexpr std::size_t FilterRunOut = 16;

// Applies the chain's steps up to the gain to `signal`, a recording's
// channel at `rate` (trim and quantisation excluded), in one piece.
// Empty when the resampler fails.
std::vector<float> Shape(std::span<const float> signal, double rate, const Chain& chain);

// The same a piece at a time, so that the shaped signal is never held
// whole: each shaped piece, in order, is handed to `take`, which may change
// it. False when the resampler fails (Shape's empty result).
bool ShapePieces(std::span<const float> signal, double rate, const Chain& chain,
                 const std::function<void(std::span<float>)>& take);

// Unsigned 8-bit samples of `signal` after the chain's gain, polarity and
// trim, and its tail, behind a 44-byte header: a mono 44,100 Hz 8-bit WAV file.
std::vector<std::uint8_t> WavOf(std::span<const float> shaped, const Chain& chain);

// The same made a piece of the shaped signal at a time: StartWav, then
// AddShaped with each piece in order (changed in place), then FinishWav.
struct WavInPieces {
  Stages Steps;
  std::vector<std::uint8_t> Wav;
  std::int64_t Position = 0;  // of the next piece in the shaped signal
  double Peak = 0;            // the largest distance from 0 of a sample kept
};
WavInPieces StartWav(const Chain& chain, std::size_t samples);  // room for about `samples`
void AddShaped(WavInPieces& wav, std::span<float> shaped);
std::vector<std::uint8_t> FinishWav(WavInPieces&& wav);

// The whole recording through the chain, read once a piece at a time from
// the start: the WAV file, or an error when the file cannot be read or
// resampled or the result would not fit a WAV file.
struct Rendered {
  std::vector<std::uint8_t> Wav;
  std::string Error;
};
Rendered Render(AudioInput& audio, const Chain& chain);

}  // namespace cassdec::repair
