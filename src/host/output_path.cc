/*
 * Swaps the extension after the last dot for the given one, or appends it where a separator
 * follows that dot.
 */
#include "host/output_path.h"

namespace cassdec {

std::string OutputPath(std::string_view input, std::string_view separators, std::string_view extension) {
  std::string delimiters(separators);
  delimiters += '.';
  const std::size_t last = input.find_last_of(delimiters);
  if (last != std::string_view::npos && input[last] == '.') input = input.substr(0, last);
  return std::string(input) + std::string(extension);
}

}  // namespace cassdec
