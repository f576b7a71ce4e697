#pragma once

// Whether a repaired copy's bytes are backed by the recording as it is: a
// filter, a speed or a gain can read a cycle as cleanly as any other and
// still read it wrong, so that a copy that converts is vouched for only
// where what it changed lies where the recording itself was in doubt.

#include <cstdint>
#include <span>

#include "repair/judge.h"
#include "signal/recording_format.h"

namespace cassdec::repair {

// Cycles shorter than this are no bit at the tape's speed: a half cycle,
// or one of a recording read at the wrong speed or level, whatever its
// decoding's peaks.
inline constexpr std::int32_t TooShortCount = 2 * ShortCycleCount / 3;

// Cycles longer than this inside the data are no bit: even a long cycle
// spread by a fifth counts less. Where a decoding's long cycles peak
// higher (a slow deck), half as much again as its peak.
inline constexpr std::int32_t TooLongCount = 3 * LongCycleCount / 2;

// The most frequent counts at or below the threshold and above it; -1
// where a decoding has none.
struct CountPeaks {
  std::int32_t Short = -1, Long = -1;
};
CountPeaks PeaksOf(const CycleTrace& cycles);

// Whether a cycle of `count` samples says little of its bit in a decoding
// whose cycles peak at `peaks`: too short for either bit (noise, or
// shorter than TooShortCount), within two of the
// threshold, in the middle third between the peaks (the tape's own length
// where the decoding has no peak of that kind), or too long for any bit (a
// stretch of dead zone or of lost signal runs into it).
bool DoubtfulCycle(std::int32_t count, const CountPeaks& peaks);

// Where a copy's samples lie in the recording as it is: sample `s` of the
// copy (after its WAV header) is sample (s + From) * Scale of the
// recording's reading.
struct CopyPlace {
  double From = 0;
  double Scale = 1;
};

// Whether every bit of the copy's image that the recording's own reading
// (`original`) did not read the same, from a clean cycle at the same
// place (its cycles moved and scaled to where they lie in the copy, and so
// judged at the copy's speed), one for each and in the same order, lies
// where the recording's cycles were doubtful: a cycle of the
// recording over the samples of that bit, or the one on either side, is
// (DoubtfulCycle, or a stretch with no cycle). Bits, not bytes: where the
// recording framed its bytes elsewhere (a start byte read from noise) but
// read the same cycles, they agree.
bool DiffersOnlyWhereDoubtful(const DecodedView& original, const DecodedView& copy, const CopyPlace& place);

// Whether the copy leaves out bits that the recording read cleanly into
// its image past the copy's last byte: a byte lost at a stream's end, or
// bytes cut off by a trim that a perfect recording reads too (a machine's
// tone after the stream). Another reading that agrees with the copy does
// not make up for them. Only where both read the header at the same place:
// a recording that framed another header read another tape.
bool DropsCleanBytes(const DecodedView& original, const DecodedView& copy, const CopyPlace& place);

// Whether the copy's data holds a byte past the recording's last byte over
// cycles that the recording read cleanly, each of them and two on either
// side, but made no byte of: where a speed turns the cycles of a machine's
// tone after a stream into one more byte, the copy's is not the tape's.
// Only where both read the header at the same place.
bool AddsCleanBytes(const DecodedView& original, const DecodedView& copy, const CopyPlace& place);

// Whether the copy's last byte lies past the recording's last data bit and
// is taken only for a bit past the recording's last cycle that is the stub
// of a cycle, too short for any bit (the reader takes a byte where two more
// bits follow it): the edge of a resampler after the end made it, not the
// tape. Only where both read the header at the same place.
bool ClosedPastTheEnd(const DecodedView& original, const DecodedView& copy, const CopyPlace& place);

// Whether a cycle too long for any bit lies inside the data of a decoding,
// measured from its start to the next cycle's (the dead-zone samples
// between them included): a stretch of lost signal that no reading of the
// recording restores.
bool HoldsLostStretch(const DecodedView& decoded);

}  // namespace cassdec::repair
