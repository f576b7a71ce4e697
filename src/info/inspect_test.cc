#include "info/inspect.h"

#include <gtest/gtest.h>

#include "info/json_report.h"
#include "recordings.h"
#include "signal/wav_header.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::info {
namespace {

SampleBuffer Copy(const std::vector<std::uint8_t>& bytes) { return CopyToSampleBuffer(bytes); }

// The file on the disk and its bytes in memory give the same analysis,
// findings and verdict included, where nothing stands in the image's way.
TEST(Inspect, GivesWhatAnalyseGivesForTheFilesBytes) {
  for (const test::Recording& c : test::Recordings()) {
    SCOPED_TRACE(c.Name);
    const test::TempDir dir;
    dir.Write("t.wav", c.Bytes);
    const Inspection inspected = Inspect(dir.Path("t.wav"));
    std::optional<Analysis> refused =
        Admit(dir.Path("t.wav"), c.Bytes, static_cast<std::int64_t>(c.Bytes.size()));
    const Analysis expected = refused ? std::move(*refused) : Analyse(Copy(c.Bytes), dir.Path("t.wav"));
    // A file shorter than a header has no size for cassinfo: its read fails first.
    if (c.Bytes.size() >= static_cast<std::size_t>(WavHeaderSize)) {
      EXPECT_EQ(JsonReport(inspected.Analysis), JsonReport(expected));
    }
    EXPECT_EQ(inspected.Analysis.Refused, expected.Refused);
    EXPECT_EQ(inspected.Analysis.Stdout, expected.Stdout);
    EXPECT_EQ(inspected.Analysis.Stderr, expected.Stderr);
    EXPECT_TRUE(inspected.File.Read);
    EXPECT_TRUE(inspected.File.Directory);
    // The output stage is asked exactly where the decoding gives an image.
    EXPECT_EQ(inspected.File.Output.has_value(),
              !expected.Refused || expected.Refused == Refusal::CannotWrite);
  }
}

// What writing the image would answer changes cassdec's answer, and only
// that: the findings stay those of the bytes.
TEST(Inspect, AnImageThatCannotBeWrittenChangesOnlyCassdecsAnswer) {
  const std::vector<std::uint8_t> wav =
      tapegen::TapeWav({.Header = tapegen::HeaderBlock('B', "ONE"), .Body = tapegen::PseudoRandomBytes(256)});
  const test::TempDir dir;
  dir.Write("t.wav", wav);
  dir.MakeDirectory("t.bin");
  const Inspection inspected = Inspect(dir.Path("t.wav"));
  const Analysis written = Analyse(Copy(wav), dir.Path("t.wav"));
  const Analysis& a = inspected.Analysis;
  EXPECT_EQ(inspected.File.Output, PendingOutcome::Refused);
  EXPECT_EQ(a.Refused, Refusal::CannotWrite);
  EXPECT_EQ(a.ExitStatus, 1);
  EXPECT_FALSE(a.ImageBytes);
  std::vector<std::string> lines = written.Stdout;
  lines.push_back("Unable to open " + dir.Path("t.bin") + " for writing");
  EXPECT_EQ(a.Stdout, lines);
  EXPECT_EQ(written.ExitStatus, 0);
  ASSERT_EQ(a.Findings.size(), written.Findings.size());
  for (std::size_t i = 0; i < a.Findings.size(); ++i)
    EXPECT_EQ(a.Findings[i].Message, written.Findings[i].Message);
  EXPECT_EQ(VerdictOf(a), Verdict::Fails);
}

}  // namespace
}  // namespace cassdec::info
