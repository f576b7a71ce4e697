/*
 * Runs repair steps over a short synthetic stereo recording and checks the text, the sox effect
 * and the rendered samples each one gives. TwoSignals builds the WAV, Rendered8 opens and renders
 * it through a chain and strips the header, and All and Near judge the 8-bit samples left. The
 * signal is simple enough that expected bytes follow by arithmetic: a value v in full scale 1
 * becomes 128 + 128 * v. The later tests cover how steps combine: shared sox effects, the order in
 * a chain, and neutral figures.
 */
#include "repair/step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "repair/chain.h"
#include "repair/test_audio.h"
#include "signal/wav_header.h"

namespace cassdec::repair {
namespace {

// A tenth of a second of stereo at 44,100 Hz: on the left a level of 0.25
// (160 in 8 bits), on the right a tone at half the rate, +-0.5 (192 and 64
// in turn).
std::vector<std::uint8_t> TwoSignals() {
  std::vector<float> interleaved;
  for (int i = 0; i < 4410; ++i) {
    interleaved.push_back(0.25F);
    interleaved.push_back(i % 2 == 0 ? 0.5F : -0.5F);
  }
  // Float32 stores the values as they are, so rounding to 8 bits happens in the rendering alone.
  // The rate is left at PcmLayout's 44,100 Hz.
  return test::PcmWav(interleaved, {.Samples = test::Encoding::Float32, .Channels = 2});
}

// The 8-bit samples of TwoSignals through `chain`.
std::vector<std::uint8_t> Rendered8(const Chain& chain) {
  // Declared before `opened`, so the bytes outlive it whether or not the reader keeps a view of
  // them.
  const std::vector<std::uint8_t> wav = TwoSignals();
  OpenedAudio opened = OpenAudio(wav);
  EXPECT_NE(opened.Audio, nullptr) << opened.Error;
  // gtest's ASSERT macros need a function returning void, so the failure is recorded by EXPECT and
  // the function leaves by hand. The empty result then fails the callers' checks through All or
  // the size.
  if (opened.Audio == nullptr) return {};
  const Rendered r = Render(*opened.Audio, chain);
  EXPECT_EQ(r.Error, "");
  // Without this, a failed rendering shorter than a header would put the first iterator past the
  // end.
  if (r.Wav.size() < static_cast<std::size_t>(WavHeaderSize)) return {};
  return {r.Wav.begin() + WavHeaderSize, r.Wav.end()};
}

// Checks the half-open range from `from` to `to`, passing each sample's index in the whole signal.
// A range that is empty or runs past the end is false, so a rendering that came out too short
// can't pass for lack of samples.
bool All(const std::vector<std::uint8_t>& s, std::size_t from, std::size_t to,
         const std::function<bool(std::size_t, int)>& holds) {
  if (to > s.size() || from >= to) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (!holds(i, s[i])) return false;
  }
  return true;
}

// The bound is inclusive, and int arguments let the difference go negative before abs.
bool Near(int value, int target, int by) { return std::abs(value - target) <= by; }

// Each kind of step: as the report writes it, as sox does it, and what it
// does to the samples (of the left channel unless the case takes another).
TEST(Step, EachKindDescribesItselfWritesItsSoxEffectAndDoesWhatItSays) {
  struct Case {
    Step Tried;
    const char* Description;
    std::vector<std::string> Sox;
    std::function<bool(const std::vector<std::uint8_t>&)> Does;
    double Channel = 0;
  } cases[] = {
      {{StepKind::Channel, 1},
       "channel 2",
       {"remix", "2"},
       [](const auto& s) {
         // The figure counts channels from 0, while the text and sox's remix count from 1: figure
         // 1 is "channel 2".
         return All(s, 0, 4410, [](std::size_t i, int v) { return v == (i % 2 ? 64 : 192); });
       }},
      {{StepKind::Channel, MixOfChannels},
       "mix of the channels",
       {"remix", "-"},
       [](const auto& s) {
         // The mix is the mean: (0.25 + 0.5) / 2 = 0.375 gives 176, and (0.25 - 0.5) / 2 = -0.125
         // gives 112.
         return All(s, 0, 4410, [](std::size_t i, int v) { return v == (i % 2 ? 112 : 176); });
       }},
      {{StepKind::Offset, 0.25},
       "offset +0.2500 removed",
       {"dcshift", "-0.250000"},
       [](const auto& s) { return All(s, 0, 4410, [](std::size_t, int v) { return v == 128; }); }},
      {{StepKind::Speed, 0.5},
       "speed 0.5000",
       {"speed", "0.500000"},
       [](const auto& s) {
         // Half speed makes 4410 samples into 8820. The ends are not checked for level, as the
         // resampler meets the signal's abrupt edges there.
         return Near(static_cast<int>(s.size()), 8820, 2) &&
                All(s, 100, 8700, [](std::size_t, int v) { return Near(v, 160, 1); });
       }},
      {{StepKind::Highpass, 10},
       "highpass 10 Hz",
       {"highpass", "-2", "10"},
       [](const auto& s) {
         // The jump from silence to the level passes at first, then the constant level decays
         // towards 128; 4000 samples are about 91 ms.
         return s.size() == 4410 && s[0] > 150 &&
                All(s, 4000, 4410, [](std::size_t, int v) { return Near(v, 128, 2); });
       }},
      {{StepKind::Lowpass, 5000},
       "lowpass 5000 Hz",
       {"lowpass", "-2", "5000"},
       [](const auto& s) { return All(s, 100, 4410, [](std::size_t, int v) { return Near(v, 128, 1); }); },
       1},  // the tone, stopped
      {{StepKind::Bandpass, 1950, 3000},
       "band-pass 1950 Hz, 3000 Hz wide",
       {"bandpass", "1950", "3000h"},
       [](const auto& s) {
         // A constant level has nothing in the band, so the filter answers the onset alone: a peak
         // early on, then silence.
         return s.size() > 20 && *std::max_element(s.begin(), s.begin() + 20) > 140 &&
                All(s, 2000, 4410, [](std::size_t, int v) { return Near(v, 128, 1); });
       }},
      {{StepKind::Gain, 2},
       "gain +6.02 dB",
       {"vol", "2.000000"},
       [](const auto& s) { return All(s, 0, 4410, [](std::size_t, int v) { return v == 192; }); }},
      {{StepKind::Invert, 1},
       "polarity inverted",
       {"vol", "-1.000000"},
       [](const auto& s) { return All(s, 0, 4410, [](std::size_t, int v) { return v == 96; }); }},
      // From sample 1000 on, turned; no sox effect.
      {{StepKind::Turn, 1000},
       "polarity turned from sample 1000 on, where the cycles read half a cycle out of step, which no sox "
       "effect does",
       {},
       [](const auto& s) {
         return s.size() == 4410 && All(s, 0, 1000, [](std::size_t, int v) { return v == 160; }) &&
                All(s, 1000, 4410, [](std::size_t, int v) { return v == 96; });
       }},
      {{StepKind::TrimFrom, 100},
       "trimmed before sample 100",
       {"trim", "100s"},
       [](const auto& s) { return s.size() == 4310; }},
      {{StepKind::TrimTo, 200},
       "trimmed from sample 200",
       {"trim", "0s", "=200s"},
       [](const auto& s) { return s.size() == 200; }},
      // Three square cycles at the level of the loudest sample, between
      // two cycles' worth of silence; no sox effect.
      {{StepKind::Tail, 3, 16},
       "a tail of 3 zero bits (cycles of 16 samples) added after the end, which no sox effect does",
       {},
       [](const auto& s) {
         // Five cycles of 16 samples are added, 80 in all: silence to 4426, three cycles to 4474,
         // silence to 4490. Each cycle is high for its first 8 samples, then low.
         return s.size() == 4410 + 5 * 16 && All(s, 0, 4410, [](std::size_t, int v) { return v == 160; }) &&
                All(s, 4410, 4426, [](std::size_t, int v) { return v == 128; }) &&
                All(s, 4426, 4474,
                    [](std::size_t i, int v) { return v == ((i - 4426) % 16 < 8 ? 160 : 96); }) &&
                All(s, 4474, 4490, [](std::size_t, int v) { return v == 128; });
       }},
  };
  // Taken alone, the left channel is the level as it is.
  const std::vector<std::uint8_t> left = Rendered8({{StepKind::Channel, 0}});
  // The baseline the cases rest on: 160 and 4410 samples are what an untouched left channel gives.
  EXPECT_TRUE(All(left, 0, 4410, [](std::size_t, int v) { return v == 160; }));
  EXPECT_EQ(left.size(), 4410U);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Description);
    EXPECT_EQ(Describe(c.Tried, 2), c.Description);
    // A fresh list for each case, because AppendSoxEffect can extend an effect already there
    // instead of starting a new one.
    std::vector<std::string> sox;
    AppendSoxEffect(c.Tried, 2, sox);
    EXPECT_EQ(sox, c.Sox);
    // A Channel case is the whole chain; any other step joins the channel its case names, 0 by
    // default.
    const Chain chain =
        c.Tried.Kind == StepKind::Channel ? Chain{c.Tried} : With({{StepKind::Channel, c.Channel}}, c.Tried);
    EXPECT_TRUE(c.Does(Rendered8(chain)));
    // With drops a neutral step, so a neutral figure here would leave the case rendering the bare
    // channel.
    EXPECT_FALSE(Neutral(c.Tried));
  }
}

