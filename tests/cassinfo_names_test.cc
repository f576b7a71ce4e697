// What names of files do to cassinfo's output: the commands it advises,
// its lines on standard output and standard error, and its picture.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A recording in a format cassdec refuses: stereo, 48 kHz, 16 bits.
std::vector<std::uint8_t> RefusedRecording() {
  return tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 200).Samples, {2, 48000, 16});
}

std::vector<std::string> AdvisedCommands(const std::string& report) {
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(report)) {
    if (line.starts_with("    sox ") || line.starts_with("    ffmpeg ")) commands.push_back(line.substr(4));
  }
  return commands;
}

std::uint32_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  return value;
}

TEST(CassinfoAdvice, CommandsNamePlainFilesWhateverTheName) {
  // Names that sox reads as a command or an option, and ffmpeg as a
  // protocol, an option or another file, unless the command names a file.
  const std::vector<std::string> names = {
      "|touch PWNED;: .wav", "-x.wav",     "--help.wav",
      "concat:a.wav|b.wav",  "pipe:1.wav", "subfile,,start,0,end,9,,:a.wav",
      "http://host.wav",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    if (name.find('/') != std::string::npos)
      dir.MakeDirectory(name.substr(0, name.rfind('/')), fs::perms(0777));
    dir.Write(name, RefusedRecording());
    dir.Write("a.wav", RefusedRecording());
    const ChildResult run = RunCassinfo(dir.Path(""), {"--", name});
    EXPECT_EQ(run.ExitStatus, 1);
    const std::vector<std::string> commands = AdvisedCommands(run.Stdout);
    ASSERT_EQ(commands.size(), 2u) << run.Stdout;
    const std::string copy = name.substr(0, name.size() - 4) + "-44k8.wav";

    // sox itself converts the named file, and only that.
    const ChildResult sox = RunProgram("/bin/sh", dir.Path(""), {"-c", commands[0]});
    EXPECT_EQ(sox.ExitStatus, 0) << commands[0] << "\n" << sox.Stderr;
    EXPECT_FALSE(fs::exists(dir.Root / "PWNED"));
    ASSERT_TRUE(fs::is_regular_file(dir.Root / copy)) << commands[0];
    const std::vector<std::uint8_t> converted = dir.Read(copy);
    EXPECT_EQ(Little(converted, 22, 2), 1u);
    EXPECT_EQ(Little(converted, 24, 4), 44100u);
    EXPECT_EQ(Little(converted, 34, 2), 8u);

    // ffmpeg, which need not be installed, stands in for itself by printing
    // its arguments: each path names the file protocol.
    const ChildResult ffmpeg =
        RunProgram("/bin/sh", dir.Path(""), {"-c", "ffmpeg() { printf '[%s]\\n' \"$@\"; }; " + commands[1]});
    EXPECT_EQ(ffmpeg.ExitStatus, 0);
    EXPECT_EQ(SplitLines(ffmpeg.Stdout),
              (std::vector<std::string>{"[-i]", "[file:./" + name + "]", "[-ac]", "[1]", "[-ar]", "[44100]",
                                        "[-c:a]", "[pcm_u8]", "[-map_metadata]", "[-1]", "[-fflags]",
                                        "[+bitexact]", "[file:./" + copy + "]"}));
    EXPECT_FALSE(fs::exists(dir.Root / "PWNED"));
  }
}

TEST(CassinfoAdvice, AnAbsolutePathIsNamedAsItIs) {
  TempDir dir;
  dir.Write("-t.wav", RefusedRecording());
  const ChildResult run = RunCassinfo("/", {dir.Path("-t.wav")});
  const std::vector<std::string> commands = AdvisedCommands(run.Stdout);
  ASSERT_EQ(commands.size(), 2u) << run.Stdout;
  EXPECT_TRUE(commands[0].starts_with("sox -D '" + dir.Path("-t.wav") + "' ")) << commands[0];
  EXPECT_TRUE(commands[1].starts_with("ffmpeg -i 'file:" + dir.Path("-t.wav") + "' ")) << commands[1];
}

}  // namespace
}  // namespace cassdec::test
