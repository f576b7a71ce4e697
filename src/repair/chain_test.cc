/*
 * Checks that a chain of steps turns samples into the same WAV bytes by each route: shaped whole,
 * shaped in pieces, or rendered straight from an opened file. Most tests synthesise a tape,
 * disturb or wrap it, run a chain over it, and compare either the bytes or the image decoded from
 * them. Byte equality shows that filter, resampler, trim and peak state carries across piece
 * boundaries; image equality shows that a repair restores the data. The last tests cover a result
 * too long for a WAV file and the wording of the steps.
 */
#include "repair/chain.h"

#include <gtest/gtest.h>

#include "repair/test_audio.h"
#include "signal/wav_header.h"
#include "tapegen/wav.h"

namespace cassdec::repair {
namespace {

using test::Encoding;

TEST(Chain, FormatConversionAloneGivesBackAnEightBitRecordingByteForByte) {
  const tapegen::Signal tape = tapegen::RenderSampledTape(test::BlockTape(), {});
  const std::vector<std::uint8_t> wav = tapegen::WavFile(tape.Samples);
  const Chain plain{{StepKind::Channel, 0}};
  // Both routes must give the input back: Shape with WavOf here, and Render below, which reads the
  // file itself. With no speed change at 44,100 Hz, any difference would come from the conversion
  // to float and back.
  EXPECT_EQ(WavOf(Shape(test::Floats(tape.Samples), 44100, plain), plain), wav);

  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const Rendered r = Render(*opened.Audio, plain);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Wav, wav);
  ASSERT_TRUE(HasSupportedFormat(std::span(r.Wav).first<WavHeaderSize>()));
}

TEST(Chain, ADeckTwentyPercentFastIsSlowedBackToTheRightImage) {
  const tapegen::Tape tape = test::BlockTape();
  const tapegen::Signal fast = tapegen::RenderSampledTape(tape, {.Speed = 1.2});
  const std::vector<std::uint8_t> expected = tapegen::ExpectedImage(tape);
  // Without this check the test could pass on a tape that decodes correctly even when left fast.
  ASSERT_NE(test::ImageOf(tapegen::WavFile(fast.Samples)), expected) << "the damage must matter";

  // The output grows by 44100 / (44100 * speed), here 1 / (1 / 1.2) = 1.2 times the samples, with
  // two samples of slack for rounding at the ends.
  const Chain slowed{{StepKind::Channel, 0}, {StepKind::Speed, 1 / 1.2}};
  const std::vector<float> shaped = Shape(test::Floats(fast.Samples), 44100, slowed);
  EXPECT_NEAR(static_cast<double>(shaped.size()), 1.2 * static_cast<double>(fast.Samples.size()), 2);
  EXPECT_EQ(test::ImageOf(WavOf(shaped, slowed)), expected);
}

// The same tape as a 48 kHz, 16-bit stereo recording whose second channel
// carries nothing but hum: each channel and the mix are there to take.
std::vector<std::uint8_t> StereoAt48k(const tapegen::Tape& tape) {
  // At this speed each cycle takes 48000 / 44100 times as many samples, so that it lasts its usual
  // time when the samples are labelled 48 kHz.
  const tapegen::Signal at48k = tapegen::RenderSampledTape(tape, {.Speed = 44100.0 / 48000});
  std::vector<float> interleaved;
  int i = 0;
  for (const float v : test::Floats(at48k.Samples)) {
    interleaved.push_back(v);
    interleaved.push_back(0.3F * static_cast<float>(std::sin(i++ * 2 * 3.14159265 * 50 / 48000)));
  }
  return test::PcmWav(interleaved, {.Samples = Encoding::Int16, .Channels = 2, .Rate = 48000});
}

TEST(Chain, A48kStereoRecordingRendersToTheImageFromItsTapeChannel) {
  const tapegen::Tape tape = test::BlockTape();
  const std::vector<std::uint8_t> wav = StereoAt48k(tape);
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const Rendered left = Render(*opened.Audio, {{StepKind::Channel, 0}});
  ASSERT_EQ(left.Error, "");
  EXPECT_EQ(test::ImageOf(left.Wav), tapegen::ExpectedImage(tape));
  // Rendering again from the same opened audio relies on Render rewinding it first. The mismatch
  // shows that the channel step really selects the signal.
  const Rendered hum = Render(*opened.Audio, {{StepKind::Channel, 1}});
  EXPECT_NE(test::ImageOf(hum.Wav), tapegen::ExpectedImage(tape));
}

TEST(Chain, RenderingInPiecesEqualsShapingTheWholeSignalAtOnce) {
  const std::vector<std::uint8_t> wav = StereoAt48k(test::BlockTape());
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  // At ratio 44100 / (48000 * 0.97), about 0.947, a full piece of 65,536 frames shapes to some
  // 62,000 samples. Both trim points therefore lie beyond the first piece, and hold only if
  // positions are counted across pieces.
  const Chain chain{{StepKind::Channel, MixOfChannels},
                    {StepKind::Offset, 0.01},
                    {StepKind::Speed, 0.97},
                    {StepKind::Highpass, 10},
                    {StepKind::Lowpass, 5000},
                    {StepKind::Bandpass, 1950, 3000},
                    {StepKind::Gain, 1.7},
                    {StepKind::Invert, 1},
                    {StepKind::TrimFrom, 70000},
                    {StepKind::TrimTo, 150000}};
  const Rendered r = Render(*opened.Audio, chain);
  ASSERT_EQ(r.Error, "");
  const std::vector<float> whole = ReadSignal(*opened.Audio, MixOfChannels, 1 << 30);
  ASSERT_GT(whole.size(), 65536U * 2) << "the render must take more than one piece";
  // Render runs the filters on over 16 samples of silence at the end and Shape does not. The sizes
  // still agree because the trim at 150000 cuts that extra part off, leaving 150000 - 70000
  // samples.
  const std::vector<std::uint8_t> once = WavOf(Shape(whole, 48000, chain), chain);
  ASSERT_EQ(r.Wav.size(), once.size());
  EXPECT_EQ(r.Wav.size(), WavHeaderSize + 80000U);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < once.size(); ++i) differ += r.Wav[i] != once[i] ? 1 : 0;
  EXPECT_EQ(differ, 0U);
}

