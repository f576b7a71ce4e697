/*
 * Resamples one channel of floats through libsoxr. The state owns the soxr handle from
 * StartResampling until its deleter runs, and the handle carries the filter's history from piece
 * to piece, so pieces must come in order.
 */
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

std::unique_ptr<ResamplerState, DeleteResampler> StartResampling(double from, double to, double,
                                                                 std::string& error) {
  std::unique_ptr<ResamplerState, DeleteResampler> state;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t refused = nullptr;
  soxr_t soxr = soxr_create(from, to, 1, &refused, &io, &quality, nullptr);
  if (soxr == nullptr || refused != nullptr) {
    error = refused != nullptr ? refused : "cannot resample";
    if (soxr != nullptr) soxr_delete(soxr);
    return state;
  }
  // The default deleter would leak the soxr handle, so ownership moves to the one that frees both.
  state.reset(std::make_unique<ResamplerState>(ResamplerState{soxr}).release());
  return state;
}

bool ResamplePiece(ResamplerState& state, double ratio, std::span<const float> piece, bool last,
                   std::vector<float>& out) {
  // Room for the piece's share of the output and for what the filter held.
  const auto room = static_cast<std::size_t>(std::ceil(static_cast<double>(piece.size()) * ratio)) + 4096;
  std::size_t used = 0;
  do {
    const std::size_t have = out.size();
    // Grown for the most one call may write, then cut to what it wrote: 1,000 samples at ratio 0.5
    // get 500 + 4,096.
    out.resize(have + room);
    std::size_t consumed = 0, produced = 0;
    const soxr_error_t error =
        soxr_process(state.Soxr, piece.empty() ? nullptr : piece.data() + used, piece.size() - used,
                     &consumed, out.data() + have, room, &produced);
    out.resize(have + produced);
    if (error != nullptr) return false;
    used += consumed;
    // A piece is done once consumed; a flush, having nothing to consume, goes on until a call
    // produces nothing.
    if (used == piece.size() && (!last || !piece.empty() || produced == 0)) break;
  } while (true);
  // The flush needs an empty piece, so this recurses just once.
  if (last && !piece.empty()) return ResamplePiece(state, ratio, {}, true, out);
  return true;
}

}  // namespace cassdec::repair
