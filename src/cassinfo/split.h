#pragma once
// cassinfo --split: each program of a recording written beside it as a
// recording of its own, through the safe replacement, and with --repair
// each slice that does not convert repaired.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "info/findings.h"
#include "info/inspect.h"

namespace cassdec::info {

// What became of one program's slice.
struct SliceOutcome {
  std::int32_t Program = 0;
  std::string File;  // NAME.01.PROGNAME.wav beside the recording
  bool Written = false;
  std::string Error;  // why it was not written
  Verdict Judged = Verdict::Fails;
  std::string VerdictLine;
  // With --repair, for a slice that does not convert: the repaired copy.
  bool Repaired = false;  // a repair was tried
  std::string RepairFile;
  bool RepairWritten = false;
  std::string RepairError;
  std::vector<std::string> RepairSteps;
  Verdict RepairJudged = Verdict::Fails;
  std::string RepairVerdictLine;
};

struct Split {
  std::vector<SliceOutcome> Slices;
  // Where the recording had to be converted first: what was done.
  std::string Converted;
  std::string Error;  // why nothing could be split
  // The worst verdict of the slices, each counted by its repaired copy
  // where it has one; Fails for none.
  Verdict Worst() const;
};

// Inspects `path` as Inspect does, and writes each program's slice beside
// it. `inspection` receives the analysis of the file.
Split SplitFile(const std::string& path, const Window& view, bool repair, Inspection& inspection);

// The report's lines and the JSON object's "split" value of a split.
std::vector<std::string> SplitLines(const Split& split);
nlohmann::json SplitObject(const Split& split);

}  // namespace cassdec::info
