// What hostile names and files do to cassinfo's output: the commands it
// advises, its lines on standard output and standard error, its picture,
// and a file that shrinks while it is read.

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

// Takes the commands indented by exactly four spaces, the advice on the format. Those of the
// findings stand behind six, so their fifth character is a space and they do not match. The indent
// is cut off, leaving the line as a user would paste it.
std::vector<std::string> AdvisedCommands(const std::string& report) {
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(report)) {
    if (line.starts_with("    sox ") || line.starts_with("    ffmpeg ")) commands.push_back(line.substr(4));
  }
  return commands;
}

// Reads a little-endian number of `size` bytes, highest byte first: 44 AC 00 00 gives 0x0000AC44,
// which is 44100. at() throws on a file too short to hold the field, so the test fails instead of
// reading past the end.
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
      "http://host.wav",     "[a].wav",    "*.wav",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    if (name.find('/') != std::string::npos)
      dir.MakeDirectory(name.substr(0, name.rfind('/')), fs::perms(0777));
    dir.Write(name, RefusedRecording());
    // A longer recording that a wildcard in the name would match instead.
    dir.Write("a.wav", tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 800).Samples, {2, 48000, 16}));
    const ChildResult run = RunCassinfo(dir.Path(""), {"--", name});
    // Status 1, because cassdec refuses the format; the advice is given for that refusal.
    EXPECT_EQ(run.ExitStatus, 1);
    const std::vector<std::string> commands = AdvisedCommands(run.Stdout);
    // The sox command comes first and the ffmpeg command second; the steps below rely on that
    // order.
    ASSERT_EQ(commands.size(), 2u) << run.Stdout;
    // The last four characters, ".wav", give way to the suffix: "*.wav" becomes "*-44k8.wav", with
    // the star kept as a plain character.
    const std::string copy = name.substr(0, name.size() - 4) + "-44k8.wav";

    // sox itself converts the named file, and only that.
    const ChildResult sox = RunProgram("/bin/sh", dir.Path(""), {"-c", commands[0]});
    EXPECT_EQ(sox.ExitStatus, 0) << commands[0] << "\n" << sox.Stderr;
    // This file would appear if the shell or sox ran the part of the name after the bar as a
    // command.
    EXPECT_FALSE(fs::exists(dir.Root / "PWNED"));
    ASSERT_TRUE(fs::is_regular_file(dir.Root / copy)) << commands[0];
    const std::vector<std::uint8_t> converted = dir.Read(copy);
    // A WAV header with the plain 16-byte format chunk has the channel count at byte 22, the
    // sample rate at 24 and the bits per sample at 34.
    EXPECT_EQ(Little(converted, 22, 2), 1u);
    EXPECT_EQ(Little(converted, 24, 4), 44100u);
    EXPECT_EQ(Little(converted, 34, 2), 8u);
    // The bound is 6444 bytes: a header of 44 and one byte for each of 200 * 32 samples. Going
    // from 48,000 to 44,100 Hz shortens the named recording, so its copy stays below; a.wav has
    // four times as many cycles, and its copy would not.
    EXPECT_LT(converted.size(), 44u + 200 * 32) << "sox read another file than " << name;

    // ffmpeg, which need not be installed, stands in for itself by printing
    // its arguments: each path names the file protocol.
    const ChildResult ffmpeg =
        RunProgram("/bin/sh", dir.Path(""), {"-c", "ffmpeg() { printf '[%s]\\n' \"$@\"; }; " + commands[1]});
    EXPECT_EQ(ffmpeg.ExitStatus, 0);
    // The whole list is compared, so a name that the shell split or expanded would show as a
    // changed or additional argument.
    EXPECT_EQ(SplitLines(ffmpeg.Stdout),
              (std::vector<std::string>{"[-i]", "[file:./" + name + "]", "[-ac]", "[1]", "[-ar]", "[44100]",
                                        "[-c:a]", "[pcm_u8]", "[-map_metadata]", "[-1]", "[-fflags]",
                                        "[+bitexact]", "[file:./" + copy + "]"}));
    EXPECT_FALSE(fs::exists(dir.Root / "PWNED"));
  }
}

