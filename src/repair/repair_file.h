#pragma once

// cassinfo's repair of one analysed recording: the file read again,
// repaired in memory (RepairRecording), the result written beside the input
// as NAME.repaired.wav the safe way, and the verdict that cassinfo gives on
// what was written.

#include <string>
#include <vector>

#include "info/analysis.h"
#include "info/inspect.h"

namespace cassdec::repair {

struct RepairReport {
  bool Written = false;
  std::string File;                // the path of NAME.repaired.wav
  std::vector<std::string> Steps;  // what was done, each with its figures
  std::vector<std::string> Sox;    // the equivalent sox command, unless a name cannot show as text
  info::Analysis Repaired;         // cassinfo's analysis of the file written, when it was
  std::string Error;               // why nothing was written
};

// Repairs the recording `input` analysed, writing nothing unless the
// repaired recording converts.
RepairReport RepairFile(const info::Inspection& input);

}  // namespace cassdec::repair
