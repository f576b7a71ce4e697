/*
 * Derives the names of files written beside an input by string work alone, without looking at the
 * file system. OutputPath and CopyPath each find the extension by one search from the end, and
 * SplitPath turns a tape's name into a suffix that it passes to CopyPath. The caller gives the
 * separators, so either platform's rules work on any host.
 */
#include "front/output_path.h"

#include <algorithm>

namespace cassdec {

std::string OutputPath(std::string_view input, std::string_view separators, std::string_view extension) {
  std::string delimiters(separators);
  delimiters += '.';
  // Searching for dots and separators together finds whichever comes last: in "old.dir/tape" that
  // is the '/', so the directory's dot starts no extension.
  const std::size_t last = input.find_last_of(delimiters);
  if (last != std::string_view::npos && input[last] == '.') input = input.substr(0, last);
  return std::string(input) + std::string(extension);
}

std::string CopyPath(std::string_view input, std::string_view separators, std::string_view suffix) {
  std::string delimiters(separators);
  delimiters += '.';
  const std::size_t last = input.find_last_of(delimiters);
  if (last == std::string_view::npos || input[last] != '.') return std::string(input) + std::string(suffix);
  const std::string_view extension = input.substr(last + 1);
  // Setting bit 0x20 makes an ASCII capital small, so "WAV" matches. The length is tested first
  // because std::equal would read past "wav" for a longer extension.
  const bool wav = extension.size() == 3 && std::equal(extension.begin(), extension.end(), "wav",
                                                       [](char c, char w) { return (c | 0x20) == w; });
  std::string path(input.substr(0, last));
  if (!wav && !extension.empty()) {
    path += '-';
    path += extension;
  }
  return path + std::string(suffix);
}

std::string SplitPath(std::string_view input, std::string_view separators, std::int32_t number,
                      std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const bool portable =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    safe += portable ? c : '_';
  }
  while (!safe.empty() && safe.back() == '_') safe.pop_back();
  // This follows the trimming so that a name of a lone '-' becomes "_" and stays; changed earlier,
  // it would be trimmed away.
  if (!safe.empty() && safe.front() == '-') safe.front() = '_';
  std::string digits = std::to_string(number);
  // Pads to at least two digits: 1 gives "01", while 12 and 100 stay whole.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  std::string suffix = "." + digits;
  if (!safe.empty()) suffix += "." + safe;
  return CopyPath(input, separators, suffix + ".wav");
}

std::string LastName(std::string_view path, std::string_view separators) {
  const std::size_t last = path.find_last_of(separators);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

}  // namespace cassdec
