// The rules on the tape's structure against streams that lost bits inside
// them where nothing else shows it: plain data, which has no length and no
// blocks, cut in the middle, and what follows the stream on the tape.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "info/analysis.h"
#include "info/findings.h"
#include "info/test_findings.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

using test::Codes;
using test::FigureOf;

// What a machine writes after the stream, or how the recording ends there.
enum class After {
  Silence,        // the signal stops after the stream's last cycle
  Click,          // silence, then one cycle too short for a bit, then silence
  Tone,           // cycles longer than a one, then silence
  FewZeros,       // three zero bits, fewer than a byte, then silence
  FewOnes,        // five ones
  ZerosThenTone,  // ten zero bits, then the tone
  // A slow swing of the level, read as a cycle far too long for a bit (a
  // highpass on a recording that ends in silence off the centre), then
  // four zero bits, as the repair adds after a stream whose last byte was
  // not read: what lies there says nothing of the stream's bytes.
  SwingThenZeros,
};

// A tape without a header (its first 256 bytes have no signature) whose
// plain data ends in a byte of ones and `last`.
tapegen::Tape PlainData(std::uint8_t last) {
  tapegen::Tape tape{.Header = tapegen::PseudoRandomBytes(256),
                     .Body = tapegen::PseudoRandomBytes(900),
                     .BodyLayout = tapegen::Layout::Data,
                     .TailBits = 0};
  tape.Header[0] = 0;  // no signature
  tape.Body.end()[-2] = 0xFF;
  tape.Body.back() = last;
  return tape;
}

// The tape's bits with `lost` of them taken out in the middle of its data,
// as a cut there takes whole cycles out, and what follows the stream.
std::vector<std::uint8_t> CutWav(const tapegen::Tape& tape, int lost, After after) {
  std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  const auto middle = static_cast<std::ptrdiff_t>(bits.size() / 2 + 3);
  bits.erase(bits.begin() + middle, bits.begin() + middle + lost);
  tapegen::Signal signal;
  signal.Bits(bits);
  const tapegen::CycleShape tone{20, 20};
  switch (after) {
    case After::Silence:
      break;
    case After::Click:
      signal.Mid(2000).Cycle({2, 2});
      break;
    case After::Tone:
      signal.Cycles(tone, 24);
      break;
    case After::FewZeros:
      signal.Bits({0, 0, 0});
      break;
    case After::FewOnes:
      signal.Bits({1, 1, 1, 1, 1});
      break;
    case After::ZerosThenTone:
      signal.Bits(std::vector<std::uint8_t>(10, 0)).Cycles(tone, 24);
      break;
    case After::SwingThenZeros:
      signal.Cycle({1100, 1100}).Bits({0, 0, 0, 0});
      break;
  }
  return tapegen::WavFile(signal.Mid(2000).Samples);
}

const Finding* Shifted(const Analysis& a) {
  for (const Finding& f : a.Findings) {
    if (f.Code == "shifted") return &f;
  }
  return nullptr;
}

