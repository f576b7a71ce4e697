/*
 * Turns the findings of an analysis into chains of one repair step each, and refits trims to the
 * length a recording has after a change of speed.
 */
#include "repair/advice.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "info/findings.h"
#include "repair/sox_command.h"

namespace cassdec::repair {
namespace {

// Nothing, not a default, for a missing figure, so the callers add no chain for that finding.
std::optional<double> FigureOf(const info::Finding& f, std::string_view name) {
  for (const info::Figure& figure : f.Figures) {
    if (figure.Name == name) return figure.Value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Chain> AdvisedChains(const info::Analysis& original) {
  std::vector<Chain> chains;
  for (const info::Finding& f : original.Findings) {
    if (f.Code == "trailing") {
      if (const auto keep = FigureOf(f, "trim_samples"); keep && *keep > 0) {
        chains.push_back({{StepKind::TrimTo, *keep}});
      }
    } else if (f.Code == "speed") {
      // A factor of 1 would change nothing.
      if (const auto factor = FigureOf(f, "factor"); factor && *factor > 0 && *factor != 1) {
        chains.push_back({{StepKind::Speed, SoxFigure(*factor)}});
      }
    } else if (f.Code == "level") {
      // Too quiet, not clipped: the dead zone's share is its figure.
      if (FigureOf(f, "dead_zone_share")) chains.push_back({{StepKind::Gain, 0}});
    } else if (f.Code == "offset") {
      chains.push_back({{StepKind::Highpass, 10}});
    }
  }
  return chains;
}

Chain TrimsAtSpeed(const Chain& trims, const Chain& chain) {
  const Step* speed = Find(chain, StepKind::Speed);
  const double by = speed != nullptr ? speed->Figure : 1;
  Chain steps;
  for (Step step : trims) {
    // Playing faster leaves fewer samples: a trim at 44,100 becomes 22,050 at speed 2. Each step
    // is divided, so trims should hold only figures that count samples.
    step.Figure = std::round(step.Figure / by);
    steps.push_back(step);
  }
  return steps;
}

}  // namespace cassdec::repair
