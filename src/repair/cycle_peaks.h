#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace cassdec::repair {

// The most frequent lengths of short and long cycles in a signal at 44,100
// Hz, measured between rising zero crossings (interpolated between samples),
// and how many cycles lie near each; 0 where none was found.
struct CyclePeaks {
  double Short = 0;
  double Long = 0;
  std::int64_t ShortCycles = 0;
  std::int64_t LongCycles = 0;
};

CyclePeaks MeasureCyclePeaks(std::span<const float> signal);

// The same of a signal too long to hold whole: `pass` hands it over a piece
// at a time, in order, to its argument each time it is called (twice), and
// returns false where it could not (then none is found, as in no signal).
using TakePiece = std::function<void(std::span<const float>)>;
CyclePeaks MeasureCyclePeaks(const std::function<bool(const TakePiece&)>& pass);

// The speed that brings the peaks to the tape's own lengths (below 1 when
// the cycles are too short and the recording must be slowed), weighted by
// their counts; 1 when there are not both kinds.
double SpeedCorrection(const CyclePeaks& peaks);

}  // namespace cassdec::repair