TEST(TapeRules, AStreamThatLostBitsNoWholeByteIsShifted) {
  // A stream is whole bytes, and what follows it begins after its last one:
  // where the signal stops, or the tone after it begins, some bits past a
  // whole byte, bits were lost inside it. A cycle more or fewer at the end
  // (one dropped at the file's end, one more counted) and a tail of either
  // bit of any length are what whole bytes may end with too; so are a
  // whole byte lost (which nothing shows) and, before a tone, zeros of a
  // byte or more.
  // The data's last byte is 0xA5 (its last bits a zero and a one), or
  // 0x80: seven zeros and a one, which a cut of four bits leaves across a
  // whole byte before the tone, too few zeros for a tail of their own.
  struct Case {
    int Lost;
    After Ending;
    std::uint8_t Last;
    int Off;  // bits past a whole byte; 0 for no finding
    bool Tone;
  };
  const Case cases[] = {
      {0, After::Silence, 0xA5, 0, false},       {3, After::Silence, 0xA5, 5, false},
      {5, After::Silence, 0xA5, 3, false},       {2, After::Silence, 0xA5, 6, false},
      {6, After::Silence, 0xA5, 2, false},       {1, After::Silence, 0xA5, 0, false},
      {7, After::Silence, 0xA5, 0, false},       {8, After::Silence, 0xA5, 0, false},
      {0, After::Click, 0xA5, 0, false},         {3, After::Click, 0xA5, 5, false},
      {0, After::Tone, 0xA5, 0, false},          {3, After::Tone, 0xA5, 5, true},
      {4, After::Tone, 0xA5, 4, true},           {8, After::Tone, 0xA5, 0, false},
      {0, After::Tone, 0x80, 0, false},          {4, After::Tone, 0x80, 4, true},
      {0, After::FewZeros, 0xA5, 0, false},      {3, After::FewZeros, 0xA5, 0, false},
      {5, After::FewZeros, 0xA5, 6, false},      {0, After::FewOnes, 0xA5, 0, false},
      {3, After::FewOnes, 0xA5, 0, false},       {0, After::ZerosThenTone, 0xA5, 0, false},
      {5, After::ZerosThenTone, 0xA5, 0, false}, {0, After::SwingThenZeros, 0xA5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lost) + " bits lost, ending " + std::to_string(static_cast<int>(c.Ending)) +
                 ", last byte " + std::to_string(c.Last));
    const Analysis a = Analyse(CopyToSampleBuffer(CutWav(PlainData(c.Last), c.Lost, c.Ending)), "t.wav");
    ASSERT_EQ(a.ExitStatus, 0);
    ASSERT_FALSE(a.Trace.Sections.empty());
    const Finding* f = Shifted(a);
    if (c.Off == 0) {
      EXPECT_EQ(f, nullptr) << Codes(a);
      continue;
    }
    ASSERT_NE(f, nullptr) << Codes(a);
    EXPECT_TRUE(f->Damage);
    EXPECT_EQ(FigureOf(*f, "bits_past_byte"), c.Off);
    EXPECT_EQ(FigureOf(*f, "tone"), c.Tone ? 1 : 0);
    EXPECT_EQ((static_cast<std::int32_t>(FigureOf(*f, "end_bit")) - a.Trace.Sections.back().Bit) % 8, c.Off);
    // On a bit read, and at a sample of the recording.
    EXPECT_LT(f->Bit, a.Bits->N);
    EXPECT_GE(f->Sample, 0);
    EXPECT_EQ(VerdictOf(a), Verdict::Suspect);
  }
}

TEST(TapeRules, AStreamShiftedToTheRecordingsEndIsPlacedOnABitRead) {
  // The recording stops in the middle of the stream's last cycle: the
  // signal ends past the last bit read, and the finding lies on that bit,
  // at a sample of the recording.
  std::vector<std::uint8_t> bits = tapegen::TapeBits(PlainData(0xA5));
  const auto middle = static_cast<std::ptrdiff_t>(bits.size() / 2 + 3);
  bits.erase(bits.begin() + middle, bits.begin() + middle + 3);
  tapegen::Signal signal;
  signal.Bits(bits);
  std::vector<std::uint8_t> samples = signal.Samples;
  samples.resize(samples.size() - 4);  // into the last cycle's low half
  const Analysis a = Analyse(CopyToSampleBuffer(tapegen::WavFile(samples)), "t.wav");
  ASSERT_EQ(a.ExitStatus, 0);
  const Finding* f = Shifted(a);
  ASSERT_NE(f, nullptr) << Codes(a);
  EXPECT_LT(f->Bit, a.Bits->N);
  EXPECT_GE(f->Sample, 0);
  EXPECT_LT(f->Sample, static_cast<std::int32_t>(tapegen::WavFile(samples).size()));
}

}  // namespace
}  // namespace cassdec::info
