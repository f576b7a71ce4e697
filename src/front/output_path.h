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

// The path of a copy of the recording at `input`, beside it: `suffix` in
// place of a ".wav" extension, in any case; any other extension stays in
// the name behind a '-' ("s48.flac" gives "s48-flac" + suffix), so that
// the copies of "s48.wav" and "s48.flac" differ.
std::string CopyPath(std::string_view input, std::string_view separators, std::string_view suffix);

// The last name of `path`: what follows the last of `separators`.
std::string LastName(std::string_view path, std::string_view separators);

}  // namespace cassdec
