#pragma once

// The commands cassinfo prints for the user to run: sox and ffmpeg command
// lines that write a corrected copy of a recording beside it, named as
// plain files, and the words of a command as one line for a POSIX shell.

#include <string>
#include <string_view>
#include <vector>

namespace cassdec {

// `path` as a name that a program can take for nothing but a file: a
// relative path starts with "./", so that no leading '-' reads as an
// option, no leading '|' as a command (sox) and no "name:" as a protocol.
std::string PlainFilePath(std::string_view path);

// The words "sox -D --no-glob IN OPTIONS --no-glob OUT", the two files
// named as plain files: no dither, and no wildcard expansion of either name
// (sox's --no-glob holds for the one file name after it, and sox expands
// wildcards in the output's name too). The effects follow them.
std::vector<std::string> SoxWords(std::string_view in, const std::vector<std::string>& outputOptions,
                                  std::string_view out);

// The words as one line for a POSIX shell: each word that holds more than
// letters, digits and "_=+.,:%-" in single quotes (a file's name always
// does on POSIX systems, holding a '/'). Empty for no words.
std::string ShellLine(const std::vector<std::string>& words);

// The sox command line that writes a copy of the recording at `path`
// beside it, named by `copySuffix` as CopyPath names it, with the
// output options and the effects given. None for a name that cannot show
// as text, since printing it on a command line would forge the lines
// around it.
std::vector<std::string> SoxAdvice(std::string_view path, std::string_view copySuffix,
                                   const std::vector<std::string>& outputOptions,
                                   const std::vector<std::string>& effects);

// Commands that write a copy of a refused recording in the format cassdec
// takes, beside it: one with sox, one with ffmpeg, each naming plain files
// only. None for a name that does not show as text.
std::vector<std::string> ConversionCommands(const std::string& path);

}  // namespace cassdec