// The search shapes and quantises its part a piece at a time, never holding
// the shaped part whole: the pieces are Shape's samples in order, and a WAV
// made of them, however they are cut, is WavOf's byte for byte.
TEST(Chain, ShapingAndQuantisingInPiecesGiveTheWholeAtOnce) {
  const tapegen::Signal tape = tapegen::RenderSampledTape(test::BlockTape(), {});
  const std::vector<float> signal = test::Floats(tape.Samples);
  const Chain chains[] = {
      {{StepKind::Channel, 0},
       {StepKind::Gain, 1.3},
       {StepKind::TrimFrom, 70001},
       {StepKind::TrimTo, 150003}},
      {{StepKind::Channel, 0},
       {StepKind::Offset, 0.01},
       {StepKind::Speed, 0.97},
       {StepKind::Lowpass, 4000},
       {StepKind::Gain, 1.7},
       {StepKind::Invert, 1},
       {StepKind::TrimFrom, 1000}},
      {{StepKind::Channel, 0}, {StepKind::Highpass, 10}, {StepKind::Tail, 4, 17}},
  };
  for (const Chain& chain : chains) {
    // Taking the last description needs a step besides the channel, since channel 0 of a mono
    // recording is described by nothing.
    SCOPED_TRACE(DescribeSteps(chain, 1).back());
    // The samples were made at 44,100 Hz but are passed as 48,000, so that even the chains without
    // a speed step are resampled.
    const std::vector<float> whole = Shape(signal, 48000, chain);
    ASSERT_FALSE(whole.empty());
    std::vector<float> joined;
    int pieces = 0;
    ASSERT_TRUE(ShapePieces(signal, 48000, chain, [&](std::span<float> piece) {
      joined.insert(joined.end(), piece.begin(), piece.end());
      ++pieces;
    }));
    // The count includes the closing call that flushes the resampler: 150,000 samples would make
    // three pieces and a fourth call with no new input.
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(joined, whole);
    const std::vector<std::uint8_t> once = WavOf(whole, chain);
    for (const std::size_t cut : {std::size_t{1}, std::size_t{4099}, std::size_t{100000}}) {
      WavInPieces made = StartWav(chain, 0);
      // AddShaped applies gain and polarity in place, so each cut size needs a fresh copy; reusing
      // one would apply them twice.
      std::vector<float> copy = whole;
      for (std::size_t at = 0; at < copy.size(); at += cut)
        AddShaped(made, std::span(copy).subspan(at, std::min(cut, copy.size() - at)));
      // For the chain with a tail, this also needs the peak gathered over all the pieces, as the
      // tail is written at that level.
      EXPECT_EQ(FinishWav(std::move(made)), once) << "in pieces of " << cut;
    }
  }
}

