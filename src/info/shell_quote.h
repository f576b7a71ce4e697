#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cassdec::info {

// `path` as one literal argument of a POSIX shell: in single quotes, each
// quote inside written as '\''.
std::string ShellQuoted(std::string_view path);

// `path` as a name that a program can take for nothing but a file: a
// relative path starts with "./", so that no leading '-' reads as an
// option, no leading '|' as a command (sox) and no "name:" as a protocol.
std::string PlainFilePath(std::string_view path);

// "sox -D --no-glob IN OPTIONS OUT EFFECT", writing a copy of the recording at `path`
// beside it, named by `copySuffix` in place of its extension, both named as
// plain files. None for a name that cannot show as text, since printing it
// on a command line would forge the lines around it.
std::vector<std::string> SoxCommand(std::string_view path, std::string_view copySuffix,
                                    std::string_view outputOptions, std::string_view effect);

}  // namespace cassdec::info
