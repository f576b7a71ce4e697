#include "repair/backing.h"

#include <gtest/gtest.h>

#include "repair/test_audio.h"
#include "signal/wav_header.h"
#include "tapegen/wav.h"

namespace cassdec::repair {
namespace {

// BlockTape as a deck plays it, and the first sample (after the WAV
// header) of a zero's cycle in the middle of its second block.
struct Played {
  std::vector<std::uint8_t> Samples;
  std::int32_t Zero = 0, ZeroLength = 0;
};

Played PlayBlockTape() {
  Played p{.Samples = tapegen::RenderSampledTape(test::BlockTape(), {}).Samples};
  const Decoded d = DecodeWav(tapegen::WavFile(p.Samples));
  std::int32_t bit = d.Trace.Sections.at(1).Bit + 8 * 128;
  while (d.Trace.Cycles.Count[static_cast<std::size_t>(bit)] > CycleThreshold) ++bit;
  p.Zero = d.Trace.Cycles.Start[static_cast<std::size_t>(bit)] - WavHeaderSize;
  p.ZeroLength = d.Trace.Cycles.Start[static_cast<std::size_t>(bit) + 1] - WavHeaderSize - p.Zero;
  return p;
}

// The zero's cycle in the dead zone: the reader skips it, and the block
// reads one bit fewer with every cycle clean, as where a filter lost it.
std::vector<std::uint8_t> ZeroLost(Played p) {
  for (std::int32_t i = 0; i < p.ZeroLength; ++i)
    p.Samples[static_cast<std::size_t>(p.Zero) + static_cast<std::size_t>(i)] = 128;
  return p.Samples;
}

// Noise of a few samples a cycle in place of the zero's cycle.
std::vector<std::uint8_t> ZeroInNoise(Played p) {
  for (std::int32_t i = 0; i < p.ZeroLength; ++i)
    p.Samples[static_cast<std::size_t>(p.Zero) + static_cast<std::size_t>(i)] = i % 4 < 2 ? 220 : 36;
  return p.Samples;
}

TEST(Backing, ACycleSaysLittleOfItsBitWhereItIsNoCycleOfTheTape) {
  const CountPeaks tape{.Short = ShortCycleCount, .Long = LongCycleCount};
  // A quiet recording's half cycles peak where no bit's cycle lies.
  const CountPeaks halves{.Short = 7, .Long = -1};
  struct Case {
    std::int32_t Count;
    CountPeaks Peaks;
    bool Doubtful;
  };
  const Case cases[] = {
      {ShortCycleCount, tape, false},
      {LongCycleCount, tape, false},
      {4, tape, true},
      {CycleThreshold, tape, true},
      {22, tape, true},
      {TooLongCount + 1, tape, true},
      {7, halves, true},
      {9, halves, true},
      {LongCycleCount, halves, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.Count << ", short peak " << c.Peaks.Short);
    EXPECT_EQ(DoubtfulCycle(c.Count, c.Peaks), c.Doubtful);
  }
}

TEST(Backing, TracesEachBitThatDiffersToTheRecordingsDoubtfulCycles) {
  const Played played = PlayBlockTape();
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Original, Copy;
    bool Backed;
  };
  const Case cases[] = {
      {"the copy reads what the recording reads", played.Samples, played.Samples, true},
      {"the copy lost a zero in block 2 where the recording's cycles are clean", played.Samples,
       ZeroLost(played), false},
      {"the copy lost it where the recording holds noise", ZeroInNoise(played), ZeroLost(played), true},
      {"the copy reads a zero where the recording holds noise", ZeroInNoise(played), played.Samples, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> originalWav = tapegen::WavFile(c.Original),
                                    copyWav = tapegen::WavFile(c.Copy);
    const Decoded original = DecodeWav(originalWav), copy = DecodeWav(copyWav);
    ASSERT_FALSE(copy.Failed.has_value());
    const DecodedView o{
        .Bits = *original.Bits, .Image = *original.Image, .Trace = original.Trace, .Failed = false};
    const DecodedView k{.Bits = *copy.Bits, .Image = *copy.Image, .Trace = copy.Trace, .Failed = false};
    EXPECT_EQ(DiffersOnlyWhereDoubtful(o, k, {}), c.Backed);
    EXPECT_FALSE(DropsCleanBytes(o, k, {}));
  }
}

TEST(Backing, ACopyThatLeavesOutTheRecordingsCleanLastBlockDropsIt) {
  const std::vector<std::uint8_t> samples = PlayBlockTape().Samples;
  const std::vector<std::uint8_t> wav = tapegen::WavFile(samples);
  const Decoded whole = DecodeWav(wav);
  // Cut inside the last block: the copy reads two blocks, the recording three.
  const std::int32_t cut =
      whole.Trace.Cycles.Start[static_cast<std::size_t>(whole.Trace.Sections.at(2).Bit) + 80];
  const std::vector<std::uint8_t> shorter =
      tapegen::WavFile(std::vector<std::uint8_t>(samples.begin(), samples.begin() + cut - WavHeaderSize));
  const Decoded copy = DecodeWav(shorter);
  const DecodedView o{.Bits = *whole.Bits, .Image = *whole.Image, .Trace = whole.Trace, .Failed = false};
  const DecodedView k{.Bits = *copy.Bits, .Image = *copy.Image, .Trace = copy.Trace, .Failed = false};
  EXPECT_TRUE(DropsCleanBytes(o, k, {}));
  EXPECT_FALSE(DropsCleanBytes(o, o, {}));
}

// A tape of plain data, cut where its stream's last byte has one bit after
// it: the reader takes a byte of a stream only where two follow, so the
// recording lacks it. A copy whose rendering leaves the stub of a cycle
// after the end (a resampler's edge) reads one bit more there, and takes
// the byte for it.
TEST(Backing, AByteTakenForABitPastTheRecordingsLastCycleIsClosedPastTheEnd) {
  const std::vector<std::uint8_t> bytes = tapegen::PseudoRandomBytes(700);
  const tapegen::Tape tape{.Header = {bytes.begin(), bytes.begin() + 256},
                           .Body = {bytes.begin() + 256, bytes.end()},
                           .BodyLayout = tapegen::Layout::Data};
  const std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(tape, {}).Samples;
  const Decoded whole = DecodeWav(tapegen::WavFile(samples));
  const BodySection& stream = whole.Trace.Sections.back();
  const std::int32_t lastBit = stream.Bit + 8 * (stream.Bytes - 1);
  const auto lastByte = static_cast<std::size_t>(lastBit);
  // Where the second bit after the stream's last byte begins.
  const auto second = static_cast<std::size_t>(whole.Trace.Cycles.Start.at(lastByte + 9) - WavHeaderSize);
  std::vector<std::uint8_t> cut(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(second) + 1);
  const std::vector<std::uint8_t> recordingWav = tapegen::WavFile(cut);
  // The stub: two samples below the centre, then the dead zone.
  cut.insert(cut.end(), {112, 112, 128, 128, 128, 128});
  const std::vector<std::uint8_t> stubWav = tapegen::WavFile(cut);
  const Decoded recording = DecodeWav(recordingWav), stub = DecodeWav(stubWav);
  ASSERT_EQ(stub.Trace.Sections.back().Bytes, recording.Trace.Sections.back().Bytes + 1);
  const auto view = [](const Decoded& d) {
    return DecodedView{.Bits = *d.Bits, .Image = *d.Image, .Trace = d.Trace, .Failed = d.Failed.has_value()};
  };
  EXPECT_TRUE(ClosedPastTheEnd(view(recording), view(stub), {}));
  EXPECT_FALSE(ClosedPastTheEnd(view(recording), view(recording), {}));
  // The whole recording holds cycles past the stub's: the byte is its own.
  EXPECT_FALSE(ClosedPastTheEnd(view(whole), view(stub), {}));
  EXPECT_FALSE(ClosedPastTheEnd(view(whole), view(whole), {}));
}

TEST(Backing, AStretchWithoutCyclesInsideABlockIsLostSignal) {
  const Played played = PlayBlockTape();
  std::vector<std::uint8_t> dropout = played.Samples;
  // 3 ms of silence inside block 2.
  for (std::size_t i = 0; i < 132; ++i) dropout[static_cast<std::size_t>(played.Zero) + i] = 128;
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "a 3 ms dropout inside block 2" : "the clean recording");
    const std::vector<std::uint8_t> wav = tapegen::WavFile(lost ? dropout : played.Samples);
    const Decoded d = DecodeWav(wav);
    const DecodedView v{.Bits = *d.Bits, .Image = *d.Image, .Trace = d.Trace, .Failed = d.Failed.has_value()};
    EXPECT_EQ(HoldsLostStretch(v), lost);
  }
}

}  // namespace
}  // namespace cassdec::repair
