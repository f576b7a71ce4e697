#include "repair/sox_command.h"

#include <algorithm>
#include <cmath>

#include "front/commands.h"
#include "front/text.h"
#include "signal/recording_format.h"

namespace cassdec::repair {

double SoxFigure(double figure) { return std::round(figure * 1e6) / 1e6; }

std::vector<std::string> SoxCommand(const Chain& chain, int channels, std::string_view in,
                                    std::string_view out) {
  if (!ShowsAsText(in) || !ShowsAsText(out)) return {};
  if (!std::all_of(chain.begin(), chain.end(), HasSoxEffect)) return {};
  const std::string rate = std::to_string(RecordingRate);
  std::vector<std::string> words =
      SoxWords(in,
               {"-b", std::to_string(RecordingSampleBits), "-e", "unsigned-integer", "-c",
                std::to_string(RecordingChannels), "-r", rate},
               out);
  // sox resamples to 44,100 Hz once the speed is set, before the filters,
  // and pads the end with the silence the lowpass or band-pass runs on
  // over, after the highpass.
  bool resampled = false, padded = false;
  for (const Step& step : chain) {
    if (!resampled && step.Kind > StepKind::Speed) {
      words.insert(words.end(), {"rate", rate});
      resampled = true;
    }
    if (!padded && (step.Kind == StepKind::Lowpass || step.Kind == StepKind::Bandpass)) {
      words.insert(words.end(), {"pad", "0", std::to_string(FilterRunOut) + "s"});
      padded = true;
    }
    AppendSoxEffect(step, channels, words);
  }
  if (!resampled) words.insert(words.end(), {"rate", rate});
  return words;
}

}  // namespace cassdec::repair
