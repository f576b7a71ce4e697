/*
 * Builds a sox command line as text for a shell, making each path plainly a file name before
 * quoting it.
 */
#include "info/shell_quote.h"

#include "front/output_path.h"
#include "front/text.h"

namespace cassdec::info {

std::string ShellQuoted(std::string_view path) {
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string PlainFilePath(std::string_view path) {
  const bool absolute = !path.empty() && PathSeparators.find(path[0]) != std::string_view::npos;
  // A drive prefix counts only where ':' is among the separators; elsewhere a:b is relative and
  // becomes ./a:b.
  const bool drive = PathSeparators.find(':') != std::string_view::npos && path.size() > 1 && path[1] == ':';
  return absolute || drive ? std::string(path) : "./" + std::string(path);
}

std::vector<std::string> SoxCommand(std::string_view path, std::string_view copySuffix,
                                    std::string_view outputOptions, std::string_view effect) {
  if (!ShowsAsText(path)) return {};
  std::string command = "sox -D --no-glob " + ShellQuoted(PlainFilePath(path)) + " ";
  // Left unquoted, as is the effect, so that the shell splits several words into separate
  // arguments.
  if (!outputOptions.empty()) command += std::string(outputOptions) + " ";
  command +=
      ShellQuoted(PlainFilePath(OutputPath(std::string(path), PathSeparators, std::string(copySuffix))));
  if (!effect.empty()) command += " " + std::string(effect);
  return {command};
}

}  // namespace cassdec::info
