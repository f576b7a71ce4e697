#pragma once
// Takes of one tape merged in memory, as cassinfo --merge and the web page
// both do it: each take, given as the bytes of its file and its analysis as
// it is, brought to cassdec's format and repaired where it needs it, then
// merged (info::MergeTakes), and the merged recording analysed. It opens
// and writes no file.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "info/analysis.h"
#include "info/merge.h"

namespace cassdec::repair {

struct MergeReport {
  std::vector<std::string> Takes;  // the names given
  std::vector<std::string> Read;   // how each was read: as it is, converted, repaired
  info::Merge Merged;
  std::string File;       // NAME.merged.wav beside the first take
  bool Written = false;   // the merged recording was made (and, by MergeFiles, written as File)
  std::string Error;      // why nothing was made
  info::Analysis Result;  // of the merged recording, analysed as File
};

// The takes read so far, for MergeRead.
struct TakesRead {
  MergeReport Report;
  std::vector<info::Take> Takes;
  // Takes whose damage is not local, repaired only where the merge of the
  // takes as read leaves places that no take reads cleanly.
  std::vector<bool> Repairable;
};

// Starts a merge whose first take is named `first`: its result is named
// NAME.merged.wav beside it.
TakesRead StartMerge(const std::string& first);

// Reads the next take, named `name`, from the bytes of its file, which
// `asItIs` analysed: the recording itself where cassdec reads it, else its
// plain conversion to cassdec's format; repaired at once where it fails
// and a repair converts. False, with the report's error, where it cannot be read
// or holds several programs (whose takes are merged program by program).
// The analysis is taken over where it is the take's own.
bool ReadTake(TakesRead& read, std::span<const std::uint8_t> bytes, info::Analysis asItIs);

// Merges the takes read, unless one could not be read: the report, with
// the merged recording's analysis where it was made. Where some place is
// read cleanly by no take, the takes whose damage is not local are
// repaired (where a repair converts) and merged again.
MergeReport MergeRead(TakesRead read);

// Whether the recording holds several programs with headers: the takes of
// such a side are merged one program at a time.
bool SeveralPrograms(const info::Analysis& a);

// A place's name in the report: "header", "block 3", "bytes 512 on".
std::string PlaceName(const info::Merge& merge, std::int32_t number);

}  // namespace cassdec::repair