TEST(Step, TheGainAndThePolarityShareOneVolAndTheTrimsOneTrim) {
  std::vector<std::string> sox;
  for (const Step& s :
       Chain{{StepKind::Gain, 2}, {StepKind::Invert, 1}, {StepKind::TrimFrom, 5}, {StepKind::TrimTo, 9}})
    AppendSoxEffect(s, 1, sox);
  // The sign of the inversion goes into the gain's figure, 2 to -2, and the end joins the trim
  // already begun. A TrimTo alone has to write the start "0s" itself, as its case above shows.
  EXPECT_EQ(sox, (std::vector<std::string>{"vol", "-2.000000", "trim", "5s", "=9s"}));
  // Inverted and amplified: -0.25 * 2 is 64 in 8 bits.
  const std::vector<std::uint8_t> both =
      Rendered8({{StepKind::Channel, 0}, {StepKind::Gain, 2}, {StepKind::Invert, 1}});
  EXPECT_TRUE(All(both, 0, 4410, [](std::size_t, int v) { return v == 64; }));
}

TEST(Step, ATurnCountsItsSampleBeforeTheTrims) {
  // Turned from sample 1000 of the rendering, 100 samples trimmed before
  // it: the copy turns at its own sample 900, and no sox command does it.
  const Chain chain{{StepKind::Channel, 0}, {StepKind::Turn, 1000}, {StepKind::TrimFrom, 100}};
  const std::vector<std::uint8_t> s = Rendered8(chain);
  // 4410 - 100 samples remain, and the turn falls at 1000 - 100 = 900 of them.
  EXPECT_EQ(s.size(), 4310U);
  EXPECT_TRUE(All(s, 0, 900, [](std::size_t, int v) { return v == 160; }));
  EXPECT_TRUE(All(s, 900, 4310, [](std::size_t, int v) { return v == 96; }));
  EXPECT_FALSE(HasSoxEffect({StepKind::Turn, 1000}));
  // With places the step by its kind, not at the end: Turn goes ahead of a TrimFrom that was there
  // first.
  EXPECT_EQ(With({{StepKind::Channel, 0}, {StepKind::TrimFrom, 5}}, {StepKind::Turn, 7}),
            (Chain{{StepKind::Channel, 0}, {StepKind::Turn, 7}, {StepKind::TrimFrom, 5}}));
}

