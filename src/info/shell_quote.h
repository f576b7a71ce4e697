#pragma once

#include <string>
#include <string_view>

namespace cassdec::info {

// `path` as one literal argument of a POSIX shell: in single quotes, each
// quote inside written as '\''.
std::string ShellQuoted(std::string_view path);

// `path` as a name that a program can take for nothing but a file: a
// relative path starts with "./", so that no leading '-' reads as an
// option, no leading '|' as a command (sox) and no "name:" as a protocol.
std::string PlainFilePath(std::string_view path);

}  // namespace cassdec::info
