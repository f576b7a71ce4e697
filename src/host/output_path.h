#pragma once

#include <string>
#include <string_view>

namespace cassdec {

// The input path with its extension replaced by ".bin". The extension is what
// follows the last '.' that comes after every one of `separators`.
std::string OutputPath(std::string_view input, std::string_view separators);

}  // namespace cassdec
