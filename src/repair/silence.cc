#include "repair/silence.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "repair/step.h"

namespace cassdec::repair {
namespace {

// The loudest sample of `channel` (or the mix), from the first frame on;
// -1 where the decoder cannot go back to it.
double LoudestOf(AudioInput& audio, int channel) {
  if (!RewindAudio(audio)) return -1;
  std::vector<float> frames(std::size_t{1} << 16);
  double loudest = 0;
  for (std::size_t got; (got = ReadFrames(audio, channel, frames)) > 0;) {
    for (std::size_t i = 0; i < got; ++i)
      loudest = std::max(loudest, std::abs(static_cast<double>(frames[i])));
  }
  return loudest;
}

}  // namespace

std::string SilenceOf(AudioInput& audio) {
  double loudest = LoudestOf(audio, MixOfChannels);
  if (loudest < 0 || loudest >= SilentBelow) return {};
  for (int channel = 0; FormatOf(audio).Channels > 1 && channel < FormatOf(audio).Channels; ++channel) {
    const double own = LoudestOf(audio, channel);
    if (own < 0 || own >= SilentBelow) return {};
    loudest = std::max(loudest, own);
  }
  if (loudest == 0) return "every sample is 0";
  return Printed("its loudest sample lies at %.0f dBFS", 20 * std::log10(loudest));
}

}  // namespace cassdec::repair
