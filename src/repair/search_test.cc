#include "repair/search.h"

#include <gtest/gtest.h>

#include <random>

#include "info/json_report.h"
#include "repair/advice.h"
#include "repair/repair_recording.h"
#include "repair/sox_command.h"
#include "repair/test_audio.h"
#include "signal/wav_header.h"
#include "tapegen/habits.h"
#include "tapegen/wav.h"

namespace cassdec::repair {
namespace {

using tapegen::Signal;

// The remainder plus 28 gives values from 28 to 227, close to evenly spread around the centre of
// 128 and clear of both ends. The standard fixes the output of mt19937, so one seed gives the same
// noise on each run and platform, and a failure can be repeated.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> noise(n);
  for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>(random() % 200 + 28);
  return noise;
}

// Each damage as the 8-bit samples of a damaged recording of the tape.
struct Damage {
  const char* Name;
  // A plain function pointer, so the lambdas in the table below can have no captures: their
  // amplitudes, speeds and seeds must be written inside them.
  std::vector<std::uint8_t> (*Apply)(const tapegen::Tape& tape);
};

const Damage Damages[] = {
    {"too quiet",
     [](const tapegen::Tape& t) { return tapegen::RenderSampledTape(t, {.Amplitude = 4}).Samples; }},
    {"20% fast",
     [](const tapegen::Tape& t) { return tapegen::RenderSampledTape(t, {.Speed = 1.2}).Samples; }},
    {"a third slow",
     [](const tapegen::Tape& t) { return tapegen::RenderSampledTape(t, {.Speed = 0.66}).Samples; }},
    {"off-centre",
     [](const tapegen::Tape& t) {
       std::vector<std::uint8_t> s = tapegen::RenderSampledTape(t, {.Amplitude = 40}).Samples;
       // The sum is an int, so it cannot wrap round at 255: 230 + 45 is 275 and is held at 255.
       // The low amplitude above leaves the wave room to move up without being clipped flat.
       for (std::uint8_t& v : s) v = static_cast<std::uint8_t>(std::min(v + 45, 255));
       return s;
     }},
    {"shifted down by half of full scale, as sox's dcshift -0.5 does",
     [](const tapegen::Tape& t) {
       std::vector<std::uint8_t> s = tapegen::RenderSampledTape(t, {.Amplitude = 40}).Samples;
       for (std::uint8_t& v : s) v = static_cast<std::uint8_t>(std::max(v - 64, 0));
       return s;
     }},
    {"noise after the tape",
     [](const tapegen::Tape& t) {
       std::vector<std::uint8_t> s = tapegen::RenderSampledTape(t, {}).Samples, noise = Noise(30000, 7);
       s.insert(s.end(), noise.begin(), noise.end());
       return s;
     }},
    {"noise before the tape",
     [](const tapegen::Tape& t) {
       std::vector<std::uint8_t> s = Noise(20000, 3), tape = tapegen::RenderSampledTape(t, {}).Samples;
       s.insert(s.end(), tape.begin(), tape.end());
       return s;
     }},
    {"noise before and after the tape, which the search reads through a lowpass",
     [](const tapegen::Tape& t) {
       std::vector<std::uint8_t> s = Noise(20000, 3), tape = tapegen::RenderSampledTape(t, {}).Samples,
                                 after = Noise(30000, 7);
       s.insert(s.end(), tape.begin(), tape.end());
       s.insert(s.end(), after.begin(), after.end());
       return s;
     }},
    {"a half cycle of hum before the tape",
     [](const tapegen::Tape& t) {
       // A run of 300 equal samples 68 steps below the centre, so the recording begins with one
       // long excursion to one side before the first real cycle.
       std::vector<std::uint8_t> s(300, 60), tape = tapegen::RenderSampledTape(t, {}).Samples;
       s.insert(s.end(), tape.begin(), tape.end());
       return s;
     }},
    {"quiet and slow",
     [](const tapegen::Tape& t) {
       // Two damages at once: a chain that mends only the level or only the speed is not enough
       // here.
       return tapegen::RenderSampledTape(t, {.Amplitude = 6, .Speed = 0.85}).Samples;
     }},
};

// What the search asked the judge: the sizes of the parts and of the whole
// recordings it was given.
struct Asked {
  std::vector<std::size_t> Parts, Wholes;
};

// Opens the bytes as audio and searches them with JudgeByDecoding, noting in `asked`, when given,
// the size of each candidate judged. A recording that cannot be opened fails the test here, and
// the early return keeps the null pointer from being followed. The check is an EXPECT because
// gtest's ASSERT macros can only be used in functions that return void.
Repair RepairOf(const std::vector<std::uint8_t>& wav, Asked* asked = nullptr) {
  OpenedAudio opened = OpenAudio(wav);
  EXPECT_NE(opened.Audio, nullptr) << opened.Error;
  if (opened.Audio == nullptr) return {};
  return FindRepair(*opened.Audio, [&](std::span<const std::uint8_t> candidate, Extent extent) {
    // The conditional yields a reference to one of the two vectors, so the size is added to the
    // caller's record and not to a copy.
    if (asked != nullptr) (extent == Extent::Part ? asked->Parts : asked->Wholes).push_back(candidate.size());
    return JudgeByDecoding(candidate, extent);
  });
}

TEST(FindRepair, UndoesEachDamageThatAKnownChainUndoes) {
  const tapegen::Tape tape = test::BlockTape();
  const std::vector<std::uint8_t> expected = tapegen::ExpectedImage(tape);
  for (const Damage& damage : Damages) {
    SCOPED_TRACE(damage.Name);
    const std::vector<std::uint8_t> damaged = tapegen::WavFile(damage.Apply(tape));
    // Tests the test: were the damaged recording to convert as it stands, the search would have
    // nothing to undo. The loop goes on to the next damage, where an ASSERT would end the whole
    // test.
    if (test::Converts(damaged) == expected) {
      ADD_FAILURE() << "the damage must matter";
      continue;
    }
    const Repair r = RepairOf(damaged);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
    EXPECT_EQ(test::Converts(r.Wav), expected);
    // At least one step must be described, so a repair that works cannot pass itself off as an
    // untouched recording.
    EXPECT_FALSE(DescribeSteps(r.Steps, 1).empty());
  }
}

// Each candidate is decoded once: by its judge, whose decoding the search
// reads afterwards (the leader's start, the body's end, the bytes read,
// the cross-check of a filter), with either judge.
TEST(FindRepair, DecodesEachCandidateOnce) {
  const tapegen::Tape tape = test::BlockTape();
  for (const bool byVerdict : {false, true}) {
    const Judge inner = byVerdict ? JudgeByVerdict("t.repaired.wav") : Judge(JudgeByDecoding);
    for (const Damage& damage : Damages) {
      SCOPED_TRACE(std::string(damage.Name) + (byVerdict ? ", by the verdict" : ""));
      const std::vector<std::uint8_t> damaged = tapegen::WavFile(damage.Apply(tape));
      OpenedAudio opened = OpenAudio(damaged);
      ASSERT_NE(opened.Audio, nullptr) << opened.Error;
      std::int64_t judged = 0;
      // The counter runs on from earlier decodings, so only its difference across the search means
      // something. Nothing else that decodes may come between this line and the comparison below.
      const std::int64_t before = DecodingsMade();
      const Repair r = FindRepair(*opened.Audio, [&](std::span<const std::uint8_t> candidate, Extent extent) {
        ++judged;
        return inner(candidate, extent);
      });
      EXPECT_EQ(r.Error, "");
      EXPECT_GT(judged, r.Tried);  // the parts, and at least one whole
      // Equality works both ways: a decoding made by the search outside its judge would raise the
      // left side, and a judge that decoded twice, or not at all, would upset it too.
      EXPECT_EQ(DecodingsMade() - before, judged);
      // What the verdict's judge made of the copy is the analysis of its bytes.
      if (byVerdict) {
        ASSERT_NE(r.Analysis, nullptr);
        // This second analysis comes after the count has been compared, so it cannot disturb it.
        // It is given the same file name as the judge, so that a name in the reports cannot make
        // them differ.
        EXPECT_EQ(info::JsonReport(*r.Analysis), info::JsonReport(AnalyseWav(r.Wav, "t.repaired.wav")));
      }
    }
  }
}

TEST(FindRepair, TriesCandidatesOnTheFirstSecondsAndJudgesTheWholeRecordingOnlyOnce) {
  // Three seconds of silence after the tape, so that the whole is longer
  // than the part tried.
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "LONG", 0, 2048),
                           .Body = tapegen::PseudoRandomBytes(2048)};
  tapegen::Signal fast = tapegen::RenderSampledTape(tape, {.Speed = 1.2});
  fast.Mid(3 * 44100);
  Asked asked;
  const Repair r = RepairOf(tapegen::WavFile(fast.Samples), &asked);
  EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
  // Rendering and judging the whole is the costly part, so however many candidates were tried on
  // parts, just the winner may reach it.
  EXPECT_EQ(asked.Wholes.size(), 1U);
  EXPECT_GT(asked.Parts.size(), 5U);
  // Eight seconds at 44100 one-byte samples are 352800 bytes. Undoing a speed of 1.2 stretches
  // them to about 423360, and the factor of 1.25 allows 441000, plus 44 for the WAV header.
  for (const std::size_t part : asked.Parts) EXPECT_LT(part, 8 * 1.25 * 44100 + 44);  // eight seconds, slowed
  // The EXPECT on the number of wholes does not stop the test when it fails, so the conditional
  // avoids indexing an empty vector and compares 0 instead.
  EXPECT_EQ(asked.Wholes.size() == 1 ? asked.Wholes[0] : 0, r.Wav.size());
  // Shows that the tape was long enough for the test: with a whole no longer than the limit on
  // parts, the sizes could not tell one from the other.
  EXPECT_GT(r.Wav.size(), 8 * 1.25 * 44100 + 44);
}

