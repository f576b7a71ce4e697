#include "repair/resample.h"

#include <soxr.h>

#include <cmath>

namespace cassdec::repair {

struct ResamplerState {
  soxr_t Soxr = nullptr;
};

void DeleteResampler::operator()(ResamplerState* state) const {
  if (state->Soxr != nullptr) soxr_delete(state->Soxr);
  std::default_delete<ResamplerState>()(state);
}

Resampler MakeResampler(double from, double to, double speed) {
  Resampler r;
  r.Ratio = to / (from * speed);
  if (std::abs(r.Ratio - 1) < 1e-12) {
    r.Ratio = 1;
    return r;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(from * speed, to, 1, &error, &io, &quality, nullptr);
  if (soxr == nullptr || error != nullptr) {
    r.Error = error != nullptr ? error : "cannot resample";
    if (soxr != nullptr) soxr_delete(soxr);
    return r;
  }
  r.State.reset(std::make_unique<ResamplerState>(ResamplerState{soxr}).release());
  return r;
}

bool Resample(Resampler& r, std::span<const float> piece, bool last, std::vector<float>& out) {
  if (r.Ratio == 1) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  }
  if (!r.State) return false;
  // Room for the piece's share of the output and for what the filter held.
  const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(piece.size()) * r.Ratio)) + 4096;
  std::size_t used = 0;
  do {
    const std::size_t have = out.size();
    out.resize(have + room);
    std::size_t consumed = 0, produced = 0;
    const soxr_error_t error =
        soxr_process(r.State->Soxr, piece.empty() ? nullptr : piece.data() + used, piece.size() - used,
                     &consumed, out.data() + have, room, &produced);
    out.resize(have + produced);
    if (error != nullptr) return false;
    used += consumed;
    if (used == piece.size() && (!last || !piece.empty() || produced == 0)) break;
  } while (true);
  if (last && !piece.empty()) return Resample(r, {}, true, out);
  return true;
}

}  // namespace cassdec::repair
