/*
 * Pins the exact wording of each answer, since users see these lines as they stand. The tests go
 * from the bottom up: the text of a status code, then the line of each refusal, then the line of a
 * writer of another file. Expected lines are spelled out rather than built from the code under
 * test, except for the decoder's own messages.
 */
#include "front/answer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace cassdec {
namespace {

TEST(IoFailureText, NamesTheFailureByItsMeaning) {
  // Several codes share a text on purpose. EPIPE and EIO have no case of their own and show the
  // fallback, whose number is built at run time because it may differ between systems.
  std::vector<std::pair<IoStatus, std::string>> cases = {
      {IoShortRead, "Read beyond end of file"},
      {IoShortWrite, "Disk full"},
      {IoOutOfMemory, "Out of memory"},
      {ENOSPC, "Disk full"},
      {ENOENT, "File not found"},
      {ENAMETOOLONG, "Invalid filename"},
      {ENOTDIR, "Invalid filename"},
      {EMFILE, "Too many open files"},
      {ENFILE, "Too many open files"},
      {EACCES, "File access denied"},
      {EPERM, "File access denied"},
      {EROFS, "File access denied"},
      {EPIPE, "I/O error " + std::to_string(EPIPE)},
      {EIO, "I/O error " + std::to_string(EIO)},
  };
#ifdef EDQUOT
  // Added under the same guard as the case it tests, so the table matches the platform.
  cases.emplace_back(EDQUOT, "Disk full");
#endif
#ifdef ELOOP
  cases.emplace_back(ELOOP, "Invalid filename");
#endif
  for (const auto& [status, text] : cases) EXPECT_EQ(IoFailureText(status), text) << status;
}

// Each answer's line as cassdec prints it, the path put in byte for byte.
TEST(RefusalLine, GivesEachAnswersLine) {
  // The "%s" and the escape byte would show a path being read as a format or masked on its way
  // into the line.
  const std::string path = "dir/a %s\x1B.wav";
  const std::vector<std::pair<Refusal, std::string>> cases = {
      {Refusal::NotFound, "File " + path + " not found"},
      {Refusal::CannotOpen, "Unable to open " + path + " for reading"},
      {Refusal::InvalidFormat, "Invalid WAV format: should be 44100 Hz, 8-bit, mono"},
      {Refusal::TooLarge, "File " + path + " is too large"},
      {Refusal::HeaderStartNotFound, "Header start byte not found"},
      {Refusal::DataStartNotFound, "Data start byte not found"},
      {Refusal::OutputIsInput, "Output file " + path + " is the input file"},
      {Refusal::CannotWrite, "Unable to open " + path + " for writing"},
      {Refusal::IoFailure, "Disk full"},
  };
  for (const auto& [refusal, line] : cases) {
    // ENOSPC goes in with every refusal, yet only the IoFailure line may say "Disk full"; the
    // others must ignore it.
    EXPECT_EQ(RefusalLine(refusal, path, ENOSPC), line) << line;
    EXPECT_EQ(OnStandardError(refusal), refusal == Refusal::IoFailure) << line;
  }
  // The decoder's failures are answered with its own lines.
  for (const FailureKind kind : {FailureKind::HeaderStartNotFound, FailureKind::DataStartNotFound}) {
    EXPECT_EQ(RefusalLine(RefusalOf(kind), path), FailureMessage(kind));
  }
}

// A writer of another file names the file in an I/O failure's line, and
// answers a refusal as cassdec answers its image's.
TEST(WriteFailureLine, NamesTheFileThatWasNotWritten) {
  // A short write counts as a full disk, and the path goes in front because that text names no
  // file.
  EXPECT_EQ(WriteFailureLine(Refusal::IoFailure, "t.svg", IoShortWrite), "t.svg: Disk full");
  EXPECT_EQ(WriteFailureLine(Refusal::CannotWrite, "t.svg", IoOk), "Unable to open t.svg for writing");
  EXPECT_EQ(WriteFailureLine(Refusal::OutputIsInput, "t.svg", IoOk), "Output file t.svg is the input file");
}

}  // namespace
}  // namespace cassdec
