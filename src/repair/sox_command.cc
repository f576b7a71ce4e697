#include "repair/sox_command.h"

#include <algorithm>
#include <cmath>

#include "front/text.h"
#include "info/shell_quote.h"
#include "signal/recording_format.h"

namespace cassdec::repair {

double SoxFigure(double figure) { return std::round(figure * 1e6) / 1e6; }

std::vector<std::string> SoxCommand(const Chain& chain, int channels, std::string_view in,
                                    std::string_view out) {
  if (!ShowsAsText(in) || !ShowsAsText(out)) return {};
  const std::string rate = std::to_string(RecordingRate);
  std::vector<std::string> words{"sox",
                                 "-D",
                                 "--no-glob",
                                 info::PlainFilePath(in),
                                 "-b",
                                 std::to_string(RecordingSampleBits),
                                 "-e",
                                 "unsigned-integer",
                                 "-c",
                                 std::to_string(RecordingChannels),
                                 "-r",
                                 rate,
                                 info::PlainFilePath(out)};
  // sox resamples to 44,100 Hz once the speed is set, before the filters.
  bool resampled = false;
  for (const Step& step : chain) {
    if (!resampled && step.Kind > StepKind::Speed) {
      words.insert(words.end(), {"rate", rate});
      resampled = true;
    }
    AppendSoxEffect(step, channels, words);
  }
  if (!resampled) words.insert(words.end(), {"rate", rate});
  return words;
}

std::string ShellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("_=+.,:%-").find(c) != std::string_view::npos;
    });
    if (!line.empty()) line += ' ';
    line += plain ? word : info::ShellQuoted(word);
  }
  return line;
}

}  // namespace cassdec::repair
