#include <algorithm>

#include "repair/audio_input.h"

// On top of either reader: the whole signal of a channel from the start.

namespace cassdec::repair {

std::vector<float> ReadSignal(AudioInput& audio, int channel, std::int64_t frames) {
  std::vector<float> signal;
  if (!RewindAudio(audio)) return signal;
  constexpr std::size_t Step = 1 << 16;
  // Room for what the file announces up front, so that growing does not
  // hold two copies of a long part at once.
  signal.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(FormatOf(audio).Frames, 0, frames)));
  while (static_cast<std::int64_t>(signal.size()) < frames) {
    const std::size_t have = signal.size();
    signal.resize(have + std::min<std::size_t>(Step, static_cast<std::size_t>(frames) - have));
    const std::size_t got = ReadFrames(audio, channel, std::span(signal).subspan(have));
    signal.resize(have + got);
    if (got == 0) break;
  }
  return signal;
}

}  // namespace cassdec::repair
