#pragma once

// cassinfo's repair of one analysed recording: the file read again,
// repaired in memory (RepairRecording), the result written beside the input
// as NAME.repaired.wav the safe way, and the verdict that cassinfo gives on
// the bytes written, analysed in memory before they were.

#include "info/analysis.h"
#include "info/inspect.h"
#include "repair/chain.h"
#include "repair/repair_recording.h"

namespace cassdec::repair {

// The whole file `input` analysed, read from the directory it was analysed
// in, if it is still the file that was analysed: the same file, and of the
// size it had. (A file written over in place stays the same file; where its
// size changed, what the analysis said is not of the bytes there now.)
bool ReadInspected(const info::Inspection& input, std::vector<std::uint8_t>& bytes, std::string& error);

// The recording `input` analysed, read again as ReadInspected reads it and
// converted to cassdec's format with nothing else done (its first channel
// resampled): for a recording cassdec does not read as it is.
Rendered PlainConversion(const info::Inspection& input);

// Repairs the recording `input` analysed, writing nothing unless the
// repaired recording converts.
RepairResult RepairFile(const info::Inspection& input);

}  // namespace cassdec::repair
