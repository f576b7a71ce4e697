/*
 * Settles the ratio once, then copies samples straight through or hands them to the built-in
 * resampler.
 */
#include "repair/resample.h"

#include <cmath>

// The part of resampling that both resamplers share.

namespace cassdec::repair {

Resampler MakeResampler(double from, double to, double speed) {
  Resampler r;
  r.Ratio = to / (from * speed);
  // 48000 * (44100.0 / 48000) may miss 44100 by rounding; snapping makes the exact test in
  // Resample hold.
  if (std::abs(r.Ratio - 1) < 1e-12) {
    r.Ratio = 1;
    return r;
  }
  r.State = StartResampling(from * speed, to, r.Ratio, r.Error);
  return r;
}

bool Resample(Resampler& r, std::span<const float> piece, bool last, std::vector<float>& out) {
  if (r.Ratio == 1) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  }
  return r.State && ResamplePiece(*r.State, r.Ratio, piece, last, out);
}

}  // namespace cassdec::repair
