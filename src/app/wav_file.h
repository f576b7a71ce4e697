#pragma once

#include <string>

#include "signal/sample_buffer.h"

namespace cassdec {

// Opens the input, checks its format and loads the whole file; ends the run
// with a message when it cannot.
SampleBuffer LoadWavSamples(const std::string& path);

}  // namespace cassdec
