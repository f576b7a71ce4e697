/*
 * Compares the commands as exact text, from the naming of one file up to the two full conversion
 * lines; neither sox nor ffmpeg is run.
 */
#include "front/commands.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

TEST(PlainFilePath, NamesAFileWhateverTheNameLooksLike) {
  // A relative path gets "./" even when it names a directory first, as "sub/t.wav" does; the
  // absolute one stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"t.wav", "./t.wav"},         {"-n.wav", "./-n.wav"},
      {"|rm x.wav", "./|rm x.wav"}, {"concat:a.wav", "./concat:a.wav"},
      {"sub/t.wav", "./sub/t.wav"}, {"/tmp/t.wav", "/tmp/t.wav"},
  };
  for (const auto& [path, plain] : cases) EXPECT_EQ(PlainFilePath(path), plain) << path;
}

TEST(ShellLine, QuotesEveryWordButPlainOnes) {
  // The quote in "it's" closes the quoted part, stands escaped, and opens it again. "-1.5", "=12s"
  // and "+x" stay bare, while ';' forces quotes and the empty word must survive as ''.
  EXPECT_EQ(ShellLine({"sox", "-D", "./it's *.wav", "vol", "-1.5", "trim", "0", "=12s", "+x", "a;b", ""}),
            "sox -D './it'\\''s *.wav' vol -1.5 trim 0 =12s +x 'a;b' ''");
  EXPECT_EQ(ShellLine({}), "");
}

TEST(SoxAdvice, WritesTheCopyBesideTheRecording) {
  EXPECT_EQ(
      SoxAdvice("dir/t.wav", "-speed.wav", {}, {"speed", "0.95"}),
      std::vector<std::string>{"sox -D --no-glob './dir/t.wav' --no-glob './dir/t-speed.wav' speed 0.95"});
  // Output options belong between the input and the second --no-glob, whereas the effects above
  // come after the output's name.
  EXPECT_EQ(SoxAdvice("t.flac", "-44k8.wav", {"-c", "1"}, {}),
            std::vector<std::string>{"sox -D --no-glob './t.flac' -c 1 --no-glob './t-flac-44k8.wav'"});
  // A name that would forge the report's lines gets no command at all.
  EXPECT_TRUE(SoxAdvice("a\nb.wav", "-speed.wav", {}, {"speed", "0.95"}).empty());
  // The escape byte is a control character, so SoxAdvice gives nothing and the ffmpeg line is
  // dropped with it.
  EXPECT_TRUE(ConversionCommands("a\x1B[2J.wav").empty());
}

TEST(ConversionCommands, SoxAndFfmpegToTheFormatCassdecReads) {
  // Recordings of one name in two formats get copies of two names.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"s48.wav",
       {"sox -D --no-glob './s48.wav' -c 1 -r 44100 -b 8 -e unsigned-integer --no-glob './s48-44k8.wav'",
        "ffmpeg -i 'file:./s48.wav' -ac 1 -ar 44100 -c:a pcm_u8 -map_metadata -1 -fflags +bitexact "
        "'file:./s48-44k8.wav'"}},
      {"s48.flac",
       {"sox -D --no-glob './s48.flac' -c 1 -r 44100 -b 8 -e unsigned-integer --no-glob "
        "'./s48-flac-44k8.wav'",
        "ffmpeg -i 'file:./s48.flac' -ac 1 -ar 44100 -c:a pcm_u8 -map_metadata -1 -fflags +bitexact "
        "'file:./s48-flac-44k8.wav'"}},
  };
  // In the ffmpeg lines the quotes enclose "file:" and the path together, since they form one
  // word.
  for (const auto& [in, commands] : cases) EXPECT_EQ(ConversionCommands(in), commands) << in;
}

}  // namespace
}  // namespace cassdec
