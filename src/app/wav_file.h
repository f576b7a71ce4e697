#pragma once

#include <string>

#include "host/host.h"
#include "signal/sample_buffer.h"

namespace cassdec {

// Checks that the input exists, opens it, checks its format and loads the
// whole file; ends the run with a message when it cannot. `identity` tells
// which file was read.
SampleBuffer LoadWavSamples(const std::string& path, FileIdentity& identity);

}  // namespace cassdec
