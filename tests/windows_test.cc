// The program on Windows: CR LF line ends, backslash, slash and drive
// paths, and binary files whatever bytes they hold.

#include <gtest/gtest.h>

#include "child.h"
#include "tapegen/tape.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

const std::string Dashes = "--------------------------";

// A body with every byte value, the line-end and end-of-file bytes included.
std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> body(512);
  // The cast wraps at 256, so the 512 bytes hold 0 to 255 twice.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i);
  return body;
}

TEST(Windows, MessagesEndInCrLf) {
  TempDir dir;
  const ChildResult usage = RunCassdec(dir.Path(""), {});
  EXPECT_EQ(usage.Stdout, "Usage: cassdec file.wav\r\n\r\n");
  EXPECT_EQ(usage.ExitStatus, 1);
  const ChildResult missing = RunCassdec(dir.Path(""), {"nope.wav"});
  EXPECT_EQ(missing.Stdout, "File nope.wav not found\r\n");
  EXPECT_EQ(missing.ExitStatus, 1);
  // The file stops after its first four bytes. This message is expected on standard error, unlike
  // the two above, which are read from standard output.
  dir.Write("short.wav", {'R', 'I', 'F', 'F'});
  const ChildResult shortFile = RunCassdec(dir.Path(""), {"short.wav"});
  EXPECT_EQ(shortFile.Stderr, "cassdec: Read beyond end of file\r\n");
  EXPECT_EQ(shortFile.ExitStatus, 1);
}

TEST(Windows, ImagesAndReportsAreBinary) {
  std::vector<std::uint8_t> header = tapegen::HeaderBlock('B', "");
  // The length is given because the name holds a zero byte, which would otherwise end it. The
  // literal is split after \xFF since B, C, D and E are hex digits and would be read as part of
  // the escape: six bytes, then four, make ten.
  const std::string name(
      "A\0\r\n\x1A\xFF"
      "BCDE",
      10);
  std::copy(name.begin(), name.end(), header.begin() + 5);
  const tapegen::Tape tape{.Header = header, .Body = EveryByte()};
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(tape));
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  // The name must come back byte for byte. A text-mode stream would turn its \n into \r\n, so its
  // CR LF would arrive as CR CR LF.
  EXPECT_EQ(run.Stdout, "\r\n" + Dashes + "\r\nProgram type:   B\r\nProgram name:   " + name + "\r\n" +
                            Dashes + "\r\n\r\n");
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(tape));
}

TEST(Windows, OutputBesideTheInputWhateverTheSeparator) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "PATH"), .Body = EveryByte()};
  // No extension, a dot in the directory name, two dots in the file name, a trailing dot, and a
  // full path.
  for (const std::string input : {"old.dir\\tape", "old.dir/side.a.wav", "old.dir\\tape.", "ABSOLUTE"}) {
    TempDir dir;
    std::filesystem::create_directory(dir.Root / "old.dir");
    std::string path = input;
    std::string output;
    if (input == "ABSOLUTE") {  // a drive-letter path, c:\...\t.wav
      dir.Write("old.dir/t.wav", tapegen::TapeWav(tape));
      path = (dir.Root / "old.dir" / "t.wav").string();
      output = "old.dir/t.bin";
    } else {
      // Skips the seven characters of old.dir and the separator, whichever it is.
      const std::string file = input.substr(8);
      dir.Write("old.dir/" + file, tapegen::TapeWav(tape));
      const std::size_t dot = file.find_last_of('.');
      // Only the last extension is replaced: side.a.wav gives side.a.bin, while tape and tape.
      // both give tape.bin.
      output = "old.dir/" + (dot == std::string::npos ? file : file.substr(0, dot)) + ".bin";
    }
    SCOPED_TRACE(path);
    // Makes sure the full path really starts with a drive letter, and that no relative one does.
    ASSERT_EQ(path[1] == ':', input == "ABSOLUTE");
    const ChildResult run = RunCassdec(dir.Path(""), {path});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout;
    EXPECT_EQ(dir.Read(output), tapegen::ExpectedImage(tape));
  }
}

TEST(Windows, ReplacesAnImageButNeverItsInput) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "AGAIN"), .Body = EveryByte()};
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(tape));
  dir.Write("t.bin", {'o', 'l', 'd'});
  EXPECT_EQ(RunCassdec(dir.Path(""), {"t.wav"}).ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(tape));
  // The exact list also shows that no other file was left behind by the replacement.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));

  // A valid recording named t.bin, so its output name is its own name. The run must refuse and
  // leave the recording as it was.
  dir.Write("t.bin", tapegen::TapeWav(tape));
  const ChildResult self = RunCassdec(dir.Path(""), {"t.bin"});
  EXPECT_TRUE(self.Stdout.ends_with("Output file t.bin is the input file\r\n"));
  EXPECT_EQ(self.ExitStatus, 1);
  EXPECT_EQ(dir.Read("t.bin"), tapegen::TapeWav(tape));
}

TEST(Windows, CassinfoAgreesWithCassdecInCrLf) {
  // The 768 bytes expected below are the 256 of the header and the 512 of the body.
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "INFO", 0, 512), .Body = EveryByte()};
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(tape));
  const ChildResult report = RunCassinfo(dir.Path(""), {"t.wav"});
  EXPECT_EQ(report.ExitStatus, 0);
  EXPECT_TRUE(report.Stdout.starts_with("Verdict: converts: an image of 768 bytes\r\nFile: t.wav\r\n  size "))
      << report.Stdout;
  // The first LF must be the one in the first CR LF, so no bare LF comes before it.
  EXPECT_EQ(report.Stdout.find("\n", 0), report.Stdout.find("\r\n") + 1);
  EXPECT_NE(report.Stdout.find("Result: cassdec exits with status 0, writing an image of 768 bytes"),
            std::string::npos);
  const ChildResult json = RunCassinfo(dir.Path(""), {"--json", "t.wav"});
  EXPECT_TRUE(json.Stdout.ends_with("}\r\n"));
  EXPECT_NE(json.Stdout.find("\"image_bytes\":768"), std::string::npos);
  const ChildResult missing = RunCassinfo(dir.Path(""), {"nope.wav"});
  EXPECT_EQ(missing.Stderr, "cassinfo: nope.wav: File nope.wav not found\r\n");
  EXPECT_EQ(missing.ExitStatus, 1);
  // Checked before cassdec runs: cassinfo must not have written the image it describes.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
  // The real conversion has to bear out the status and size that cassinfo foretold.
  EXPECT_EQ(RunCassdec(dir.Path(""), {"t.wav"}).ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin").size(), 768u);
}

}  // namespace
}  // namespace cassdec::test
