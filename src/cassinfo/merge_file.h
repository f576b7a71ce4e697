#pragma once
// cassinfo --merge: takes of one tape read (each repaired where it needs it
// and can be), merged (MergeTakes), and the merged recording written beside
// the first as NAME.merged.wav, with its verdict.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "info/analysis.h"
#include "info/merge.h"

namespace cassdec::info {

struct MergeReport {
  std::vector<std::string> Takes;  // the names given
  std::vector<std::string> Read;   // how each was read: as it is, converted, repaired
  Merge Merged;
  std::string File;  // NAME.merged.wav beside the first take
  bool Written = false;
  std::string Error;  // why nothing was written
  Analysis Result;    // of the bytes written
};

MergeReport MergeFiles(const std::vector<std::string>& paths);

// What --merge prints: the report's lines or the JSON object's, an error
// for standard error, and the exit status by the merged recording's
// verdict (1 where nothing was written). Running out of memory, or any
// other failure, ends the merge with an error.
struct MergeOutput {
  std::vector<std::string> Lines;
  std::string Error;
  int Status = 1;
};
MergeOutput MergeOutputOf(const std::vector<std::string>& paths, bool json);

// The report's lines and the JSON object of a merge.
std::vector<std::string> MergeLines(const MergeReport& report);
nlohmann::json MergeObject(const MergeReport& report);

}  // namespace cassdec::info
