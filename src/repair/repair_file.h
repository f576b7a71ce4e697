#pragma once

// cassinfo's repair of one analysed recording: the search judged by the
// verdict, the result written beside the input as NAME.repaired.wav the
// safe way, and the verdict that cassinfo gives on what was written.

#include <span>
#include <string>
#include <vector>

#include "info/analysis.h"
#include "repair/judge.h"

namespace cassdec::repair {

struct RepairReport {
  bool Written = false;
  std::string File;                // the path of NAME.repaired.wav
  std::vector<std::string> Steps;  // what was done, each with its figures
  std::vector<std::string> Sox;    // the equivalent sox command, unless a name cannot show as text
  info::Analysis Repaired;         // cassinfo's analysis of the file written, when it was
  std::string Error;               // why nothing was written
};

// The judge that cassinfo's verdict gives a whole recording, held to
// suspect where more than one cycle per block read is doubtful; a part is
// judged by the decoder's result alone, as a cut recording must be.
Rank JudgeByVerdict(std::span<const std::uint8_t> wav, Extent extent);

// Repairs the recording `input` analysed, writing nothing unless the
// repaired recording converts.
RepairReport RepairFile(const info::Analysis& input);

}  // namespace cassdec::repair
