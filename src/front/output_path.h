#pragma once

#include <cstdint>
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

// The path of the slice of the recording at `input` that holds its program
// `number` (from 1), named `name` on the tape: NAME.01.PROGNAME.wav beside
// it. The tape's bytes are no file name: only letters, digits, '_' and '-'
// of them are kept, any other byte is a '_', the trailing ones (the name's
// padding) are dropped and a leading '-' is a '_', so that the name holds
// no separator, control or dot, cannot read as an option, and is the same
// on every file system. An empty name (a program without a header) leaves
// NAME.01.wav.
std::string SplitPath(std::string_view input, std::string_view separators, std::int32_t number,
                      std::string_view name);

// The last name of `path`: what follows the last of `separators`.
std::string LastName(std::string_view path, std::string_view separators);

}  // namespace cassdec