TEST(CassinfoAdvice, FindingsCommandsNamePlainFilesToo) {
  // A deck running slow: cycles of 18 and 36 samples where 15 and 31 are
  // due, so the speed finding advises a sox command on the recording.
  const tapegen::Tape slow{.Header = tapegen::HeaderBlock('B', "SLOW", 0, 0x0100),
                           .Body = tapegen::PseudoRandomBytes(256),
                           .Lengths = {.One = {18, 18}, .Zero = {9, 9}}};
  const std::string name = "|touch PWNED;: .wav";
  TempDir dir;
  dir.Write(name, tapegen::TapeWav(slow));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--", name});
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(run.Stdout)) {
    // Commands of findings are indented by six spaces, two more than those AdvisedCommands
    // collects.
    if (line.starts_with("      sox ")) commands.push_back(line.substr(6));
  }
  ASSERT_EQ(commands.size(), 1u) << run.Stdout;
  // The quotes keep the shell from acting on the bar, the semicolon and the spaces; "./" makes sox
  // take the name as a file. The option --no-glob applies to the file name that follows it, so it
  // stands before both the input and the output.
  EXPECT_TRUE(commands[0].starts_with("sox -D --no-glob './" + name +
                                      "' --no-glob './|touch PWNED;: -speed.wav' speed "))
      << commands[0];
  const ChildResult sox = RunProgram("/bin/sh", dir.Path(""), {"-c", commands[0]});
  EXPECT_EQ(sox.ExitStatus, 0) << commands[0] << "\n" << sox.Stderr;
  EXPECT_FALSE(fs::exists(dir.Root / "PWNED"));
  EXPECT_TRUE(fs::is_regular_file(dir.Root / "|touch PWNED;: -speed.wav"));
}

// A path that begins with a slash cannot be taken for an option, although its last part begins
// with a dash, so no "./" is put before it. Running from "/" shows that the command does not
// depend on the recording's directory.
TEST(CassinfoAdvice, AnAbsolutePathIsNamedAsItIs) {
  TempDir dir;
  dir.Write("-t.wav", RefusedRecording());
  const ChildResult run = RunCassinfo("/", {dir.Path("-t.wav")});
  const std::vector<std::string> commands = AdvisedCommands(run.Stdout);
  ASSERT_EQ(commands.size(), 2u) << run.Stdout;
  EXPECT_TRUE(commands[0].starts_with("sox -D --no-glob '" + dir.Path("-t.wav") + "' ")) << commands[0];
  EXPECT_TRUE(commands[1].starts_with("ffmpeg -i 'file:" + dir.Path("-t.wav") + "' ")) << commands[1];
}

TEST(CassinfoNames, MessagesAreMaskedByTheStreamTheyGoTo) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  // The name holds three control characters: two escapes and a bell. No file of this name is
  // written, so both runs end in the "not found" message that carries it.
  const std::string name = "x\x1B]0;owned\a\x1B[2J.wav";
  // Standard error on a terminal, standard output into a file, as in
  // "cassinfo --json *.wav > catalogue.jsonl".
  const ChildResult run = RunCassinfo(dir.Path(""), {"--json", name}, {.ErrorToTerminal = true});
  // Each control character becomes one dot, and the rest of the name stays as it is.
  EXPECT_EQ(run.Stderr, "cassinfo: x.]0;owned..[2J.wav: File x.]0;owned..[2J.wav not found\n");
  EXPECT_EQ(json::parse(run.Stdout)["file"], name);  // JSON escapes its own
  EXPECT_EQ(run.ExitStatus, 1);
  // Standard output on a terminal, standard error not: the error line is
  // the name's bytes.
  const ChildResult piped = RunCassinfo(dir.Path(""), {"--json", name}, {.Output = Stdout::Terminal});
  EXPECT_EQ(piped.Stderr, "cassinfo: " + name + ": File " + name + " not found\n");
}

