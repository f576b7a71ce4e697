#pragma once

// Changing a signal's rate, and with it its speed, through libsoxr. A long
// signal passes a piece at a time; the result is the same as in one piece.

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cassdec::repair {

struct ResamplerState;
struct DeleteResampler {
  void operator()(ResamplerState* state) const;
};

// Plays a signal of `from` samples per second `speed` times faster and
// samples it again at `to`: its length changes by to / (from * speed). At a
// ratio of 1 the samples pass unchanged.
struct Resampler {
  double Ratio = 1;
  std::unique_ptr<ResamplerState, DeleteResampler> State;
  std::string Error;  // why libsoxr refused, when State is null and the ratio is not 1
};

Resampler MakeResampler(double from, double to, double speed);

// Resamples one piece, appending the result to `out`; with an empty piece
// and `last`, appends what the resampler still holds. False when libsoxr
// fails.
bool Resample(Resampler& resampler, std::span<const float> piece, bool last, std::vector<float>& out);

}  // namespace cassdec::repair
