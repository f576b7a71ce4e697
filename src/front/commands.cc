/*
 * Commands are built as lists of words and become one quoted line only at the end. SoxAdvice names
 * the copy with CopyPath, has SoxWords lay out the files and options, adds the effects and hands
 * the words to ShellLine. ConversionCommands takes its sox line from there and builds the ffmpeg
 * line itself. Whether the path shows as text is checked in SoxAdvice alone, so its empty answer
 * must also stop the ffmpeg line.
 */
#include "front/commands.h"

#include <algorithm>

#include "front/output_path.h"
#include "front/text.h"
#include "signal/recording_format.h"

namespace cassdec {

std::string PlainFilePath(std::string_view path) {
  const bool absolute = !path.empty() && PathSeparators.find(path[0]) != std::string_view::npos;
  // PathSeparators holds ':' only on Windows, so on POSIX systems this is false and "c:x" becomes
  // "./c:x".
  const bool drive = PathSeparators.find(':') != std::string_view::npos && path.size() > 1 && path[1] == ':';
  return absolute || drive ? std::string(path) : "./" + std::string(path);
}

std::vector<std::string> SoxWords(std::string_view in, const std::vector<std::string>& outputOptions,
                                  std::string_view out) {
  std::vector<std::string> words{"sox", "-D", "--no-glob", PlainFilePath(in)};
  words.insert(words.end(), outputOptions.begin(), outputOptions.end());
  // The output's name ends the list because sox reads what follows it as effects, which SoxAdvice
  // appends.
  words.insert(words.end(), {"--no-glob", PlainFilePath(out)});
  return words;
}

std::string ShellLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    // all_of is true for an empty word, which would then vanish from the line; the first test has
    // it quoted as '' instead.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("_=+.,:%-").find(c) != std::string_view::npos;
    });
    if (!line.empty()) line += ' ';
    line += plain ? word : ShellQuoted(word);
  }
  return line;
}

std::vector<std::string> SoxAdvice(std::string_view path, std::string_view copySuffix,
                                   const std::vector<std::string>& outputOptions,
                                   const std::vector<std::string>& effects) {
  if (!ShowsAsText(path)) return {};
  std::vector<std::string> words = SoxWords(path, outputOptions, CopyPath(path, PathSeparators, copySuffix));
  words.insert(words.end(), effects.begin(), effects.end());
  return {ShellLine(words)};
}

std::vector<std::string> ConversionCommands(const std::string& path) {
  const std::string rate = std::to_string(RecordingRate), channels = std::to_string(RecordingChannels);
  std::vector<std::string> commands = SoxAdvice(
      path, "-44k8.wav",
      {"-c", channels, "-r", rate, "-b", std::to_string(RecordingSampleBits), "-e", "unsigned-integer"}, {});
  if (commands.empty()) return commands;
  // ffmpeg reads a name as a protocol's (concat:, pipe:, subfile,) unless it
  // names the file protocol itself.
  const std::string in = PlainFilePath(path);
  const std::string out = PlainFilePath(CopyPath(path, PathSeparators, "-44k8.wav"));
  // "-map_metadata -1" drops the input's tags and "+bitexact" ffmpeg's own encoder tag, which
  // would otherwise go into a chunk of the copy.
  commands.push_back(ShellLine({"ffmpeg", "-i", "file:" + in, "-ac", channels, "-ar", rate, "-c:a", "pcm_u8",
                                "-map_metadata", "-1", "-fflags", "+bitexact", "file:" + out}));
  return commands;
}

}  // namespace cassdec
