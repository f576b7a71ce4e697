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
  a.Hints = HintsFor(a);
  return a;
}

// The hints, by the words that start them.
std::vector<std::string> HintStarts(const Analysis& a) {
  std::vector<std::string> starts;
  for (const std::string& hint : a.Hints) starts.push_back(hint.substr(0, hint.find(':')));
  return starts;
}

bool HasHint(const Analysis& a, std::string_view words) {
  return std::any_of(a.Hints.begin(), a.Hints.end(),
                     [&](const std::string& hint) { return hint.find(words) != std::string::npos; });
}

TEST(Analysis, CleanTapeHasItsPeaksSectionsAndNoHints) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "CLEAN"),
                           .Body = tapegen::PseudoRandomBytes(512)};
  const Analysis a = Analyse(tapegen::TapeWav(tape));
  EXPECT_EQ(a.ExitStatus, 0);
  EXPECT_EQ(a.End, DecodingEnd::NoFurtherBlock);
  EXPECT_EQ(a.Cycles.ShortPeak, 15);  // 8 high, 8 low, counted one short
  EXPECT_EQ(a.Cycles.LongPeak, 31);   // 16 high, 16 low
  EXPECT_EQ(a.Cycles.NearThreshold, 0);
  EXPECT_TRUE(a.Hints.empty()) << a.Hints.front();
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

TEST(Analysis, EachHintFollowsFromItsMeasurement) {
  struct Case {
    const char* Name;
    Signal Recording;
    std::string Hint;
  };
  Signal quiet;
  quiet.Cycles({8, 8}, 20).Hiss(10000);
  Signal clipped;
  for (int i = 0; i < 300; ++i) clipped.Run(255, 8).Run(0, 8);
  Signal offCentre;
  offCentre.Cycles({14, 3}, 300);
  Signal nearThreshold;
  nearThreshold.Cycles({12, 13}, 300);
  Signal noOnes;
  noOnes.Cycles({8, 8}, 300);
  Signal noZeros;
  noZeros.Cycles({16, 16}, 300);
  Signal dropout;
  dropout.Cycles({8, 8}, 300).Cycles({1, 2}, 100).Cycles({16, 16}, 300);
  const std::vector<Case> cases = {
      {"quiet", quiet, "of the samples lie in the dead zone"},
      {"clipped", clipped, "are clipped at 0 or 255"},
      {"off-centre", offCentre, "lie above the centre"},
      {"near the threshold", nearThreshold, "within two of the threshold"},
      {"no ones", noOnes, "there are no ones"},
      {"no zeros", noZeros, "there are no zeros"},
      {"bits but no start byte", noOnes, "bits but no start byte"},
      {"noise", dropout, "noise or a dropout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Analysis a = Analyse(tapegen::WavFile(c.Recording.Samples));
    EXPECT_TRUE(HasHint(a, c.Hint)) << testing::PrintToString(a.Hints);
  }
  // A clean tape shows none of them.
  const Analysis clean = Analyse(tapegen::TapeWav({.Header = tapegen::HeaderBlock('O', "CLEAN"),
                                                   .Body = tapegen::PseudoRandomBytes(300),
                                                   .BodyLayout = tapegen::Layout::Stream}));
  EXPECT_EQ(HintStarts(clean), std::vector<std::string>{});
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
