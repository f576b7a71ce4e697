#pragma once

// cassinfo's repair of one analysed recording: the file read again,
// repaired in memory (RepairRecording), the result written beside the input
// as NAME.repaired.wav the safe way, and the verdict that cassinfo gives on
// the bytes written, analysed in memory before they were.

#include "info/analysis.h"
#include "info/inspect.h"
#include "repair/repair_recording.h"

namespace cassdec::repair {

// Repairs the recording `input` analysed, writing nothing unless the
// repaired recording converts.
RepairResult RepairFile(const info::Inspection& input);

}  // namespace cassdec::repair
