#pragma once

#include <string>

#include "info/analysis.h"

namespace cassdec::info {

// Runs cassdec's sequence on `path` without writing anything: loads the
// file, analyses it, and tells what the output stage would answer.
Analysis Inspect(const std::string& path);

}  // namespace cassdec::info