// A deck 15% fast shortens the ones to about 27 samples, near the
// threshold: the speed step the repair takes undoes the deck's within 1%.
// One 15% slow leaves every cycle clear of it, and the recording, which
// converts as it is, is left so; the speed the search tries first for it
// is the deck's (CyclePeaks.ShowTheSpeedOfTheDeck).
TEST(FindRepair, TakesTheSpeedOfTheDeckToWithinOnePercent) {
  const tapegen::Tape tape = test::BlockTape();
  for (const double deck : {1.15, 0.85}) {
    SCOPED_TRACE(testing::Message() << "a deck at " << deck << " times the speed");
    const std::vector<std::uint8_t> wav =
        tapegen::WavFile(tapegen::RenderSampledTape(tape, {.Speed = deck}).Samples);
    const bool converts = test::Converts(wav) == tapegen::ExpectedImage(tape);
    ASSERT_EQ(converts, deck < 1) << "the fast deck must matter, the slow one not";
    const Repair r = RepairOf(wav);
    EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
    EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
    const Step* speed = Find(r.Steps, StepKind::Speed);
    if (converts) {
      EXPECT_EQ(speed, nullptr);
      continue;
    }
    ASSERT_NE(speed, nullptr);
    EXPECT_NEAR(speed->Figure * deck, 1, 0.01) << speed->Figure;
  }
}

