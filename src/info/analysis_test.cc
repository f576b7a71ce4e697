#include "info/analysis.h"

#include <gtest/gtest.h>

#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using tapegen::Signal;

Analysis Analyse(const std::vector<std::uint8_t>& wav) {
  Analysis a;
  AnalyseSamples(CopyToSampleBuffer(wav), a);
  a.Findings = FindingsFor(a);
  return a;
}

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
  EXPECT_EQ(a.Trace.Sections[0].Bit, 64 + 8 + 256 * 8 + 64 + 8);
  EXPECT_EQ(a.Trace.Sections[1].Bit, a.Trace.Sections[0].Bit + 256 * 8 + 64 + 8);
  EXPECT_EQ(a.Trace.Sections[1].Bytes, 256);
  // Bit 0's cycle starts at the first sample; bit 1's after 16 samples and the skipped one.
  EXPECT_EQ(SampleOfBit(a, 0), 44);
  EXPECT_EQ(SampleOfBit(a, 1), 61);
  EXPECT_EQ(SampleOfBit(a, a.Bits->N), -1);
  const std::vector<std::int32_t> byteBits = BitsOfImageBytes(a);
  ASSERT_EQ(byteBits.size(), StoredBytes(*a.Image).size());
  EXPECT_EQ(byteBits[0], 72);
  EXPECT_EQ(byteBits[256], a.Trace.Sections[0].Bit);
}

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
  EXPECT_EQ(Analyse(tapegen::WavFile(Signal().Cycles({8, 8}, 100).Samples)).End, DecodingEnd::NoHeaderStart);
}

TEST(Analysis, TimesAreMinutesSecondsAndMilliseconds) {
  EXPECT_EQ(TimeOf(0), "00:00.000");
  EXPECT_EQ(TimeOf(44099), "00:00.999");
  EXPECT_EQ(TimeOf(44100 * 61 + 4410), "01:01.100");
  EXPECT_EQ(TimeOf(std::int64_t{44100} * 45 * 60), "45:00.000");
}

}  // namespace
}  // namespace cassdec::info
