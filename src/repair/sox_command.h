#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "repair/chain.h"

namespace cassdec::repair {

// `figure` to the six decimals that the command gives sox: a chain built of
// such figures is the one the command applies, to the sample.
double SoxFigure(double figure);

// The words of a sox command that applies `chain` to the file `in` (of
// `channels` channels) and writes the result as `out`: no dither, no
// wildcard expansion of either name, both named as plain files (SoxWords),
// the effects in the chain's order with its figures. None where a name
// cannot show as text, since printing it on a command line would forge the
// lines around it, and none where a step has no sox effect (HasSoxEffect):
// a command without it would write another file.
std::vector<std::string> SoxCommand(const Chain& chain, int channels, std::string_view in,
                                    std::string_view out);

}  // namespace cassdec::repair