// A filter can slip a bit with every cycle left clean, so the whole
// recording is read again through other lowpasses, the witnesses. Where a
// witness that converts reads other bytes and no other vouches for the
// chosen reading, the repair is no better than suspect: on a quiet tape
// from a fast deck, which the search reads through a lowpass, and under
// loud 150 Hz hum, which it reads through the band-pass. The judge is the
// decoder's, lenient with doubtful cycles (the band-pass leaves some), and
// it makes a witness read other bytes, one of them flipped, or fail.
TEST(FindRepair, AWitnessReadingOtherBytesLeavesTheRepairSuspect) {
  const tapegen::Tape tape = test::BlockTape();
  std::vector<std::uint8_t> hum = tapegen::RenderSampledTape(tape, {}).Samples;
  for (std::size_t i = 0; i < hum.size(); ++i) {
    const double sine = std::sin(2 * M_PI * 150 * static_cast<double>(i) / 44100);
    hum[i] = static_cast<std::uint8_t>(std::clamp<long>(hum[i] + std::lround(80 * sine), 0, 255));
  }
  struct Recording {
    const char* Name;
    std::vector<std::uint8_t> Wav;
    StepKind Filter;  // the one the search chooses
  };
  const Recording recordings[] = {
      {"quiet, from a fast deck",
       tapegen::WavFile(tapegen::RenderSampledTape(tape, {.Amplitude = 6, .Speed = 1.15}).Samples),
       StepKind::Lowpass},
      {"under loud hum", tapegen::WavFile(hum), StepKind::Bandpass},
  };
  enum class Reading { Same, Other, Fails };
  const auto said = [](Reading reading) {
    return reading == Reading::Same    ? "the same bytes"
           : reading == Reading::Other ? "other bytes"
                                       : "nothing";
  };
  struct Witnesses {
    Reading First, Second;
    Outcome Verdict;
  };
  const Witnesses witnesses[] = {
      {Reading::Same, Reading::Same, Outcome::Converts},
      {Reading::Other, Reading::Fails, Outcome::Suspect},
      {Reading::Fails, Reading::Other, Outcome::Suspect},
      {Reading::Other, Reading::Same, Outcome::Converts},  // the second vouches for it
  };
  for (const Recording& recording : recordings) {
    for (const Witnesses& w : witnesses) {
      SCOPED_TRACE(testing::Message() << recording.Name << ", the witnesses reading " << said(w.First)
                                      << ", then " << said(w.Second));
      OpenedAudio opened = OpenAudio(recording.Wav);
      ASSERT_NE(opened.Audio, nullptr) << opened.Error;
      // The first whole rendering that converts is the chosen one's; the
      // witnesses' follow, each read as the case says.
      std::unique_ptr<TapeImage> chosen;
      int read = 0;
      const Repair r = FindRepair(*opened.Audio, [&](std::span<const std::uint8_t> wav, Extent extent) {
        Judged j = JudgeByDecoding(wav, extent);
        if (extent == Extent::Part) return j;
        if (!j.Decoding->Failed && j.Score.MeetsLength) j.Score.Verdict = Outcome::Converts;
        if (chosen == nullptr) {
          if (j.Score.Verdict == Outcome::Converts) chosen = std::make_unique<TapeImage>(*j.Decoding->Image);
          return j;
        }
        const Reading reading = ++read == 1 ? w.First : read == 2 ? w.Second : Reading::Same;
        if (reading == Reading::Fails) return Judged{.Decoding = std::make_unique<Decoded>()};
        *j.Decoding->Image = *chosen;
        if (reading == Reading::Other) j.Decoding->Image->Bytes[300] ^= 0x10;
        j.Score.Verdict = Outcome::Converts;
        return j;
      });
      EXPECT_NE(Find(r.Steps, recording.Filter), nullptr);
      EXPECT_EQ(read, w.First == Reading::Same ? 1 : 2) << "a witness that agrees ends the reading";
      EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
      EXPECT_EQ(r.Score.Verdict, w.Verdict);
      EXPECT_EQ(r.ReadingsAgree, w.Verdict == Outcome::Converts);
    }
  }
}

