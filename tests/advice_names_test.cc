// Every sox command cassinfo advises, run as the user pastes it, on a
// recording whose name holds a wildcard: it reads and writes the files it
// names and no other, whatever else lies beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "child.h"
#include "front/commands.h"
#include "front/output_path.h"
#include "repair/test_audio.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"
#include "web/exports.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;

bool HaveSox() {
  std::error_code error;
  return fs::exists("/usr/bin/sox", error);
}

// A tape of blocks followed by bits that hold no further start byte, so
// that decoding fails after the last block: the trailing finding.
std::vector<std::uint8_t> NoiseAfterTheTape() {
  std::vector<std::uint8_t> bits = tapegen::TapeBits(
      {.Header = tapegen::HeaderBlock('B', "TRAIL", 0, 0x0200), .Body = tapegen::PseudoRandomBytes(512)});
  bits.insert(bits.end(), 40, 0);
  return tapegen::WavFile(tapegen::Signal().Bits(bits).Mid(4).Samples);
}

// The sox commands of a report that follow `start` on their lines.
std::vector<std::string> SoxCommandsAfter(const std::string& report, const std::string& start) {
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(report)) {
    if (line.starts_with(start + "sox ")) commands.push_back(line.substr(start.size()));
  }
  return commands;
}

// The sox command of the page's repair, as the page prints its words.
std::string PagesCommand(const std::string& name, const std::vector<std::uint8_t>& wav) {
  auto* copy = static_cast<std::uint8_t*>(std::malloc(wav.size()));
  std::memcpy(copy, wav.data(), wav.size());
  cassdec_repair(name.c_str(), copy, static_cast<std::int32_t>(wav.size()));
  const nlohmann::json row = nlohmann::json::parse(cassdec_repair_row());
  return row["sox"].is_array() ? ShellLine(row["sox"].get<std::vector<std::string>>()) : "";
}

// A kind of advice: the recording it is given for, the name its copy gets,
// and how to get the command printed for the recording `name` in `dir`.
struct Advice {
  const char* Kind;
  std::vector<std::uint8_t> Recording;
  const char* CopySuffix;
  std::function<std::vector<std::string>(const TempDir& dir, const std::string& name)> Commands;
};

// A stranger's file: a recording in a format of its own (22,050 Hz), so that
// a copy made from it shows.
std::vector<std::uint8_t> Decoy() {
  return tapegen::WavFile(tapegen::Signal().Cycles({8, 8}, 50).Samples, {1, 22050, 8});
}

// Runs the command `a` advises for the recording `name`, beside a decoy
// that its wildcard matches and one that its copy's wildcard matches.
void ExpectTheNamedFilesAlone(const Advice& a, const std::string& name, const std::string& decoyName) {
  TempDir dir;
  dir.Write(name, a.Recording);
  const std::string copy = OutputPath(name, "/", a.CopySuffix);
  const std::string decoyCopy = OutputPath(decoyName, "/", a.CopySuffix);
  dir.Write(decoyName, Decoy());
  dir.Write(decoyCopy, Decoy());
  const std::vector<std::string> commands = a.Commands(dir, name);
  ASSERT_EQ(commands.size(), 1u);
  // What the program wrote itself goes: the command must make it again.
  fs::remove(dir.Root / copy);

  const ChildResult sox = RunProgram("/bin/sh", dir.Path(""), {"-c", commands[0]});
  EXPECT_EQ(sox.ExitStatus, 0) << commands[0] << "\n" << sox.Stderr;
  EXPECT_EQ(dir.Read(decoyName), Decoy()) << commands[0];
  EXPECT_EQ(dir.Read(decoyCopy), Decoy()) << commands[0];
  std::vector<std::string> files{copy, name, decoyCopy, decoyName};
  std::sort(files.begin(), files.end());
  EXPECT_EQ(dir.List(), files) << commands[0];
  ASSERT_TRUE(fs::is_regular_file(dir.Root / copy)) << commands[0];
  // The copy is made from the recording named: in the format cassdec
  // reads, and as long as its tape.
  const std::vector<std::uint8_t> made = dir.Read(copy);
  ASSERT_GT(made.size(), 44u);
  EXPECT_GT(made.size(), a.Recording.size() / 8) << commands[0];
  const auto field = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | made[at + static_cast<std::size_t>(i)];
    return value;
  };
  EXPECT_EQ(field(22, 2), 1u);
  EXPECT_EQ(field(24, 4), 44100u);
  EXPECT_EQ(field(34, 2), 8u);
}

TEST(AdvisedCommands, NameTheirFilesLiterallyBesideFilesTheirWildcardsMatch) {
  if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
  // The commands of a report: those on lines that begin with `start`.
  const auto reported = [](const std::vector<std::string>& options, const std::string& start) {
    return [options, start](const TempDir& dir, const std::string& name) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--", name});
      return SoxCommandsAfter(RunCassinfo(dir.Path(""), args).Stdout, start);
    };
  };
  const std::vector<Advice> advice = {
      {"format", tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 200).Samples, {2, 48000, 16}),
       "-44k8.wav", reported({}, "    ")},
      {"speed",
       tapegen::WavFile(tapegen::RenderSampledTape(repair::test::BlockTape(), {.Speed = 1.2}).Samples),
       "-speed.wav", reported({}, "      ")},
      {"trim", NoiseAfterTheTape(), "-trimmed.wav", reported({}, "      ")},
      {"repair", repair::test::FastStereo(), ".repaired.wav", reported({"--repair"}, "  sox             ")},
      {"page's repair", repair::test::FastStereo(), ".repaired.wav",
       [](const TempDir& dir, const std::string& name) {
         return std::vector<std::string>{PagesCommand(name, dir.Read(name))};
       }},
  };
  // Each name, and a decoy's that its wildcard matches.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"t*.wav", "tape.wav"}, {"t?.wav", "tx.wav"}, {"t[ab].wav", "ta.wav"}};
  for (const Advice& a : advice) {
    for (const auto& [name, decoyName] : names) {
      SCOPED_TRACE(std::string(a.Kind) + " of " + name);
      ExpectTheNamedFilesAlone(a, name, decoyName);
    }
  }
}

}  // namespace
}  // namespace cassdec::test
