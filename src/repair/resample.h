#pragma once

// Changing a signal's rate, and with it its speed. A long signal passes a
// piece at a time; the result is the same as in one piece. Two resamplers
// implement this, one chosen when the build is configured (CASSINFO_AUDIO):
// libsoxr's (resample_soxr.cc), and for builds without it, such as the web
// page's, a Kaiser-windowed sinc of our own (resample_sinc.cc). Both cut
// off below the lower of the two rates' Nyquist frequencies.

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
  std::string Error;  // why the resampler refused, when State is null and the ratio is not 1
};

Resampler MakeResampler(double from, double to, double speed);

// Resamples one piece, appending the result to `out`; with an empty piece
// and `last`, appends what the resampler still holds. False when it fails.
bool Resample(Resampler& resampler, std::span<const float> piece, bool last, std::vector<float>& out);

// What each resampler provides for the two above, which handle a ratio of 1
// themselves: the state for another ratio (null, with `error` set, when it
// refuses), and a piece through it.
std::unique_ptr<ResamplerState, DeleteResampler> StartResampling(double from, double to, double ratio,
                                                                 std::string& error);
bool ResamplePiece(ResamplerState& state, double ratio, std::span<const float> piece, bool last,
                   std::vector<float>& out);

}  // namespace cassdec::repair
