#pragma once

#include <string>
#include <string_view>

namespace cassdec {

// The input path with its extension replaced by `extension`. The extension
// is what follows the last '.' that comes after every one of `separators`.
std::string OutputPath(std::string_view input, std::string_view separators,
                       std::string_view extension = ".bin");

// The last name of `path`: what follows the last of `separators`.
std::string LastName(std::string_view path, std::string_view separators);

}  // namespace cassdec
