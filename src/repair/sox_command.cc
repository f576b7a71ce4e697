#include "repair/sox_command.h"

#include <cmath>
#include <cstdio>

#include "host/console.h"
#include "info/shell_quote.h"
#include "signal/recording_format.h"

namespace cassdec::repair {
namespace {

// `path` as one shell word that sox takes for a file and nothing else.
std::string SoxPath(std::string_view path) { return info::ShellQuoted(info::PlainFilePath(path)); }

}  // namespace

double SoxFigure(double figure) { return std::round(figure * 1e6) / 1e6; }

std::vector<std::string> SoxCommand(const Chain& chain, int channels, std::string_view in,
                                    std::string_view out) {
  if (!ShowsAsText(in) || !ShowsAsText(out)) return {};
  const std::string rate = std::to_string(RecordingRate);
  std::string command = "sox -D --no-glob " + SoxPath(in) + " -b " + std::to_string(RecordingSampleBits) +
                        " -e unsigned-integer -c " + std::to_string(RecordingChannels) + " -r " + rate + " " +
                        SoxPath(out);
  if (channels > 1) {
    command += chain.Channel == MixOfChannels ? " remix -" : Figure(" remix %.0f", chain.Channel + 1);
  }
  if (chain.Offset != 0) command += Figure(" dcshift %.6f", -chain.Offset);
  if (chain.Speed != 1) command += Figure(" speed %.6f", chain.Speed);
  command += " rate " + rate;
  if (chain.Highpass > 0) command += Figure(" highpass -2 %g", chain.Highpass);
  if (chain.Lowpass > 0) command += Figure(" lowpass -2 %g", chain.Lowpass);
  if (chain.BandCentre > 0) {
    command += Figure(" bandpass %g", chain.BandCentre) + Figure(" %gh", chain.BandWidth);
  }
  const double gain = chain.Invert ? -chain.Gain : chain.Gain;
  if (gain != 1) command += Figure(" vol %.6f", gain);
  if (chain.TrimFrom > 0 || chain.TrimTo >= 0) {
    command += Figure(" trim %.0fs", static_cast<double>(chain.TrimFrom));
    if (chain.TrimTo >= 0) command += Figure(" =%.0fs", static_cast<double>(chain.TrimTo));
  }
  return {command};
}

}  // namespace cassdec::repair
