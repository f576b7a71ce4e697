#pragma once

#include <string>
#include <string_view>

#include "repair/chain.h"

namespace cassdec::repair {

// `path` as sox must be given it to read or write that file and nothing
// else: a relative path starts with "./", so that a name beginning with '|'
// (a command to run) or '-' (an option, standard input) stays a file name.
std::string SoxPath(std::string_view path);

// `figure` to the six decimals that the command gives sox: a chain built of
// such figures is the one the command applies, to the sample.
double SoxFigure(double figure);

// A sox command line, for a POSIX shell, that applies `chain` to the file
// `in` (of `channels` channels) and writes the result as `out`: no dither,
// no wildcard expansion of the input's name, the effects in the chain's
// order with its figures.
std::string SoxCommand(const Chain& chain, int channels, std::string_view in, std::string_view out);

}  // namespace cassdec::repair
