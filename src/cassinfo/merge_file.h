#pragma once
// cassinfo --merge: takes of one tape read from their files, merged in
// memory (repair::ReadTake, MergeRead), and the merged recording written
// beside the first as NAME.merged.wav, with its verdict.

#include <string>
#include <vector>

#include "repair/merge_recording.h"

namespace cassdec::info {

repair::MergeReport MergeFiles(const std::vector<std::string>& paths);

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

// The report's lines of a merge.
std::vector<std::string> MergeLines(const repair::MergeReport& report);

}  // namespace cassdec::info
