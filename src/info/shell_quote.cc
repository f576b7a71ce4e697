#include "info/shell_quote.h"

namespace cassdec::info {

std::string ShellQuoted(std::string_view path) {
  std::string quoted = "'";
  if (path.starts_with('-')) quoted += "./";
  for (const char c : path) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace cassdec::info