TEST(FindRepair, TakesTheChannelThatHoldsTheTape) {
  const tapegen::Tape tape = test::BlockTape();
  // A speed of 0.91875 spreads the tape over 48000 / 44100 times as many samples, so that it plays
  // at its right speed once the file declares 48000 Hz.
  const tapegen::Signal at48k = tapegen::RenderSampledTape(tape, {.Speed = 44100.0 / 48000});
  std::vector<float> interleaved;
  for (const float v : test::Floats(at48k.Samples)) {
    // Channel 0 gets a hum louder than silence but without data. The vector grows by two per
    // frame, so the phase advances 0.008 radians a frame, about 61 Hz at 48000 frames a second.
    interleaved.push_back(0.4F *
                          static_cast<float>(std::sin(static_cast<double>(interleaved.size()) * 0.004)));
    interleaved.push_back(v);
  }
  const Repair r =
      RepairOf(test::PcmWav(interleaved, {.Samples = test::Encoding::Int24, .Channels = 2, .Rate = 48000}));
  // Channels count from 0, so 1 is the second of each interleaved pair, where the tape was put.
  EXPECT_EQ(ChannelOf(r.Steps), 1);
  EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
  EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
}

TEST(FindRepair, LeavesARecordingThatConvertsAsItIs) {
  const std::vector<std::uint8_t> wav =
      tapegen::WavFile(tapegen::RenderSampledTape(test::BlockTape(), {}).Samples);
  const Repair r = RepairOf(wav);
  EXPECT_EQ(DescribeSteps(r.Steps, 1), std::vector<std::string>{});
  EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
  // The bytes must be identical, header included: a recording that converts already is not to be
  // rendered anew.
  EXPECT_EQ(r.Wav, wav);
}

TEST(FindRepair, ADropoutIsNotCalledRepaired) {
  const tapegen::Tape tape = test::BlockTape();
  tapegen::Signal signal = tapegen::RenderSampledTape(tape, {});
  tapegen::Dropout(signal, 80000, 30000);  // inside the second block
  const Repair r = RepairOf(tapegen::WavFile(signal.Samples));
  // The samples in the dropout are gone, so no chain can bring their bytes back. The search may
  // return its best attempt, but neither its image nor its verdict may claim success.
  EXPECT_NE(test::ImageOf(r.Wav), tapegen::ExpectedImage(tape));
  EXPECT_NE(r.Score.Verdict, Outcome::Converts);
}

