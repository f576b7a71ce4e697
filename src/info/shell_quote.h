#pragma once

#include <string>
#include <string_view>

namespace cassdec::info {

// `path` as one literal argument of a POSIX shell: in single quotes, each
// quote inside written as '\'', and "./" before a name that starts with '-'
// so that no command takes it for an option.
std::string ShellQuoted(std::string_view path);

}  // namespace cassdec::info