// Gives the whole matching lines in their order, so that comparing the list shows a forged line as
// one too many.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : SplitLines(text)) {
    if (line.starts_with(start)) found.push_back(line);
  }
  return found;
}

TEST(CassinfoNames, NoNameForgesALine) {
  TempDir dir;
  // Printed raw, this name would break into two lines, the second looking like a heading of the
  // byte listing.
  const std::string forged = "x\n# forged.wav";
  const std::vector<std::uint8_t> recording = tapegen::TapeWav(
      {.Header = tapegen::HeaderBlock('B', "ONE\nResult"), .Body = tapegen::PseudoRandomBytes(256)});
  dir.Write("a.wav", recording);
  dir.Write(forged, recording);

  const ChildResult listing = RunCassinfo(dir.Path(""), {"--list=bytes", "a.wav", forged});
  EXPECT_EQ(LinesStartingWith(listing.Stdout, "#"),
            (std::vector<std::string>{"# a.wav", "# x\\x0A# forged.wav"}));

  // The second file does not exist. Its name holds a newline, a backslash and a byte that is no
  // UTF-8. The backslash is doubled in the report, so that an escape such as \x0A cannot be
  // confused with a name that holds those four characters.
  const ChildResult report = RunCassinfo(dir.Path(""), {forged, "y\nResult: a\\b \xFF.wav"});
  EXPECT_EQ(LinesStartingWith(report.Stdout, "File: "),
            (std::vector<std::string>{"File: x\\x0A# forged.wav", "File: y\\x0AResult: a\\\\b \\xFF.wav"}));
  EXPECT_EQ(LinesStartingWith(report.Stdout, "#"), std::vector<std::string>{});
  // One line for each file and none from the names or the tape's header, which hold "Result" after
  // a newline too. The 512 bytes are the header block of 256 and the body of 256.
  EXPECT_EQ(LinesStartingWith(report.Stdout, "Result"),
            (std::vector<std::string>{
                "Result: cassdec exits with status 0, writing an image of 512 bytes; it prints:",
                "Result: cassdec exits with status 1, writing nothing; it prints:"}));
  EXPECT_EQ(LinesStartingWith(report.Stdout, "  | Program name:"),
            std::vector<std::string>{"  | Program name:   ONE\\x0AResult"});
  EXPECT_EQ(LinesStartingWith(report.Stdout, "  | File "),
            std::vector<std::string>{"  | File y\\x0AResult: a\\\\b \\xFF.wav not found"});
}

TEST(CassinfoNames, ANameThatIsNotUtf8HasItsBytesInJson) {
  TempDir dir;
  const std::string latin1 = "\xFF.wav", utf8 = "\xC3\xBF.wav";  // both show as "ÿ.wav"
  dir.Write(latin1, tapegen::WavFile({}));
  dir.Write(utf8, tapegen::WavFile({}));
  const std::vector<std::string> lines =
      SplitLines(RunCassinfo(dir.Path(""), {"--json", latin1, utf8}).Stdout);
  ASSERT_EQ(lines.size(), 2u);
  const json first = json::parse(lines[0]), second = json::parse(lines[1]);
  // The byte FF is shown as the character U+00FF, whose UTF-8 is C3 BF, so both files have the
  // same "file" text. Only "file_hex", given for the name that is not UTF-8, tells them apart.
  EXPECT_EQ(first["file"], utf8);
  EXPECT_EQ(first["file_hex"], "FF2E776176");
  EXPECT_EQ(second["file"], utf8);
  EXPECT_FALSE(second.contains("file_hex"));
}

