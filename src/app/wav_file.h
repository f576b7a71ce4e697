#pragma once

#include <string>

#include "host/recording_file.h"

namespace cassdec {

// Checks that the input exists, opens it, checks its format and loads the
// whole file; ends the run with a message when it cannot. The result tells
// which file was read and holds the directory it was found in.
LoadedRecording LoadWavRecording(const std::string& path);

}  // namespace cassdec
