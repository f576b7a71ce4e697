#include "info/shell_quote.h"

#include "host/host.h"

namespace cassdec::info {

std::string ShellQuoted(std::string_view path) {
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string PlainFilePath(std::string_view path) {
  const bool absolute = !path.empty() && PathSeparators.find(path[0]) != std::string_view::npos;
  const bool drive = PathSeparators.find(':') != std::string_view::npos && path.size() > 1 && path[1] == ':';
  return absolute || drive ? std::string(path) : "./" + std::string(path);
}

}  // namespace cassdec::info
