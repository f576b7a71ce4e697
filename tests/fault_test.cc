// Damaged and foreign input: whatever the bytes, the run ends with status 0
// and an image, or status 1 with one known message and nothing changed.

#include <gtest/gtest.h>

#include <random>

#include "child.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

// Feeds truncated, random and altered recordings to the program and checks that each run ends in
// an orderly way. The tests only produce bytes; ExpectOrderlyEnd runs the program on them and
// accepts either a success with an image or a failure with a known message. The random generators
// have fixed seeds, so a failing recording can be produced again from the number in its trace.
const std::vector<std::string> FailureLines = {
    "Invalid WAV format: should be 44100 Hz, 8-bit, mono\n",
    "Header start byte not found\n",
    "Data start byte not found\n",
};

std::vector<std::uint8_t> ValidRecording() {
  return tapegen::TapeWav(
      {.Header = tapegen::HeaderBlock('B', "VALID"), .Body = tapegen::PseudoRandomBytes(512)});
}

// The message has to be a whole line, either the entire output or text right after a newline, so
// "xData start byte not found" does not count. Testing for equal sizes first keeps the index from
// going below zero.
bool EndsWithFailureLine(const std::string& out) {
  return std::any_of(FailureLines.begin(), FailureLines.end(), [&](const std::string& line) {
    return out.ends_with(line) && (out.size() == line.size() || out[out.size() - line.size() - 1] == '\n');
  });
}

// Runs the program on `bytes` and checks that it ended in order.
void ExpectOrderlyEnd(const std::vector<std::uint8_t>& bytes) {
  TempDir dir;
  dir.Write("t.wav", bytes);
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  ASSERT_EQ(run.Signal, 0) << "ended by a signal; stderr: " << run.Stderr;
  // The input must be unchanged whether the run succeeded or not.
  EXPECT_EQ(dir.Read("t.wav"), bytes);
  if (run.ExitStatus == 0) {
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
    // An image holds at least the 256-byte header block, even when no body follows.
    EXPECT_GE(dir.Read("t.bin").size(), 256u);
    return;
  }
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
  // Below 44 bytes the WAV header itself is incomplete, which is reported on standard error; later
  // failures go to standard output.
  if (bytes.size() < 44) {
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(run.Stderr, "cassdec: Read beyond end of file\n");
  } else {
    EXPECT_TRUE(EndsWithFailureLine(run.Stdout)) << run.Stdout;
    EXPECT_EQ(run.Stderr, "");
  }
}

TEST(Faults, EveryTruncationOfTheHeaderAndASampleOfLongerOnes) {
  const std::vector<std::uint8_t> valid = ValidRecording();
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 44; ++n) lengths.push_back(n);
  // Lengths grow by about half each time, 45, 84, 143 and so on, which covers a long recording in
  // few runs.
  for (std::size_t n = 45; n < valid.size(); n = n * 3 / 2 + 17) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    SCOPED_TRACE(testing::Message() << "first " << n << " bytes");
    ExpectOrderlyEnd({valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)});
  }
}

TEST(Faults, RandomBytesBehindAValidFormatHeader) {
  std::mt19937 random(7);
  for (int i = 0; i < 30; ++i) {
    std::vector<std::uint8_t> samples(random() % 60000);
    // Some recordings of any byte, some of short runs that read as cycles.
    for (std::size_t k = 0; k < samples.size(); ++k) {
      // Even recordings take any byte. Odd ones switch between 200 and 50, on either side of the
      // midpoint 128, with a divisor from 2 to 21 drawn anew for each sample, so the runs are
      // irregular.
      samples[k] =
          i % 2 == 0 ? static_cast<std::uint8_t>(random()) : ((k / (2 + random() % 20)) % 2 != 0 ? 200 : 50);
    }
    SCOPED_TRACE(testing::Message() << "recording " << i << ", " << samples.size() << " samples");
    ExpectOrderlyEnd(tapegen::WavFile(samples));
  }
}

TEST(Faults, FlippedBytesInAValidRecording) {
  const std::vector<std::uint8_t> valid = ValidRecording();
  std::mt19937 random(11);
  for (int i = 0; i < 30; ++i) {
    std::vector<std::uint8_t> damaged = valid;
    const int flips = 1 + static_cast<int>(random() % 40);
    for (int f = 0; f < flips; ++f) {
      // Now and then in the format header, mostly among the samples.
      const std::size_t at = random() % 8 == 0 ? random() % 44 : random() % damaged.size();
      // The mask is 1 to 255 and never 0, so each flip changes its byte, though a second flip at
      // the same place may restore it.
      damaged[at] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    SCOPED_TRACE(testing::Message() << "recording " << i << ", " << flips << " flips");
    ExpectOrderlyEnd(damaged);
  }
}

}  // namespace
}  // namespace cassdec::test
