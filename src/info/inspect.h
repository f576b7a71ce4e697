#pragma once

#include <string>

#include "info/analysis.h"

namespace cassdec::info {

// Runs cassdec's sequence on `path` without writing anything: loads the
// file, analyses it, and tells what the output stage would answer. The
// picture's stretches cover `view`.
Analysis Inspect(const std::string& path, const Window& view = {});

}  // namespace cassdec::info