TEST(CassinfoNames, APictureOfANameWithCharactersXmlLeavesOutParses) {
  TempDir dir;
  // XML 1.0 allows U+FFFD but neither U+FFFE nor U+FFFF, so the picture must spell out the bytes
  // of the first two and may keep the third.
  const std::string stem = "a\xEF\xBF\xBE b\xEF\xBF\xBF c\xEF\xBF\xBD";  // U+FFFE, U+FFFF, U+FFFD
  dir.Write(stem + ".wav", tapegen::TapeWav({.Header = tapegen::HeaderBlock('B', "ONE", 0, 256),
                                             .Body = tapegen::PseudoRandomBytes(256)}));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "--json", stem + ".wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  const ChildResult check =
      RunProgram("/usr/bin/xmllint", dir.Path(""), {"--noout", "--nonet", stem + ".svg"});
  // With --noout, xmllint prints nothing for a well-formed file, so empty standard error means
  // that the picture parsed.
  EXPECT_EQ(check.Stderr, "");
  EXPECT_EQ(check.ExitStatus, 0);
  const std::vector<std::uint8_t> svg = dir.Read(stem + ".svg");
  EXPECT_NE(std::string(svg.begin(), svg.end()).find("a\\xEF\\xBF\\xBE b\\xEF\\xBF\\xBF c\xEF\xBF\xBD.wav"),
            std::string::npos);
}

TEST(CassinfoBatch, AFileThatShrinksWhileMappedIsAnErrorOfItsOwn) {
  TempDir dir;
  const std::vector<std::uint8_t> recording = tapegen::TapeWav(
      {.Header = tapegen::HeaderBlock('B', "BATCH"), .Body = tapegen::PseudoRandomBytes(512)});
  ASSERT_GT(recording.size(), 3 * 4096u);  // pages beyond the first are lost
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) dir.Write(name, recording);
  // The fault is aimed at b.wav, the middle file, so that the run shows both that the file before
  // it is unharmed and that the one after it is still read.
  std::vector<std::string> environment = FaultInjection("shrink-at-close");
  environment.emplace_back("CASSDEC_FAULT_FILE=b.wav");

  const ChildResult run =
      RunCassinfo(dir.Path(""), {"--json", "a.wav", "b.wav", "c.wav"}, {.Environment = environment});
  EXPECT_EQ(run.Stderr, "cassinfo: b.wav: Read beyond end of file\n");
  EXPECT_EQ(run.ExitStatus, 1);
  // Touching a mapped page beyond the file's new end raises SIGBUS; cassinfo must turn that into
  // an error and not die of the signal.
  EXPECT_EQ(run.Signal, 0);
  const std::vector<std::string> lines = SplitLines(run.Stdout);
  // The failed file keeps its line, so the output still has one line for each argument, in order.
  ASSERT_EQ(lines.size(), 3u) << run.Stdout;
  const json a = json::parse(lines[0]), b = json::parse(lines[1]), c = json::parse(lines[2]);
  EXPECT_EQ(b["file"], "b.wav");
  EXPECT_EQ(b["error"], "Read beyond end of file");
  EXPECT_EQ(b["result"]["exit_status"], 1);
  EXPECT_EQ(b["result"]["stderr"], json::array({"cassdec: Read beyond end of file"}));
  EXPECT_EQ(b["result"]["image_bytes"], nullptr);
  EXPECT_EQ(b["header"], nullptr);
  for (const json* whole : {&a, &c}) {
    EXPECT_FALSE(whole->contains("error"));
    EXPECT_EQ((*whole)["result"]["exit_status"], 0);
    // 768 bytes: the header block of 256 and the body of 512.
    EXPECT_EQ((*whole)["result"]["image_bytes"], 768);
  }
  EXPECT_EQ(c["file"], "c.wav");

  // cassdec keeps its one line and its status.
  dir.Write("b.wav", recording);
  const ChildResult cassdec = RunCassdec(dir.Path(""), {"b.wav"}, {.Environment = environment});
  EXPECT_EQ(cassdec.Stderr, "cassdec: Read beyond end of file\n");
  EXPECT_EQ(cassdec.ExitStatus, 1);
  // The failed run must leave no image behind, not even a partial one.
  EXPECT_FALSE(fs::exists(dir.Root / "b.bin"));
}

}  // namespace
}  // namespace cassdec::test
