#include "tape/programs.h"

#include <gtest/gtest.h>

#include <optional>

#include "signal/wav_header.h"
#include "tape/bits_for_test.h"
#include "tape/decode_recording.h"
#include "tape/header.h"
#include "tapegen/habits.h"
#include "tapegen/side.h"
#include "tapegen/wav.h"

namespace cassdec {
namespace {

using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::PseudoRandomBytes;
using tapegen::Signal;
using tapegen::Tape;

// What cassdec makes of a whole recording: its image file's bytes, or
// nothing where it fails.
std::optional<std::vector<std::uint8_t>> Convert(const std::vector<std::uint8_t>& wav) {
  auto bits = std::make_unique<BitStream>();
  auto image = std::make_unique<TapeImage>();
  PrintedLines printed;
  if (DecodeRecording(CopyToSampleBuffer(wav), *bits, *image, TapeText::Raw, printed.Sink()))
    return std::nullopt;
  std::vector<std::uint8_t> bytes = ImageBytes(*image);
  bytes.pop_back();  // the last byte stored is not written
  return bytes;
}

std::string Describe(const std::vector<ProgramPlace>& places) {
  std::string text;
  for (const ProgramPlace& p : places) {
    text += std::to_string(p.First) + ".." + std::to_string(p.End) + " start " + std::to_string(p.StartByte) +
            (p.Headed ? " headed " : " headless ") + std::to_string(p.Sections) + (p.Cut ? " cut" : "") +
            "\n";
  }
  return text;
}

// The slice of `side` that `place` gives, as a recording of its own.
std::vector<std::uint8_t> SliceOf(const std::vector<std::uint8_t>& side, const ProgramPlace& place) {
  return tapegen::WavFile({side.begin() + place.First, side.begin() + place.End});
}

Tape Program(Layout layout, char type, const char* name, std::size_t bytes) {
  return tapegen::ProgramTape(layout, type, name, bytes);
}

struct SidePart {
  Tape Program;
  const char* Gap;  // what follows it: "hiss", "silence", "noise" or "click"
};

struct Side {
  std::vector<std::uint8_t> Wav;
  std::vector<std::vector<std::uint8_t>> Own;  // each program's own recording
};

Side MakeSide(const std::vector<SidePart>& parts, bool noiseFirst, std::uint32_t seed = 1) {
  std::vector<tapegen::SidePart> side;
  for (const SidePart& part : parts) {
    const std::string gap = part.Gap;
    if (gap == "hiss") side.push_back({part.Program, tapegen::Gap::Hiss, 1.8});
    if (gap == "silence") side.push_back({part.Program, tapegen::Gap::Silence, 0.9});
    if (gap == "noise") side.push_back({part.Program, tapegen::Gap::Noise, 1});
    if (gap == "click") side.push_back({part.Program, tapegen::Gap::Click, 0.45});
  }
  const tapegen::Side rendered = tapegen::RenderSide(side, noiseFirst, seed);
  Side out{tapegen::WavFile(rendered.Recording.Samples), {}};
  for (const Signal& own : rendered.Own) out.Own.push_back(tapegen::WavFile(own.Samples));
  return out;
}

void Noise(Signal& signal, int n, unsigned seed) { tapegen::AppendNoise(signal, n, seed); }

TEST(Programs, EachSliceOfASideConvertsToItsProgramAlone) {
  // A DATA program is read up to the end, so silence or hiss follows it;
  // any gap may follow a program of blocks or a stream.
  Tape headless = Program(Layout::Blocks, 'B', "LOST", 600);
  headless.Header[0] = 0;  // its header is lost: the first block read as one
  const std::vector<SidePart> parts = {
      {Program(Layout::Blocks, 'B', "PROG1", 700), "noise"},
      {Program(Layout::Stream, 'O', "PROG2", 1000), "click"},
      {Program(Layout::Data, 'B', "", 300), "hiss"},
      {Program(Layout::Blocks, 'B', "PROG4", 256), "click"},
      {headless, "silence"},
      {Program(Layout::Blocks, 'X', "NOBODY", 0), "click"},
      {Program(Layout::Stream, 'O', "LAST", 2), "noise"},
  };
  // The noise drawn from each seed ends its own way: some readings after
  // it run in step, some out of step.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    const bool noiseFirst = seed % 2 == 0;
    SCOPED_TRACE(testing::Message() << "noise from seed " << seed
                                    << (noiseFirst ? ", noise before the first" : ""));
    const Side side = MakeSide(parts, noiseFirst, seed);
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), parts.size()) << Describe(places);
    for (std::size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "program " << i + 1);
      const ProgramPlace& place = places[i];
      EXPECT_LT(place.First, place.StartByte);
      EXPECT_LT(place.StartByte, place.End);
      if (i > 0) {
        EXPECT_LE(places[i - 1].End, place.First);
      }
      EXPECT_FALSE(place.Cut);
      const std::optional<std::vector<std::uint8_t>> own = Convert(side.Own[i]);
      ASSERT_TRUE(own);
      EXPECT_EQ(Convert(SliceOf(side.Wav, place)), own)
          << Describe(places) << Convert(SliceOf(side.Wav, place))->size() << " " << own->size();
    }
    if (!noiseFirst) {
      EXPECT_EQ(places[0].First, WavHeaderSize);
    }
    const std::vector<bool> headed = {true, true, false, true, false, true, true};
    const std::vector<std::int32_t> sections = {3, 1, 1, 1, 4, 0, 1};
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].Headed, headed[i]) << "program " << i + 1;
      EXPECT_EQ(places[i].Sections, sections[i]) << "program " << i + 1;
    }
  }
}

