#pragma once

// Whether a recording holds any signal at all: where no repair is found,
// a silent recording is said to be silent rather than to fail.

#include <string>

#include "repair/audio_input.h"

namespace cassdec::repair {

// Below this peak (about -60 dBFS) a recording holds no tape signal.
inline constexpr double SilentBelow = 1.0 / 1024;

// How the recording is silent, in words ("every sample is 0", "its loudest
// sample lies at -72 dBFS"); empty where any channel rises to SilentBelow,
// or where the decoder cannot go back to the first frame. It reads the
// mix of the channels, and each channel where that is silent, since two
// channels in opposite phase mix to silence.
std::string SilenceOf(AudioInput& audio);

}  // namespace cassdec::repair
