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

// Commands that write a copy of a refused recording in the format cassdec
// takes, beside it: one with sox, one with ffmpeg, each naming plain files
// only. None for a name that does not show as text.
std::vector<std::string> ConversionCommands(const std::string& path);

// Tape bytes as text: printable ASCII as it is, a backslash as \\ and
// every other byte as \xNN.
std::string EscapedBytes(const std::uint8_t* bytes, std::size_t size);

}  // namespace cassdec::info