// A recording that ends with its tape's last cycle, nothing after it: a
// filter delays the signal, and without the silence it runs on over after
// the end, the last cycle's closing crossing would fall past the end, and
// the cycle with it (a stream's last byte, where it needed that bit).
TEST(Chain, EveryFilterKeepsTheLastCycleOfARecordingThatEndsWithIt) {
  const tapegen::Signal tape = tapegen::RenderSampledTape(test::BlockTape(), {});
  const std::vector<std::uint8_t> wav = tapegen::WavFile(tape.Samples);
  ASSERT_EQ(tape.Samples.back(), 128) << "the recording must end at its centre";
  const std::size_t cycles = DecodeWav(wav).Trace.Cycles.Count.size();
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  // Where both filters are present the highpass comes first, so the last filter decides whether
  // silence is added, and it is added once.
  const Chain filters[] = {{{StepKind::Lowpass, 3500}}, {{StepKind::Lowpass, 4000}},
                           {{StepKind::Lowpass, 5000}}, {{StepKind::Highpass, 10}, {StepKind::Lowpass, 5000}},
                           {{StepKind::Highpass, 10}},  {{StepKind::Bandpass, 1950, 3000}}};
  for (const Chain& filter : filters) {
    Chain chain{{StepKind::Channel, 0}};
    chain.insert(chain.end(), filter.begin(), filter.end());
    SCOPED_TRACE(DescribeSteps(chain, 1).back());
    const Rendered r = Render(*opened.Audio, chain);
    ASSERT_EQ(r.Error, "");
    // A closing crossing pushed past the end would leave one cycle fewer here.
    EXPECT_EQ(DecodeWav(r.Wav).Trace.Cycles.Count.size(), cycles);
    // The highpass delays nothing, and runs on over nothing.
    EXPECT_EQ(r.Wav.size(), wav.size() + (filter.back().Kind == StepKind::Highpass ? 0 : FilterRunOut));
  }
}

TEST(Chain, AResultTooLongForAWavFileIsRefusedBeforeItIsRendered) {
  // One frame at 1,000 Hz is 44.1 samples at 44,100 Hz: slowed a billion
  // times it would not fit.
  const std::vector<std::uint8_t> wav = test::PcmWav({0.5F}, {.Rate = 1000});
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const Rendered r = Render(*opened.Audio, {{StepKind::Channel, 0}, {StepKind::Speed, 1e-9}});
  // 44.1 * 1e9 samples of one byte each exceed what a 32-bit size field can hold. The check runs
  // on the expected length, before any room is reserved.
  EXPECT_EQ(r.Error, "the result would be too long for a WAV file");
  EXPECT_TRUE(r.Wav.empty());
}

TEST(Chain, DescribesEachStepWithItsFigures) {
  EXPECT_EQ(DescribeSteps(test::EveryStep(10), 2),
            (std::vector<std::string>{"channel 2", "offset +0.0625 removed", "speed 0.8333", "highpass 10 Hz",
                                      "lowpass 5000 Hz", "band-pass 1950 Hz, 3000 Hz wide", "gain +20.00 dB",
                                      "polarity inverted", "trimmed before sample 1200",
                                      "trimmed from sample 99000"}));
  EXPECT_EQ(DescribeSteps({{StepKind::Channel, 0}}, 1), std::vector<std::string>{});
  // Gain is given as 20 * log10 of the factor, so 0.5 reads as -6.02 dB.
  EXPECT_EQ(DescribeSteps({{StepKind::Channel, MixOfChannels}, {StepKind::Gain, 0.5}}, 3),
            (std::vector<std::string>{"mix of the channels", "gain -6.02 dB"}));
}

}  // namespace
}  // namespace cassdec::repair