TEST(FindRepair, CutsNoiseAfterAStreamWhereItsLengthEnds) {
  struct Case {
    std::uint16_t Length;
    std::size_t Noise;
  };
  // The same stream with a short and a long tail of noise, about 45 ms and 0.7 s at 44100 samples
  // a second.
  for (const Case& c : {Case{500, 2000}, Case{500, 30000}}) {
    SCOPED_TRACE(testing::Message() << "length " << c.Length << ", " << c.Noise << " samples of noise");
    // The header carries the same length as the body, which gives the search the place where the
    // stream should end.
    const tapegen::Tape tape{.Header = tapegen::HeaderBlock('O', "STREAM", 0x400, c.Length),
                             .Body = tapegen::PseudoRandomBytes(c.Length),
                             .BodyLayout = tapegen::Layout::Stream};
    std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(tape, {}).Samples;
    const std::vector<std::uint8_t> noise = Noise(c.Noise, 5);
    samples.insert(samples.end(), noise.begin(), noise.end());
    const std::vector<std::uint8_t> damaged = tapegen::WavFile(samples);
    ASSERT_NE(test::ImageOf(damaged), tapegen::ExpectedImage(tape)) << "the noise must matter";
    const Repair r = RepairOf(damaged);
    EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
    EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
  }
}

// A type O and a DATA tape whose recording ends right after the stream's
// last byte: too few bits follow it for the reader to take it. The repair
// adds a tail of zeros after the end, and its copy's image holds the byte
// and nothing more; no sox command does the same.
TEST(FindRepair, ATailOfZerosReadsTheLastByteOfAStreamThatEndsTheRecording) {
  for (const tapegen::Layout layout : {tapegen::Layout::Stream, tapegen::Layout::Data}) {
    const bool data = layout == tapegen::Layout::Data;
    SCOPED_TRACE(data ? "DATA" : "type O");
    const std::vector<std::uint8_t> body = tapegen::PseudoRandomBytes(900);
    const tapegen::Tape tape = data ? tapegen::Tape{.Header = {body.begin(), body.begin() + 256},
                                                    .Body = {body.begin() + 256, body.end()},
                                                    .BodyLayout = layout}
                                    : tapegen::Tape{.Header = tapegen::HeaderBlock('O', "STREAM", 0x400, 900),
                                                    .Body = body,
                                                    .BodyLayout = layout};
    tapegen::Habits habits;
    habits.End = tapegen::Ending::Nothing;
    const tapegen::HabitTape rendered = tapegen::RenderHabitTape(tape, habits);
    const std::vector<std::uint8_t> wav = tapegen::WavFile(rendered.Recording.Samples);
    std::vector<std::uint8_t> lacking = rendered.Image;
    lacking.pop_back();
    ASSERT_EQ(test::Converts(wav), lacking) << "the last byte must be lost";
    OpenedAudio opened = OpenAudio(wav);
    ASSERT_NE(opened.Audio, nullptr) << opened.Error;
    const Repair r = FindRepair(*opened.Audio, JudgeByVerdict("t.repaired.wav"));
    ASSERT_NE(Find(r.Steps, StepKind::Tail), nullptr);
    EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
    EXPECT_EQ(test::Converts(r.Wav), rendered.Image);
    EXPECT_EQ(SoxCommand(r.Steps, 1, "t.wav", "t.repaired.wav"), std::vector<std::string>{});
  }
}

