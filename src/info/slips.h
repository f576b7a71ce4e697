#pragma once

// Where noise or a dropout left the reader pairing each half cycle with the
// wrong neighbour: from one cycle on, the cycles count a zero's half run
// together with a one's, near the middle of the two bits' peaks, where
// before the gap hardly any did. The merge reads a take in step again from
// there, the findings name it (out-of-step) and the repair turns the
// polarity there.

#include <cstdint>
#include <vector>

namespace cassdec::info {

struct Analysis;
struct Facts;

struct Slip {
  std::int32_t Cycle = 0;   // the first cycle of the signal again after the gap
  std::int32_t Sample = 0;  // where it begins, as a file index
  std::int32_t GapEnd = 0;  // the last cycle of the gap: noise, or the one whose dead zone passes
  double Before = 0;        // the share of cycles near the middle before the gap
  double After = 0;         // and after it
};

// The share of cycles near the middle from which a stretch reads out of
// step: half of them do, where hardly any do in step.
inline constexpr double OutOfStepShare = 0.25;

// At most MaxSlips of them, in order.
inline constexpr std::size_t MaxSlips = 3;
std::vector<Slip> SlipsOf(const Facts& facts);

// The share of the cycles from `from` to `to` that count near the middle of
// the data's two peaks (noise left out: Facts::DataPeaks), as the slips
// are told; 0 for none.
double ShareNearMiddle(const Facts& facts, std::int32_t from, std::int32_t to);

// Where to turn the polarity of the recording (a file index) to pair the
// half cycles after a slip the other way: TurnInto samples into the first
// run of its first cycle, past the dead zone before it (and what little
// lies between its runs). A turn at a run's edge would pair them as
// before; one inside the run splits it in two, a short cycle of its own,
// and every half cycle after it pairs with the other neighbour.
inline constexpr std::int32_t TurnInto = 2;
std::int32_t TurnSample(const Analysis& a, const Slip& slip);

}  // namespace cassdec::info
