#pragma once

// Whether the repair found for a recording may be called a copy that
// converts: a filter, a speed or a gain can read a cycle as cleanly as any
// other and still read it wrong, so that converting is not enough. The
// copy's bytes must be backed by the recording itself.

#include "info/analysis.h"
#include "repair/audio_input.h"
#include "repair/judge.h"
#include "repair/search.h"

namespace cassdec::repair {

enum class Backing {
  Backed,      // the bytes are backed: the copy may be written
  LostSignal,  // a stretch inside the copy's data holds no cycle (HoldsLostStretch)
  Unbacked,    // where the bytes differ from the recording's reading, nothing backs them
};

// Whether the bytes of `repair`, which converts and which the search found
// for the recording `audio` that `original` analysed as it is, are backed:
// each bit that differs from the recording's own reading (its analysis, or
// its plain conversion where cassdec does not read its format) lies where
// the recording's cycles were doubtful (DiffersOnlyWhereDoubtful), or a
// reading of the recording by another method (without the chain's filter,
// speed or gain) converts to the same bytes. Readings through another
// lowpass back nothing: they slip a bit where the chosen one does. Never
// backed where the copy leaves out bytes the recording read cleanly
// (DropsCleanBytes), takes its last byte for the stub of a cycle past the
// recording's end where nothing says that byte was begun
// (ClosedPastTheEnd), or holds a stretch of lost signal, which no reading
// restores.
Backing BackingOf(AudioInput& audio, const Judge& judge, const info::Analysis& original,
                  const Repair& repair);

// The plain format conversion of the recording: its first channel, nothing
// done.
Chain PlainChain();

}  // namespace cassdec::repair
