#pragma once

#include <optional>
#include <string_view>

namespace cassdec {

// Why decoding a recording cannot go on.
enum class FailureKind {
  HeaderStartNotFound,  // no start byte before the search bound
  DataStartNotFound,    // a body's start byte is missing
};

// What a stage returns: nothing when it completed, otherwise why not.
using Failure = std::optional<FailureKind>;

// The one line that tells the user.
std::string_view FailureMessage(FailureKind kind);

}  // namespace cassdec