TEST(Step, AChainKeepsTheOrderOfApplicationAndLeavesNeutralStepsOut) {
  Chain chain{{StepKind::Channel, 0}};
  // Steps are given out of order on purpose: the trim comes first here and must end up last.
  chain = With(chain, {StepKind::TrimFrom, 10});
  chain = With(chain, {StepKind::Speed, 0.9});
  chain = With(chain, {StepKind::Gain, 1});  // neutral: not added
  chain = With(chain, {StepKind::Lowpass, 4000});
  EXPECT_EQ(chain, (Chain{{StepKind::Channel, 0},
                          {StepKind::Speed, 0.9},
                          {StepKind::Lowpass, 4000},
                          {StepKind::TrimFrom, 10}}));
  chain = With(chain, {StepKind::Speed, 1.1});   // replaced
  chain = With(chain, {StepKind::TrimFrom, 0});  // neutral: removed
  EXPECT_EQ(chain, (Chain{{StepKind::Channel, 0}, {StepKind::Speed, 1.1}, {StepKind::Lowpass, 4000}}));
  // Both ends of the range are included, and Lowpass lies between them by the order of StepKind.
  EXPECT_EQ(Without(chain, StepKind::Highpass, StepKind::Bandpass),
            (Chain{{StepKind::Channel, 0}, {StepKind::Speed, 1.1}}));
  EXPECT_EQ(ChannelOf(chain), 0);
  EXPECT_EQ(ChannelOf({}), MixOfChannels);
  // The neutral figure depends on the kind: 1 for factors, 0 for most others, and -1 for TrimTo,
  // where 0 would mean dropping everything.
  for (const Step neutral : {Step{StepKind::Offset, 0}, Step{StepKind::Speed, 1}, Step{StepKind::Highpass, 0},
                             Step{StepKind::Gain, 1}, Step{StepKind::Invert, 0}, Step{StepKind::Turn, 0},
                             Step{StepKind::TrimFrom, 0}, Step{StepKind::TrimTo, -1}}) {
    // The cast lets the message print the kind, as a scoped enum doesn't convert to a number by
    // itself.
    EXPECT_TRUE(Neutral(neutral)) << static_cast<int>(neutral.Kind);
  }
}

}  // namespace
}  // namespace cassdec::repair
