#pragma once

#include <optional>
#include <string_view>

namespace cassdec {

// What a stage returns: nothing when it completed, otherwise the one line
// that tells the user why the run cannot go on.
using Failure = std::optional<std::string_view>;

}  // namespace cassdec
