/*
 * Runs the analysis on recordings synthesised in memory and compares its figures with values
 * worked out from the cycle shapes and the tape layout. The tests cover the clean case, the
 * reasons for which decoding ends, counts around the threshold, slices against the whole
 * recording, and times. The last two check when the output stage is asked, and that admission from
 * the first bytes agrees with the analysis of the full file.
 */
#include "info/analysis.h"

#include <gtest/gtest.h>

#include "info/json_report.h"
#include "signal/wav_header.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::CycleShape;
using tapegen::Signal;

// Shortens the calls for tests that need no name, view or output stage. The full function is
// reached as info::Analyse.
Analysis Analyse(const std::vector<std::uint8_t>& wav) { return info::Analyse(CopyToSampleBuffer(wav), ""); }

// The 512 body bytes make two blocks of 256, hence two sections below.
TEST(Analysis, CleanTapeHasItsPeaksSectionsAndNoFindings) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "CLEAN", 0, 512),
                           .Body = tapegen::PseudoRandomBytes(512)};
  const Analysis a = Analyse(tapegen::TapeWav(tape));
  EXPECT_EQ(a.ExitStatus, 0);
  EXPECT_EQ(a.End, DecodingEnd::NoFurtherBlock);
  EXPECT_EQ(a.Cycles.ShortPeak, 15);  // 8 high, 8 low, counted one short
  EXPECT_EQ(a.Cycles.LongPeak, 31);   // 16 high, 16 low
  EXPECT_EQ(a.Cycles.NearThreshold, 0);
  EXPECT_TRUE(a.Findings.empty()) << a.Findings.front().Message;
  // The start byte after 64 zero bits; each block after its own leader and start byte.
  EXPECT_EQ(a.Trace.HeaderStart, 64);
  ASSERT_EQ(a.Trace.Sections.size(), 2u);
  // That is bit 2192: 72 for the leader and start byte, 2048 for the header block, and 72 more
  // before the first data block. The second block follows 2120 bits later, at 4312.
  EXPECT_EQ(a.Trace.Sections[0].Bit, 64 + 8 + 256 * 8 + 64 + 8);
  EXPECT_EQ(a.Trace.Sections[1].Bit, a.Trace.Sections[0].Bit + 256 * 8 + 64 + 8);
  EXPECT_EQ(a.Trace.Sections[1].Bytes, 256);
  // Bit 0's cycle starts at the first sample; bit 1's after 16 samples and the skipped one.
  EXPECT_EQ(SampleOfBit(a, 0), 44);
  EXPECT_EQ(SampleOfBit(a, 1), 61);
  // N is the number of bits, so it is the first position with no start.
  EXPECT_EQ(SampleOfBit(a, a.Bits->N), -1);
  const std::vector<std::int32_t> byteBits = BitsOfImageBytes(a);
  // One position for each stored byte; a mismatch would shift all the bytes after it.
  ASSERT_EQ(byteBits.size(), StoredBytes(*a.Image).size());
  EXPECT_EQ(byteBits[0], 72);
  // The header takes indices 0 to 255, so index 256 is the first body byte.
  EXPECT_EQ(byteBits[256], a.Trace.Sections[0].Bit);
}

// The random header has no program type to go by, so its body is read as a stream to the end. The
// 'X' header is read well but names a type without a body. In the last case 40 tail bits follow
// the header and no start byte is found in them.
TEST(Analysis, DecodingEndsForItsReason) {
  struct Case {
    tapegen::Tape Recording;
    DecodingEnd End;
  };
  const std::vector<Case> cases = {
      {{.Header = tapegen::HeaderBlock('O', "S"), .Body = {1, 2, 3}, .BodyLayout = tapegen::Layout::Stream},
       DecodingEnd::BodyBound},
      {{.Header = tapegen::PseudoRandomBytes(256), .Body = {1, 2}, .BodyLayout = tapegen::Layout::Data},
       DecodingEnd::BodyBound},
      {{.Header = tapegen::HeaderBlock('X', "X"), .Body = {}, .BodyLayout = tapegen::Layout::Stream},
       DecodingEnd::NoBody},
      {{.Header = tapegen::HeaderBlock('O', "S"),
        .Body = {},
        .BodyLayout = tapegen::Layout::Data,
        .TailBits = 40},
       DecodingEnd::NoDataStart},
  };
  for (const Case& c : cases) {
    const Analysis a = Analyse(tapegen::TapeWav(c.Recording));
    EXPECT_EQ(a.End, c.End);
  }
  // Cycles of 16 samples are all zeros, so the start byte's ones never come.
  EXPECT_EQ(Analyse(tapegen::WavFile(Signal().Cycles({8, 8}, 100).Samples)).End, DecodingEnd::NoHeaderStart);
}

