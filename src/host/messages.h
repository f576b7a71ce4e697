#pragma once

#include <string_view>

namespace cassdec {

// The lines with which cassdec refuses a file, %s standing for the path.
// cassinfo tells what cassdec would print from these same texts.
inline constexpr std::string_view FileNotFound = "File %s not found";
inline constexpr std::string_view UnableToRead = "Unable to open %s for reading";
inline constexpr std::string_view FileTooLarge = "File %s is too large";
inline constexpr std::string_view OutputIsInput = "Output file %s is the input file";
inline constexpr std::string_view UnableToWrite = "Unable to open %s for writing";

}  // namespace cassdec