TEST(Programs, ASideLongerThanOneDecodingIsReadToItsEnd) {
  // Programs of 60 blocks, about 125,000 bits each: the ones after the
  // first four lie past what one decoding holds, and some straddle its end.
  std::vector<SidePart> parts;
  const char* names[] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7"};
  for (const char* name : names)
    parts.push_back({Program(Layout::Blocks, 'B', name, std::size_t{60} * 256), "noise"});
  const Side side = MakeSide(parts, false);
  const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
  ASSERT_EQ(places.size(), parts.size()) << Describe(places);
  for (std::size_t i = 0; i < places.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "program " << i + 1);
    EXPECT_EQ(places[i].Sections, 60);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[i])), Convert(side.Own[i]));
  }
}

TEST(Programs, AHeaderAfterNoiseEndsPlainDataBeforeIt) {
  // Plain data runs on to the next header; after noise, that header may be
  // read out of step, even where its start byte still reads as one. Its
  // program is found, whatever the noise drawn.
  for (std::uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(testing::Message() << "noise from seed " << seed);
    const Side side = MakeSide({{Program(Layout::Data, 'B', "", 600), "noise"},
                                {Program(Layout::Blocks, 'B', "AFTER", std::size_t{2} * 256), "silence"}},
                               false, seed);
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), 2u) << Describe(places);
    EXPECT_FALSE(places[0].Headed);
    EXPECT_TRUE(places[1].Headed);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.Own[1]));
  }
}

TEST(Programs, PlainDataEndsWhereItsCyclesStopBeingBits) {
  // Plain data is read up to the end of its slice, so the slice ends after
  // its last bit: a few cycles of a click after the gap, or a pause held
  // off the centre, one way and then the other (cycles far too long for a
  // bit), add no byte to it.
  struct Case {
    const char* What;
    int Runs;    // of 8 samples, alternating high and low, amid the gap
    int Offset;  // the gap's level from the centre, the other way in every other part
    int Parts;   // of the gap held so
  };
  const std::vector<Case> cases = {
      {"a click of three cycles", 6, 0, 1},
      {"a click of one cycle", 2, 0, 1},
      {"a pause held off the centre", 0, 8, 4},
      {"a pause held off the centre, and a click", 4, 8, 2},
      {"silence", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<SidePart> parts = {{Program(Layout::Data, 'B', "", 300), "silence"},
                                         {Program(Layout::Stream, 'O', "NEXT", 400), "silence"},
                                         {Program(Layout::Data, 'B', "", 500), "silence"}};
    Side side = MakeSide(parts, false);
    // The silence that follows the first program's own recording, and the
    // last program's.
    for (const std::size_t from : {side.Own[0].size(), side.Wav.size() - 39690}) {
      std::size_t end = from;
      while (end < side.Wav.size() && side.Wav[end] == 128) ++end;
      // Held one way, then the other, and so on.
      const std::size_t part = (end - from) / static_cast<std::size_t>(c.Parts);
      const std::size_t half = from + (end - from) / 2;
      for (std::size_t k = from; k < end; ++k)
        side.Wav[k] = static_cast<std::uint8_t>((k - from) / part % 2 == 0 ? 128 + c.Offset : 128 - c.Offset);
      for (std::size_t k = 0; k < 8 * static_cast<std::size_t>(c.Runs); ++k)
        side.Wav[half + 1000 + k] = k / 8 % 2 == 0 ? 100 : 156;
    }
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), parts.size()) << Describe(places);
    for (std::size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "program " << i + 1);
      EXPECT_EQ(Convert(SliceOf(side.Wav, places[i])), Convert(side.Own[i])) << Describe(places);
    }
  }
}