// Both sides of each boundary are listed: 5 and 6, 22 and 23, 26 and 27. The first and last rows
// reach well into the outer kinds.
TEST(Analysis, EachCountIsOneKindOfCycle) {
  const std::vector<std::pair<std::int32_t, CycleKind>> cases = {
      {0, CycleKind::Noise}, {5, CycleKind::Noise},  {6, CycleKind::Short}, {22, CycleKind::Short},
      {23, CycleKind::Near}, {24, CycleKind::Near},  {25, CycleKind::Near}, {26, CycleKind::Near},
      {27, CycleKind::Long}, {400, CycleKind::Long},
  };
  for (const auto& [count, kind] : cases) EXPECT_EQ(KindOfCount(count), kind) << count;
}

TEST(Analysis, CyclesNearTheThresholdAreCountedAndPlaced) {
  // A steady tone counts its first cycle in full and every later one a
  // sample short: 13 high, 14 low gives one 27 and then ones of exactly 26.
  struct Case {
    CycleShape Shape;
    std::int64_t Near;
  };
  // Lengths of 28 count 28 once and then 27, just above the range, so none is near. Lengths of 24
  // count 24 and then 23, so all 200 are. Lengths of 23 count 23 once and then 22, so only the
  // first is. Lengths of 12 stay far below.
  for (const auto& [shape, near] :
       {Case{{13, 14}, 199}, Case{{14, 14}, 0}, Case{{12, 12}, 200}, Case{{11, 12}, 1}, Case{{6, 6}, 0}}) {
    // Names the failing case by its cycle length in samples.
    SCOPED_TRACE(shape.High + shape.Low);
    const Analysis a = Analyse(tapegen::WavFile(Signal().Cycles(shape, 200).Mid(4).Samples));
    ASSERT_EQ(a.Cycles.Cycles, 200);
    EXPECT_EQ(a.Cycles.NearThreshold, near);
    // The slices hold the samples of those cycles as near the threshold, and no others.
    std::int64_t nearSamples = 0, counted = 0;
    for (const Slice& slice : a.Slices) {
      nearSamples += slice.Near;
      counted += slice.Noise + slice.Short + slice.Near + slice.Long;
    }
    // The expected sums come from the trace itself, without slices, so they show whether cutting
    // cycles at slice borders loses or doubles samples.
    std::int64_t expected = 0, all = 0;
    for (const std::int32_t count : a.Trace.Cycles.Count) {
      all += count;
      if (KindOfCount(count) == CycleKind::Near) expected += count;
    }
    EXPECT_EQ(nearSamples, expected);
    EXPECT_EQ(counted, all);
  }
}

// Twenty seconds of hiss before the tape and thirty seconds of level 128 after it must not be
// reported as a problem when the tape itself decodes.
TEST(Analysis, ATapeThatConvertsAmidLongSilenceGetsNoFinding) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "QUIET", 0, 256),
                           .Body = tapegen::PseudoRandomBytes(256)};
  Signal recording;
  recording.Hiss(std::int64_t{44100} * 20);
  const std::vector<std::uint8_t> cycles = tapegen::RenderTape(tape).Samples;
  recording.Samples.insert(recording.Samples.end(), cycles.begin(), cycles.end());
  recording.Run(128, 44100 * 30);
  const Analysis a = Analyse(tapegen::WavFile(recording.Samples));
  EXPECT_EQ(a.ExitStatus, 0);
  // Confirms that the recording really is more than half dead zone; otherwise the empty findings
  // would say nothing about silence.
  EXPECT_GT(a.Signal.Mid * 2, a.Signal.Samples) << "mostly silence";
  EXPECT_TRUE(a.Findings.empty()) << a.Findings.front().Code << ": " << a.Findings.front().Message;
}

