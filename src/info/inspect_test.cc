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

// Analyse asks the output stage once where the decoding gives an image, and
// not at all where cassdec stops before it.
TEST(Analyse, AsksTheOutputStageOnlyForAnImage) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    int Asked;
  };
  const Case cases[] = {
      {"converts",
       tapegen::TapeWav({.Header = tapegen::HeaderBlock('B', "ONE"), .Body = tapegen::PseudoRandomBytes(64)}),
       1},
      {"no start byte", tapegen::WavFile(tapegen::Signal().Cycles({8, 8}, 3000).Samples), 0},
      {"stereo", tapegen::WavFile({}, {.Channels = 2}), 0},
      {"shorter than a header", std::vector<std::uint8_t>(10, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int asked = 0;
    const Analysis a = Analyse(Copy(c.Bytes), "t.wav", {}, [&asked]() -> std::optional<Refusal> {
      ++asked;
      return Refusal::OutputIsInput;
    });
    EXPECT_EQ(asked, c.Asked);
    if (c.Asked == 1) {
      EXPECT_EQ(a.Stdout.back(), "Output file t.bin is the input file");
      EXPECT_EQ(a.Refused, Refusal::OutputIsInput);
    }
  }
}

// The page's admitting step and the analysis of the whole bytes refuse a
// file alike, with cassdec's lines and cassinfo's reasons.
TEST(Admit, RefusesAsCassdecDoes) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::int64_t Size;
    Refusal Refused;
    std::vector<std::string> Stdout, Stderr;
    std::string Error;
  };
  const std::vector<std::uint8_t> mono = tapegen::WavFile(std::vector<std::uint8_t>(100, 128));
  const std::string format = "Invalid WAV format: should be 44100 Hz, 8-bit, mono";
  const Case cases[] = {
      {"short",
       std::vector<std::uint8_t>(43, 0),
       43,
       Refusal::IoFailure,
       {},
       {"cassdec: Read beyond end of file"},
       "Read beyond end of file (the file is shorter than a 44-byte WAV header)"},
      {"16 bits",
       tapegen::WavFile({}, {.BitsPerSample = 16}),
       44,
       Refusal::InvalidFormat,
       {format},
       {},
       format},
      {"too large",
       mono,
       MaxWavFileSize + 1,
       Refusal::TooLarge,
       {"File a.wav is too large"},
       {},
       "File a.wav is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<Analysis> a = Admit("a.wav", c.Bytes, c.Size);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Refused, c.Refused);
    EXPECT_EQ(a->Stdout, c.Stdout);
    EXPECT_EQ(a->Stderr, c.Stderr);
    EXPECT_EQ(a->Error, c.Error);
    EXPECT_EQ(a->FileSize, c.Size);
    EXPECT_EQ(a->ExitStatus, 1);
    EXPECT_EQ(a->Wav.has_value(), c.Refused != Refusal::IoFailure);
    EXPECT_EQ(VerdictOf(*a), Verdict::Fails);
    if (c.Size == static_cast<std::int64_t>(c.Bytes.size())) {
      EXPECT_EQ(JsonReport(Analyse(Copy(c.Bytes), "a.wav")), JsonReport(*a));
    }
  }
  EXPECT_FALSE(Admit("a.wav", mono, static_cast<std::int64_t>(mono.size())));
  // The format's finding comes with its refusal.
  const std::optional<Analysis> stereo = Admit("a.wav", tapegen::WavFile({}, {.Channels = 2}), 44);
  ASSERT_TRUE(stereo);
  ASSERT_FALSE(stereo->Findings.empty());
  EXPECT_EQ(stereo->Findings.front().Code, "format");
}

}  // namespace
}  // namespace cassdec::info