TEST(Programs, PlainDataWithoutATailKeepsTheCyclesItsLastByteNeeds) {
  // A stream's last byte is read where two bits follow it: plain data that
  // ends in a byte of its own, no tail of zeros, keeps two cycles of what
  // follows, and no more; after a tail it keeps none.
  for (const int tail : {0, 8}) {
    SCOPED_TRACE(testing::Message() << tail << " bits of tail");
    Tape data = Program(Layout::Data, 'B', "", 300);
    data.Body.back() = 0xA5;  // its last byte is no zero
    data.TailBits = tail;
    Side side = MakeSide({{data, "silence"}, {Program(Layout::Stream, 'O', "NEXT", 400), "silence"}}, false);
    // A click of four cycles amid the gap.
    const std::size_t from = side.Own[0].size() + 10000;
    for (std::size_t k = 0; k < 64; ++k) side.Wav[from + k] = k / 8 % 2 == 0 ? 100 : 156;
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), 2u) << Describe(places);
    // All its bytes stored: cassdec writes all but the last byte stored.
    std::vector<std::uint8_t> image = tapegen::ExpectedImage(data);
    image.pop_back();
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[0])), image) << Describe(places);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.Own[1]));
  }
}

TEST(Programs, BlocksLostBeforeTheNextHeaderEndTheProgramThere) {
  // The header asks for five blocks; the tape holds two, then the next
  // program's header.
  Tape short_ = Program(Layout::Blocks, 'B', "SHORT", std::size_t{2} * 256);
  short_.Header = HeaderBlock('B', "SHORT", 0, 5 * 256);
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "noise from seed " << seed);
    const Side side =
        MakeSide({{short_, "noise"}, {Program(Layout::Stream, 'O', "NEXT", 300), "noise"}}, false, seed);
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), 2u) << Describe(places);
    EXPECT_EQ(places[0].Sections, 2);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[0])), Convert(side.Own[0]));
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.Own[1]));
  }
}

// `signal`, then noise, then a short stream NEXT: the recording, and
// NEXT's own.
struct WithNext {
  std::vector<std::uint8_t> Wav;
  std::vector<std::uint8_t> NextOwn;
};
WithNext ThenNext(Signal signal, std::uint32_t seed) {
  Noise(signal, 20000, seed);
  const Signal next = tapegen::RenderTape(Program(Layout::Stream, 'O', "NEXT", 100));
  signal.Samples.insert(signal.Samples.end(), next.Samples.begin(), next.Samples.end());
  return {tapegen::WavFile(signal.Samples), tapegen::WavFile(next.Samples)};
}

TEST(Programs, ABlockCutShortEndsBeforeAHeaderInsideIt) {
  // The last block of the first program loses its end, so that reading
  // its bytes on runs over the gap into the next program's header: that
  // header begins a program of its own, whatever the gap.
  for (const char* gap : {"silence", "hiss", "click"}) {
    SCOPED_TRACE(gap);
    Side side = MakeSide({{Program(Layout::Blocks, 'B', "FIRST", std::size_t{2} * 256), gap},
                          {Program(Layout::Stream, 'O', "NEXT", 300), "silence"}},
                         false);
    const auto own = static_cast<std::ptrdiff_t>(side.Own[0].size());
    side.Wav.erase(side.Wav.begin() + own * 9 / 10, side.Wav.begin() + own);
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), 2u) << Describe(places);
    EXPECT_TRUE(places[1].Headed) << Describe(places);
    EXPECT_LE(places[0].End, places[1].First);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.Own[1]));
  }
}

