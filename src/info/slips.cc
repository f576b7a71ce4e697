#include "info/slips.h"

#include <algorithm>
#include <cstdlib>

#include "info/analysis.h"
#include "info/finding_queries.h"

namespace cassdec::info {
namespace {

// A gap is SlipNoise noise cycles in a row, or a cycle whose dead zone
// passes SlipDeadSamples. After it, a quarter of the SlipWindow cycles or
// more count near the middle (half of them do in data read out of step),
// where before it fewer than a tenth did.
constexpr std::int32_t SlipNoise = 2;
constexpr std::int64_t SlipDeadSamples = 40;
constexpr std::int32_t SlipWindow = 256;  // cycles looked at on either side
constexpr double SlipBefore = 0.1;

}  // namespace

double ShareNearMiddle(const Facts& facts, std::int32_t from, std::int32_t to) {
  const std::vector<std::int32_t>& counts = facts.A.Trace.Cycles.Count;
  const Peaks& peaks = facts.DataPeaks;
  if (peaks.Short < 0 || peaks.Long < 0) return 0;
  const std::int32_t middle = (peaks.Short + peaks.Long) / 2;
  const std::int32_t band = std::max(2, (peaks.Long - peaks.Short) / 6);
  const auto n = static_cast<std::int32_t>(counts.size());
  std::int32_t in = 0;
  std::int32_t all = 0;
  for (std::int32_t i = std::max(from, 0); i < std::min(to, n); ++i, ++all) {
    in += std::abs(counts[static_cast<std::size_t>(i)] - middle) <= band ? 1 : 0;
  }
  return all > 0 ? static_cast<double>(in) / all : 0.0;
}

std::vector<Slip> SlipsOf(const Facts& facts) {
  const Analysis& a = facts.A;
  std::vector<Slip> slips;
  const std::vector<std::int32_t>& counts = a.Trace.Cycles.Count;
  const std::vector<std::int32_t>& starts = a.Trace.Cycles.Start;
  const auto n = static_cast<std::int32_t>(counts.size());
  if (facts.DataPeaks.Short < 0 || facts.DataPeaks.Long < 0) return slips;
  // Noise by the data's own peaks: faint noise counts a few samples more
  // than NoiseCount at times, and is no signal again.
  const auto noisy = [&](std::int32_t i) {
    return facts.JudgementOf(counts[static_cast<std::size_t>(i)]) == Judgement::TooShort;
  };
  for (std::int32_t i = 0, noise = 0; i + 1 < n && slips.size() < MaxSlips; ++i) {
    const std::int64_t dead = DeadSamplesOf(a, i);
    noise = noisy(i) ? noise + 1 : 0;
    if (noise < SlipNoise && dead < SlipDeadSamples) continue;
    // The first cycle of the signal again: the one whose dead zone comes
    // before its first run, or the first after the noise.
    std::int32_t after = dead >= SlipDeadSamples ? i : i + 1;
    while (after < n && noisy(after)) ++after;
    if (after >= n) break;
    const double later = ShareNearMiddle(facts, after, after + SlipWindow);
    const double earlier = ShareNearMiddle(facts, i - SlipWindow, i);
    if (later >= OutOfStepShare && earlier < SlipBefore) {
      slips.push_back({.Cycle = after,
                       .Sample = starts[static_cast<std::size_t>(after)],
                       .GapEnd = std::max(i, after - 1),
                       .Before = earlier,
                       .After = later});
    }
    i = after;
    noise = 0;
  }
  return slips;
}

std::int32_t TurnSample(const Analysis& a, const Slip& slip) {
  const std::int64_t dead = std::max<std::int64_t>(0, DeadSamplesOf(a, slip.Cycle));
  return static_cast<std::int32_t>(slip.Sample + 1 + dead + TurnInto);
}

}  // namespace cassdec::info
