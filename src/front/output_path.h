#pragma once

#include <string>
#include <string_view>

namespace cassdec {

// The separators of the paths the programs are given on this platform.
#ifdef _WIN32
inline constexpr std::string_view PathSeparators = "\\/:";
#else
inline constexpr std::string_view PathSeparators = "/";
#endif

// The input path with its extension replaced by `extension`. The extension
// is what follows the last '.' that comes after every one of `separators`.
std::string OutputPath(std::string_view input, std::string_view separators,
                       std::string_view extension = ".bin");

// The last name of `path`: what follows the last of `separators`.
std::string LastName(std::string_view path, std::string_view separators);

}  // namespace cassdec