TEST(Programs, ADamagedProgramReadInStepAgainIsOneProgram) {
  // The high run of one of block 3's leader zeros lost in dead zone: the
  // reader pairs every half cycle after it with the wrong neighbour. Read
  // in step again from that leader, blocks 3 and 4 are the program's own.
  const Tape tape = Program(Layout::Blocks, 'B', "DAMAGED", std::size_t{4} * 256);
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const std::size_t leader = 64 + 8 + 2048 + 2 * (64 + 8 + 2048) + 32;
  Signal signal;
  signal.Bits(std::span(bits).first(leader)).Mid(100).Low(8).Bits(std::span(bits).subspan(leader + 1)).Mid(4);
  const WithNext side = ThenNext(signal, 3);
  const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
  ASSERT_EQ(places.size(), 2u) << Describe(places);
  EXPECT_TRUE(places[0].Headed);
  EXPECT_EQ(places[0].Sections, 4);
  EXPECT_TRUE(places[1].Headed);
  EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.NextOwn));
}

TEST(Programs, BlocksPastAMisreadLengthStayWithTheirProgram) {
  // The header asks for one block; three follow at the tape's spacing, and
  // then, after silence, a program whose header is lost.
  Tape misread = Program(Layout::Blocks, 'B', "MISREAD", std::size_t{3} * 256);
  misread.Header = HeaderBlock('B', "MISREAD", 0, 1);
  Tape headless = Program(Layout::Blocks, 'B', "LOST", std::size_t{2} * 256);
  headless.Header[0] = 0;
  const Side side = MakeSide({{misread, "silence"}, {headless, "silence"}}, false);
  const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
  ASSERT_EQ(places.size(), 2u) << Describe(places);
  EXPECT_EQ(places[0].Sections, 3);
  EXPECT_FALSE(places[1].Headed);
  EXPECT_EQ(Convert(SliceOf(side.Wav, places[0])), Convert(side.Own[0]));
}

TEST(Programs, NoiseAloneAndSilenceHoldNone) {
  Signal noise;
  Noise(noise, 200000, 7);
  EXPECT_TRUE(FindPrograms(tapegen::WavFile(noise.Samples)).empty());
  EXPECT_TRUE(FindPrograms(tapegen::WavFile(Signal().Mid(1000).Samples)).empty());
  EXPECT_TRUE(FindPrograms(tapegen::WavFile({})).empty());
  EXPECT_TRUE(FindPrograms({}).empty());
}

TEST(Programs, AProgramOfHabitsFromTheGapToItsEnd) {
  // Leaders that differ, bytes between blocks, pauses: a slice still
  // converts to the program's image.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "habits " << seed);
    const Tape original = Program(Layout::Blocks, 'B', "HABITS", std::size_t{5} * 256);
    tapegen::Habits habits = tapegen::DrawHabits(seed, Layout::Blocks);
    habits.End = tapegen::Ending::Zeros;
    const tapegen::HabitTape habit = tapegen::RenderHabitTape(original, habits);
    Signal signal;
    Noise(signal, 20000, seed);
    signal.Samples.insert(signal.Samples.end(), habit.Recording.Samples.begin(),
                          habit.Recording.Samples.end());
    const WithNext side = ThenNext(signal, seed + 100);
    const std::vector<ProgramPlace> places = FindPrograms(side.Wav);
    ASSERT_EQ(places.size(), 2u) << Describe(places);
    std::vector<std::uint8_t> image = habit.Image;
    image.pop_back();
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[0])), image);
    EXPECT_EQ(Convert(SliceOf(side.Wav, places[1])), Convert(side.NextOwn));
  }
}

}  // namespace
}  // namespace cassdec
