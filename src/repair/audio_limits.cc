/*
 * Checks a recording's announced rate, channel count and length, and returns the first objection
 * as text or an empty string when there is none. The rate and channel checks come first because
 * the length checks divide by both.
 */
#include <string>

#include "repair/audio_input.h"

// The bounds that both readers hold a recording to, in the same words.

namespace cassdec::repair {

std::string OutOfBounds(int rate, int channels, std::int64_t frames) {
  if (rate < LeastRate || rate > MostRate) {
    return "it announces " + std::to_string(rate) + " Hz: the repair reads rates from " +
           std::to_string(LeastRate) + " to " + std::to_string(MostRate) + " Hz";
  }
  if (channels < 1 || channels > MostChannels) {
    return "it announces " + std::to_string(channels) + " channels: the repair reads 1 to " +
           std::to_string(MostChannels);
  }
  // A negative frame count passes with neither length limit applied.
  if (frames < 0) return {};
  if (frames > MostSeconds * rate) {
    // Rounds up to whole seconds: 44,101 frames at 44,100 Hz are reported as 2 s.
    return "it lasts " + std::to_string((frames + rate - 1) / rate) +
           " s: the repair reads recordings of up to " + std::to_string(MostSeconds / 3600) + " hours";
  }
  // Dividing the limit avoids the product of frames and channels, which could overflow.
  if (frames > MostDecodedSamples / channels) {
    return "it holds " + std::to_string(frames) + " frames of " + std::to_string(channels) +
           " channels: the repair decodes at most " + std::to_string(MostDecodedSamples) +
           " samples (two hours of one channel at 48 kHz)";
  }
  return {};
}

}  // namespace cassdec::repair
