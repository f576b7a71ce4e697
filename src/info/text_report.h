#pragma once

#include <string>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

// The report for a person: verdict, file, signal, cycles, tape, result and
// findings, one line per entry, without terminators.
std::vector<std::string> TextReport(const Analysis& analysis);

// The report's Result part alone: what cassdec answers and prints.
std::vector<std::string> ResultLines(const Analysis& analysis);

}  // namespace cassdec::info