// A long rendering that does not convert is given back while the next
// chain is rendered, and rendered again where it stays the best: with
// every rendering given back, the repair is the same to the last byte, on
// recordings that the search cuts, gives a tail, or finds no repair for.
TEST(FindRepair, IsTheSameWhereEachRenderingIsGivenBackAndMadeAgain) {
  const tapegen::Tape tape = test::BlockTape();
  struct Case {
    std::string Name;
    std::vector<std::uint8_t> Wav;
  };
  std::vector<Case> cases;
  for (const Damage& damage : Damages) cases.push_back({damage.Name, tapegen::WavFile(damage.Apply(tape))});
  tapegen::Signal dropout = tapegen::RenderSampledTape(tape, {});
  tapegen::Dropout(dropout, 80000, 30000);
  cases.push_back({"a dropout, which no chain repairs", tapegen::WavFile(dropout.Samples)});
  const tapegen::Tape stream{.Header = tapegen::HeaderBlock('O', "STREAM", 0x400, 500),
                             .Body = tapegen::PseudoRandomBytes(500),
                             .BodyLayout = tapegen::Layout::Stream};
  std::vector<std::uint8_t> noisy = tapegen::RenderSampledTape(stream, {}).Samples;
  const std::vector<std::uint8_t> noise = Noise(30000, 5);
  noisy.insert(noisy.end(), noise.begin(), noise.end());
  cases.push_back({"noise after a stream, cut where its length ends", tapegen::WavFile(noisy)});
  tapegen::Habits habits;
  habits.End = tapegen::Ending::Nothing;
  tapegen::Signal ending = tapegen::RenderHabitTape(stream, habits).Recording;
  tapegen::Dropout(ending, 60000, 20000);
  cases.push_back({"a dropout inside a stream that ends the recording", tapegen::WavFile(ending.Samples)});
  cases.push_back({"a stream that ends the recording, given a tail",
                   tapegen::WavFile(tapegen::RenderHabitTape(stream, habits).Recording.Samples)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Repair r[2];
    for (const std::size_t held : {std::size_t{16} << 20, std::size_t{0}}) {
      OpenedAudio opened = OpenAudio(c.Wav);
      ASSERT_NE(opened.Audio, nullptr) << opened.Error;
      r[held == 0] = FindRepair(*opened.Audio, JudgeByVerdict("t.repaired.wav"), {.HeldTwice = held});
    }
    EXPECT_EQ(r[1].Error, r[0].Error);
    EXPECT_EQ(r[1].Steps, r[0].Steps);
    EXPECT_FALSE(Better(r[1].Score, r[0].Score) || Better(r[0].Score, r[1].Score));
    EXPECT_EQ(r[1].Tried, r[0].Tried);
    EXPECT_EQ(r[1].ReadingsAgree, r[0].ReadingsAgree);
    EXPECT_FALSE(r[1].Wav.empty());
    EXPECT_EQ(r[1].Wav, r[0].Wav);
    ASSERT_NE(r[0].Analysis, nullptr);
    ASSERT_NE(r[1].Analysis, nullptr);
    EXPECT_EQ(info::JsonReport(*r[1].Analysis), info::JsonReport(*r[0].Analysis));
  }
}

TEST(FindRepair, RefusesARateTooLowToHoldTheTapesCycles) {
  const Repair low = RepairOf(test::PcmWav(std::vector<float>(200, 0.5F), {.Rate = 5512}));
  // The two rates lie either side of 44100 / 8, which is 5512.5. The refusal comes before a
  // candidate is judged, hence no tries and no bytes.
  EXPECT_EQ(low.Error, "a rate of 5512 Hz is too low to hold the tape's cycles");
  EXPECT_EQ(low.Tried, 0);
  EXPECT_TRUE(low.Wav.empty());
  const Repair enough = RepairOf(test::PcmWav(std::vector<float>(200, 0.5F), {.Rate = 5513}));
  // A constant level holds no tape, yet that is not an error: the search still returns a rendered
  // recording.
  EXPECT_EQ(enough.Error, "");
  // 200 samples become about 1600 one-byte samples, and the bound of 1500 leaves some slack at the
  // ends.
  EXPECT_GT(enough.Wav.size(), 44U + 1500);  // 200 samples at 8 times the rate
}

// A stream whose header's length is shorter than the bytes on tape, then
// noise: the repair cuts after the bytes the length asks for, and never
// inside them, whatever the speed and filter it reads the tape through.
TEST(FindRepair, CutsNoiseAfterALongerStreamNoEarlierThanItsLengthEnds) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('O', "LONGER", 0x400, 500),
                           .Body = tapegen::PseudoRandomBytes(600),
                           .BodyLayout = tapegen::Layout::Stream};
  std::vector<std::uint8_t> asked = tapegen::ExpectedImage(tape);
  asked.resize(256 + 500);
  for (const std::size_t noise : {std::size_t{2000}, std::size_t{30000}}) {
    SCOPED_TRACE(testing::Message() << noise << " samples of noise");
    std::vector<std::uint8_t> samples = tapegen::RenderSampledTape(tape, {}).Samples;
    const std::vector<std::uint8_t> after = test::NoiseSamples(noise, 5);
    samples.insert(samples.end(), after.begin(), after.end());
    const std::vector<std::uint8_t> wav = tapegen::WavFile(samples);
    OpenedAudio opened = OpenAudio(wav);
    ASSERT_NE(opened.Audio, nullptr) << opened.Error;
    const Repair r = FindRepair(*opened.Audio, JudgeByVerdict("t.repaired.wav"), {},
                                AdvisedChains(AnalyseWav(wav, "t.wav")));
    EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
    EXPECT_NE(Find(r.Steps, StepKind::TrimTo), nullptr);
    EXPECT_EQ(test::Converts(r.Wav), asked);
  }
}

