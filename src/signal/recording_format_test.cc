#include "signal/recording_format.h"

#include <gtest/gtest.h>

#include <string>

#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tapegen/signal.h"
#include "tapegen/wav.h"

namespace cassdec {
namespace {

bool Accepts(tapegen::WavFormat format) {
  const std::vector<std::uint8_t> file = tapegen::WavFile({}, format);
  return HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize>(file.data(), WavHeaderSize));
}

TEST(RecordingFormat, IsTheOneTheHeaderCheckAcceptsAndTheMessagesName) {
  EXPECT_TRUE(Accepts({RecordingChannels, RecordingRate, RecordingSampleBits}));
  EXPECT_FALSE(Accepts({RecordingChannels + 1, RecordingRate, RecordingSampleBits}));
  EXPECT_FALSE(Accepts({RecordingChannels, RecordingRate + 1, RecordingSampleBits}));
  EXPECT_FALSE(Accepts({RecordingChannels, RecordingRate, RecordingSampleBits * 2}));
  const std::string rate = std::to_string(RecordingRate), bits = std::to_string(RecordingSampleBits);
  ASSERT_EQ(RecordingChannels, 1) << "the messages call it mono";
  EXPECT_NE(InvalidWavFormat.find("should be " + rate + " Hz, " + bits + "-bit, mono"), std::string::npos);
  // The advice writes the rate with a thousands separator.
  const std::string grouped = rate.substr(0, rate.size() - 3) + "," + rate.substr(rate.size() - 3);
  EXPECT_EQ(RecordingFormatText, "unsigned " + bits + "-bit, mono, " + grouped + " Hz");
}

TEST(RecordingFormat, NominalCyclesCountOneSampleShort) {
  // Cycles of the nominal lengths, square so that no sample lies in the
  // dead zone; the first cycle of a recording has no sample before it to
  // skip, so it is left out.
  const auto counts = [](std::int32_t length) {
    const std::int32_t half = length / 2;
    const std::vector<std::uint8_t> wav =
        tapegen::WavFile(tapegen::Signal().Cycles({half, half}, 10).Samples);
    auto bits = std::make_unique<BitStream>();
    CycleTrace trace;
    DemodulateBits(CopyToSampleBuffer(wav), *bits, &trace);
    return std::vector<std::int32_t>(trace.Count.begin() + 1, trace.Count.end());
  };
  EXPECT_EQ(counts(ShortCycleSamples), std::vector<std::int32_t>(8, ShortCycleCount));
  EXPECT_EQ(counts(LongCycleSamples), std::vector<std::int32_t>(8, LongCycleCount));
  EXPECT_EQ(ShortCycleCount, 15);
  EXPECT_EQ(LongCycleCount, 31);
  // Each nominal count lies on its own side of the threshold.
  EXPECT_LE(ShortCycleCount, CycleThreshold);
  EXPECT_GT(LongCycleCount, CycleThreshold);
}

}  // namespace
}  // namespace cassdec