TEST(Analysis, TheSlicesCoverTheViewAndTheSummaryTheWhole) {
  const std::vector<std::uint8_t> wav = tapegen::TapeWav(
      {.Header = tapegen::HeaderBlock('B', "VIEW"), .Body = tapegen::PseudoRandomBytes(512)});
  const Analysis whole = Analyse(wav);
  ASSERT_EQ(whole.Slices.size(), static_cast<std::size_t>(SliceCount));
  // The first sample follows the 44-byte header, since slices are placed by index in the file.
  EXPECT_EQ(whole.Slices.front().First, 44);
  EXPECT_EQ(whole.Slices.back().First + whole.Slices.back().Samples, static_cast<std::int64_t>(wav.size()));

  const Analysis part = info::Analyse(CopyToSampleBuffer(wav), "", {.First = 20000, .End = 30000});
  // The 10000 samples of the view still fill all 600 slices, with 16 or 17 samples each.
  ASSERT_EQ(part.Slices.size(), static_cast<std::size_t>(SliceCount));
  EXPECT_EQ(part.Slices.front().First, 20000);
  EXPECT_EQ(part.Slices.back().First + part.Slices.back().Samples, 30000);
  std::int64_t samples = 0, counted = 0;
  for (const Slice& slice : part.Slices) {
    samples += slice.Samples;
    counted += slice.Noise + slice.Short + slice.Near + slice.Long;
  }
  // The slices' lengths add up to the view, so together with the two ends above there are no gaps
  // or overlaps.
  EXPECT_EQ(samples, 10000);
  EXPECT_GT(counted, 9000) << "the cycles' samples in the view, less the dead zone";
  EXPECT_LE(counted, 10000);
  // The report's figures are the whole recording's either way.
  EXPECT_EQ(part.Signal.Samples, whole.Signal.Samples);
  EXPECT_EQ(part.Signal.High, whole.Signal.High);
  EXPECT_EQ(part.Signal.Low, whole.Signal.Low);
  EXPECT_EQ(part.Signal.MeanLevel, whole.Signal.MeanLevel);
  EXPECT_EQ(part.Cycles.Histogram, whole.Cycles.Histogram);

  // A view past the end holds no slices.
  const Analysis past = info::Analyse(CopyToSampleBuffer(wav), "", {.First = 10'000'000});
  EXPECT_TRUE(past.Slices.empty());
  // Levels are still counted over the whole file when no slice is made.
  EXPECT_EQ(past.Signal.High, whole.Signal.High);
}

TEST(Analysis, TimesAreMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(TimeOf(0), "00:00.000");
  // One sample short of a second is 999.98 ms, which is cut, not rounded up to 01.000.
  EXPECT_EQ(TimeOf(44099), "00:00.999");
  // 61 seconds and a tenth: 4410 samples at 44100 a second are 100 ms.
  EXPECT_EQ(TimeOf(44100 * 61 + 4410), "01:01.100");
  EXPECT_EQ(TimeOf(std::int64_t{44100} * 45 * 60), "45:00.000");
}

// Analyse asks the output stage once where the decoding gives an image, and
// not at all where cassdec stops before it.
TEST(Analyse, AsksTheOutputStageOnlyForAnImage) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    int Asked;
  };
  // One recording that gives an image, then three that stop earlier: in decoding, at the format,
  // and at the header's length.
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
    const Analysis a =
        info::Analyse(CopyToSampleBuffer(c.Bytes), "t.wav", {}, [&asked]() -> std::optional<Refusal> {
          // The stage refuses, so that its answer can be traced into the analysis below; the
          // counter would also show a second call.
          ++asked;
          return Refusal::OutputIsInput;
        });
    EXPECT_EQ(asked, c.Asked);
    if (c.Asked == 1) {
      // The name t.wav became t.bin, so the line is about the output path and comes after what the
      // decoding printed.
      EXPECT_EQ(a.Stdout.back(), "Output file t.bin is the input file");
      EXPECT_EQ(a.Refused, Refusal::OutputIsInput);
    }
  }
}

// The page's admitting step and the analysis of the whole bytes refuse a
// file alike, with cassdec's lines and cassinfo's reasons.
TEST(Admit, RefusesAsCassdecDoes) {
  // Size is given apart from Bytes, so a file over the limit can be tested from a small buffer
  // that stands for its beginning.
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
    // A description needs a complete header, which the 43-byte file does not have.
    EXPECT_EQ(a->Wav.has_value(), c.Refused != Refusal::IoFailure);
    EXPECT_EQ(VerdictOf(*a), Verdict::Fails);
    // Only where the bytes are the whole file can the full analysis be run for comparison, which
    // leaves out the too large case. Comparing the JSON reports checks all the reported fields at
    // once.
    if (c.Size == static_cast<std::int64_t>(c.Bytes.size())) {
      EXPECT_EQ(JsonReport(info::Analyse(CopyToSampleBuffer(c.Bytes), "a.wav")), JsonReport(*a));
    }
  }
  // The same bytes pass with their true size, so the refusal above came from the size alone.
  EXPECT_FALSE(Admit("a.wav", mono, static_cast<std::int64_t>(mono.size())));
  // The format's finding comes with its refusal.
  const std::optional<Analysis> stereo = Admit("a.wav", tapegen::WavFile({}, {.Channels = 2}), 44);
  ASSERT_TRUE(stereo);
  ASSERT_FALSE(stereo->Findings.empty());
  EXPECT_EQ(stereo->Findings.front().Code, "format");
}

}  // namespace
}  // namespace cassdec::info