TEST(JudgeByDecoding, RanksByTheDecodersResult) {
  const tapegen::Tape tape = test::BlockTape();
  const std::vector<std::uint8_t> clean = tapegen::TapeWav(tape);
  const Rank whole = JudgeByDecoding(clean, Extent::Whole).Score;
  EXPECT_EQ(whole.Verdict, Outcome::Converts);
  EXPECT_TRUE(whole.MeetsLength);
  EXPECT_TRUE(whole.RegularSpacing);
  // Progress counts bytes here: three blocks of 256.
  EXPECT_EQ(whole.Progress, 768);
  EXPECT_EQ(whole.Doubtful, 0);

  // The header asks for four blocks, the tape holds three.
  tapegen::Tape longer = tape;
  longer.Header = tapegen::HeaderBlock('B', "REPAIR", 0, 1000);
  const Rank shortBody = JudgeByDecoding(tapegen::TapeWav(longer), Extent::Whole).Score;
  EXPECT_EQ(shortBody.Verdict, Outcome::Suspect);
  EXPECT_FALSE(shortBody.MeetsLength);
  EXPECT_TRUE(Better(whole, shortBody));

  // Cut inside the second block, which is read whole all the same: suspect
  // as a whole, a header and one block read as a part.
  const tapegen::Signal signal = tapegen::RenderTape(tape);
  const std::vector<std::uint8_t> cut =
      tapegen::WavFile({signal.Samples.begin(),
                        signal.Samples.begin() + static_cast<std::ptrdiff_t>(signal.Samples.size() * 2 / 3)});
  // The same bytes are judged twice and only the extent differs, so the change of verdict comes
  // from that alone.
  EXPECT_EQ(JudgeByDecoding(cut, Extent::Whole).Score.Verdict, Outcome::Suspect);
  const Rank part = JudgeByDecoding(cut, Extent::Part).Score;
  EXPECT_EQ(part.Verdict, Outcome::Converts);
  EXPECT_EQ(part.Progress, 256);

  // Zeros 24 samples long, which count 23: each is doubtful.
  tapegen::Tape near = tape;
  near.Lengths.Zero = {12, 12};
  const Rank doubtful = JudgeByDecoding(tapegen::TapeWav(near), Extent::Whole).Score;
  EXPECT_GT(doubtful.Doubtful, 1000);
  EXPECT_EQ(doubtful.Verdict, Outcome::Suspect);

  // A stream may run on past its length by its tail of zeros, no more:
  // clean bytes beyond that were added to it, as the verdict says.
  for (const int extra : {0, 8, 9, 100}) {
    // 8 and 9 stand either side of the limit: a body of 508 bytes still meets the length of 500,
    // one of 509 does not. The header keeps saying 500 throughout.
    SCOPED_TRACE(testing::Message() << extra << " bytes past the length");
    const tapegen::Tape stream{.Header = tapegen::HeaderBlock('O', "STREAM", 0x400, 500),
                               .Body = tapegen::PseudoRandomBytes(500 + static_cast<std::size_t>(extra)),
                               .BodyLayout = tapegen::Layout::Stream};
    const Rank r = JudgeByDecoding(tapegen::TapeWav(stream), Extent::Whole).Score;
    EXPECT_EQ(r.Doubtful, 0);
    EXPECT_EQ(r.MeetsLength, extra <= 8);
    EXPECT_EQ(r.Verdict, extra <= 8 ? Outcome::Converts : Outcome::Suspect);
  }

  const Rank nothing =
      JudgeByDecoding(tapegen::WavFile(std::vector<std::uint8_t>(5000, 128)), Extent::Whole).Score;
  EXPECT_EQ(nothing.Verdict, Outcome::Fails);
  EXPECT_TRUE(Better(part, nothing));
  // Better is a strict order: a rank does not beat its equal.
  EXPECT_FALSE(Better(nothing, nothing));
}

}  // namespace
}  // namespace cassdec::repair
namespace cassdec::repair {
namespace {

// A type B tape of four blocks whose block 3 leader loses the high run of
// one zero to a dropout (dead zone for 100 samples): read as it is, every
// half cycle after it pairs with the wrong neighbour, and blocks 3 and 4
// read wrong. No bit of the tape's data is lost.
std::vector<std::uint8_t> OutOfStepInALeader(const tapegen::Tape& tape) {
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  // 32 zeros into block 3's leader: 64 zeros before each start byte, and
  // 2048 bits of the header and of each block before it.
  const auto leader = static_cast<std::size_t>(3 * (64 + 8 + 2048) + 32);
  tapegen::Signal signal;
  signal.Bits(std::span(bits).first(leader)).Mid(100).Low(8).Bits(std::span(bits).subspan(leader + 1)).Mid(4);
  return tapegen::WavFile(signal.Samples);
}

TEST(FindRepair, TurnsThePolarityWhereTheCyclesReadOutOfStep) {
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "STEP", 0x400, 4 * 256),
                           .Body = tapegen::PseudoRandomBytes(std::size_t{4} * 256)};
  const std::vector<std::uint8_t> wav = OutOfStepInALeader(tape);
  const info::Analysis as = AnalyseWav(wav, "t.wav");
  ASSERT_NE(test::ImageOf(wav), tapegen::ExpectedImage(tape));
  const auto out = std::find_if(as.Findings.begin(), as.Findings.end(),
                                [](const info::Finding& f) { return f.Code == "out-of-step"; });
  ASSERT_NE(out, as.Findings.end()) << info::VerdictLine(as);
  EXPECT_EQ(out->Blocks, (std::vector<std::int32_t>{3, 4}));
  OpenedAudio opened = OpenAudio(wav);
  ASSERT_NE(opened.Audio, nullptr) << opened.Error;
  const Judge judge = JudgeByVerdict("t.repaired.wav");
  // The plain conversion turned where the finding says: in step again,
  // the right image, called converts; no sox command does it, and the
  // step says so.
  const Repair turned = RenderInStep(*opened.Audio, judge, {{StepKind::Channel, 0}});
  const Step* turn = Find(turned.Steps, StepKind::Turn);
  ASSERT_NE(turn, nullptr) << testing::PrintToString(DescribeSteps(turned.Steps, 1));
  for (const info::Figure& figure : out->Figures) {
    if (figure.Name == "turn_sample") {
      EXPECT_EQ(turn->Figure, figure.Value);
    }
  }
  EXPECT_EQ(turned.Score.Verdict, Outcome::Converts);
  EXPECT_EQ(test::Converts(turned.Wav), tapegen::ExpectedImage(tape));
  EXPECT_EQ(SoxCommand(turned.Steps, 1, "t.wav", "t.repaired.wav"), std::vector<std::string>{});
  EXPECT_NE(Describe(*turn, 1).find("which no sox effect does"), std::string::npos);
  // One sample later or earlier than where the polarity turns in the
  // copy, the same chain leaves a sample of the other sign there.
  const std::vector<std::uint8_t> plain = RenderWhole(*opened.Audio, judge, {{StepKind::Channel, 0}}).Wav;
  const auto at = static_cast<std::size_t>(WavHeaderSize + turn->Figure);
  ASSERT_LT(at, plain.size());
  EXPECT_EQ(turned.Wav[at - 1], plain[at - 1]);
  EXPECT_EQ(turned.Wav[at], std::min(255, 256 - plain[at]));
  // The search and cassinfo --repair give the right image too.
  const Repair r = FindRepair(*opened.Audio, judge);
  EXPECT_EQ(r.Score.Verdict, Outcome::Converts);
  EXPECT_EQ(test::Converts(r.Wav), tapegen::ExpectedImage(tape));
  const RepairResult written = RepairRecording(wav, as);
  EXPECT_TRUE(written.Written) << written.Error;
  EXPECT_EQ(test::Converts(written.Wav), tapegen::ExpectedImage(tape));
}

TEST(FindRepair, ARecordingInStepIsNotTurned) {
  // A dropout that leaves the reader in step, and a clean recording: no
  // Turn step where nothing reads out of step.
  const tapegen::Tape tape = test::BlockTape();
  tapegen::Signal dropped = tapegen::RenderSampledTape(tape, {});
  tapegen::Dropout(dropped, 80000, 30000);
  for (const std::vector<std::uint8_t>& wav :
       {tapegen::WavFile(dropped.Samples), tapegen::WavFile(tapegen::RenderSampledTape(tape, {}).Samples)}) {
    OpenedAudio opened = OpenAudio(wav);
    ASSERT_NE(opened.Audio, nullptr) << opened.Error;
    const Repair r = RenderInStep(*opened.Audio, JudgeByVerdict("t.repaired.wav"), {{StepKind::Channel, 0}});
    EXPECT_EQ(Find(r.Steps, StepKind::Turn), nullptr);
    EXPECT_EQ(r.Wav,
              RenderWhole(*opened.Audio, JudgeByVerdict("t.repaired.wav"), {{StepKind::Channel, 0}}).Wav);
  }
}

}  // namespace
}  // namespace cassdec::repair
