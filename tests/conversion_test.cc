// Whole recordings converted by the program: report, body layouts, image.

#include <gtest/gtest.h>

#include "child.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Tape;

// Builds recordings from a tape description, converts each with the program and compares the
// report and the image with what the description predicts. Convert does the work for nearly all
// tests: it writes the recording to a temporary directory, runs the program there and gathers the
// outcome before the directory object goes out of scope. Later tests leave the regular layouts for
// the limits of the decoder, such as leftover bits after the last block or a start byte close to
// the end.
const std::string Dashes = "--------------------------";

// Holds copies of everything the checks need, since the directory belongs to Convert and does not
// outlive it.
struct Converted {
  ChildResult Run;
  std::vector<std::string> Files;
  std::vector<std::uint8_t> Image;  // empty when no image was written
};

Converted Convert(const std::vector<std::uint8_t>& wav, const ChildOptions& options = {}) {
  TempDir dir;
  dir.Write("t.wav", wav);
  // Braced initialisers are evaluated from left to right, so the listing is taken after the
  // program has run.
  Converted converted{RunCassdec(dir.Path(""), {"t.wav"}, options), dir.List(), {}};
  if (std::filesystem::exists(dir.Root / "t.bin")) converted.Image = dir.Read("t.bin");
  return converted;
}

std::vector<std::uint8_t> DataHeader(std::uint8_t first, std::uint8_t second) {
  std::vector<std::uint8_t> header = tapegen::PseudoRandomBytes(256);
  // The first two bytes are the length, low byte first: 0x34 and 0x12 are reported as 1234.
  header[0] = first, header[1] = second;
  return header;
}

TEST(Conversion, RoundTripsEachLayout) {
  struct Case {
    Tape Recording;
    std::string Report;
  };
  // The cases pair a type letter with a body layout. Names are padded to ten characters, and only
  // type O prints a start and a length. The DATA case reports the length in its header, 1234
  // hexadecimal, although its body has 700 bytes, which is also no multiple of 256.
  const std::vector<Case> cases = {
      {{.Header = HeaderBlock('B', "BASIC"), .Body = tapegen::PseudoRandomBytes(768)},
       "\n" + Dashes + "\nProgram type:   B\nProgram name:   BASIC     \n" + Dashes + "\n\n"},
      {{.Header = HeaderBlock('O', "MACHINE", 0x1A2F, 0x0400),
        .Body = tapegen::PseudoRandomBytes(1024),
        .BodyLayout = Layout::Stream},
       "\n" + Dashes + "\nProgram type:   O\nProgram name:   MACHINE   \nProgram start:  1A2F\n" +
           "Program length: 0400\n" + Dashes + "\n\n"},
      {{.Header = DataHeader(0x34, 0x12),
        .Body = tapegen::PseudoRandomBytes(700),
        .BodyLayout = Layout::Data},
       "Bad header signature or no header\n\n" + Dashes + "\nProgram type:   DATA\nProgram length: 1234\n" +
           Dashes + "\n\n"},
      {{.Header = HeaderBlock('X', "OTHER"), .Body = {}, .BodyLayout = Layout::Stream},
       "\n" + Dashes + "\nProgram type:   X\nProgram name:   OTHER     \n" + Dashes + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Report);
    const Converted converted = Convert(tapegen::TapeWav(c.Recording));
    EXPECT_EQ(converted.Run.Stdout, c.Report);
    EXPECT_EQ(converted.Run.Stderr, "");
    EXPECT_EQ(converted.Run.ExitStatus, 0);
    EXPECT_EQ(converted.Image, tapegen::ExpectedImage(c.Recording));
  }
}

TEST(Conversion, ImageHoldsEveryByteStored) {
  // No body at all is valid too: the images are 256, 512 and 768 bytes long.
  for (const std::size_t blocks : {0u, 1u, 2u}) {
    const Converted converted = Convert(tapegen::TapeWav(
        {.Header = HeaderBlock('B', "SIZE"), .Body = std::vector<std::uint8_t>(blocks * 256, 9)}));
    EXPECT_EQ(converted.Image.size(), 256 + blocks * 256);
  }
}

TEST(Conversion, RawTapeBytesThroughAPipeMaskedOnATerminal) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::uint8_t> header = HeaderBlock('\x1B', "");
  // The explicit length of 10 is needed because the second byte is NUL, where the constructor
  // without a length would stop.
  const std::string name("A\0\x1B[2J\a\xFF\t\x85", 10);
  // The name field starts at offset 5 of the header block.
  std::copy(name.begin(), name.end(), header.begin() + 5);
  const Tape tape{.Header = header, .Body = {}, .BodyLayout = Layout::Stream};

  const Converted piped = Convert(tapegen::TapeWav(tape));
  EXPECT_EQ(piped.Run.Stdout,
            "\n" + Dashes + "\nProgram type:   \x1B\nProgram name:   " + name + "\n" + Dashes + "\n\n");

  // On a terminal each control byte turns into one dot, including the tab and 0x85, while 0xFF
  // passes unchanged. The name therefore keeps its ten positions.
  const Converted shown = Convert(tapegen::TapeWav(tape), {.Output = Stdout::Terminal});
  EXPECT_EQ(shown.Run.Stdout,
            "\n" + Dashes + "\nProgram type:   .\nProgram name:   A..[2J.\xFF..\n" + Dashes + "\n\n");
  // Masking concerns the console only; the image must be the same either way.
  EXPECT_EQ(shown.Image, piped.Image);
}

TEST(Conversion, BlocksEndOnAShortTailAndFailOnALongOne) {
  // The limit lies between 16 and 17 leftover bits. Seventeen are the fewest that can hold a start
  // byte, as StartByteBounds shows, so from there on the remainder counts as a block that has to
  // start.
  for (const int tail : {9, 10, 16, 17, 30}) {
    SCOPED_TRACE(testing::Message() << tail << " tail bits");
    const Tape tape{
        .Header = HeaderBlock('B', "TAIL"), .Body = tapegen::PseudoRandomBytes(512), .TailBits = tail};
    const Converted converted = Convert(tapegen::TapeWav(tape));
    if (tail <= 16) {
      EXPECT_EQ(converted.Run.ExitStatus, 0);
      EXPECT_EQ(converted.Image, tapegen::ExpectedImage(tape));
    } else {
      EXPECT_EQ(converted.Run.ExitStatus, 1);
      // The report comes first, so this failure appears below a complete header report, yet no
      // image is kept.
      EXPECT_TRUE(converted.Run.Stdout.ends_with(Dashes + "\n\nData start byte not found\n"));
      EXPECT_EQ(converted.Files, std::vector<std::string>{"t.wav"});
    }
  }
}

TEST(Conversion, StreamWithoutItsStartByteFails) {
  // Type O needs a stream after its header, so here even 0 or 16 bits are a failure, unlike the
  // short tails after type B blocks.
  for (const int leader : {0, 9, 16, 17, 200}) {
    SCOPED_TRACE(testing::Message() << leader << " bits after the header");
    const Tape headerOnly{
        .Header = HeaderBlock('O', "NOSTART"), .Body = {}, .BodyLayout = Layout::Data, .TailBits = leader};
    const Converted converted = Convert(tapegen::TapeWav(headerOnly));
    EXPECT_EQ(converted.Run.ExitStatus, 1);
    EXPECT_TRUE(converted.Run.Stdout.ends_with(Dashes + "\n\nData start byte not found\n"));
    EXPECT_EQ(converted.Files, std::vector<std::string>{"t.wav"});
  }
}

// Turns bare bits into a recording with no leader or block structure added, so a test controls the
// exact bit count.
std::vector<std::uint8_t> BitsWav(const std::vector<std::uint8_t>& bits) {
  return tapegen::WavFile(tapegen::Signal().Bits(bits).Mid(4).Samples);
}

TEST(Conversion, StartByteBounds) {
  // Fewer than 17 bits can hold no header start byte.
  const Converted tooShort = Convert(BitsWav({1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(tooShort.Run.Stdout, "Header start byte not found\n");
  EXPECT_EQ(tooShort.Run.ExitStatus, 1);
  EXPECT_EQ(tooShort.Files, std::vector<std::string>{"t.wav"});

  // A start byte at N - 17 is found; the block past the end reads as zeros.
  std::vector<std::uint8_t> bits(30, 0);
  // These 17 bits follow 30 zeros, 47 in all, so the start byte lies at 47 - 17 = 30. After its
  // eight bits come 1,1,0,1,1,0,0,0, which read lowest bit first as 0x1B, and a single 1 that
  // gives 0x01.
  bits.insert(bits.end(), {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1});
  const Converted atBound = Convert(BitsWav(bits));
  EXPECT_EQ(atBound.Run.Stdout, "Bad header signature or no header\n\n" + Dashes +
                                    "\nProgram type:   DATA\nProgram length: 011B\n" + Dashes + "\n\n");
  std::vector<std::uint8_t> expected(256, 0);
  expected[0] = 0x1B, expected[1] = 0x01;
  EXPECT_EQ(atBound.Image, expected);
}

TEST(Conversion, SampleTapeGivesItsImage) {
  const Tape demo{.Header = HeaderBlock('B', "DEMO", 0, 512), .Body = tapegen::PseudoRandomBytes(512)};
  TempDir dir;
  // The program writes the image beside its input, so it works on a copy and the examples
  // directory stays as it was.
  std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "demo.wav", dir.Root / "demo.wav");
  // The stored sample must match the generator byte for byte, so a change to the generator's
  // output also requires new example files.
  EXPECT_EQ(dir.Read("demo.wav"), tapegen::TapeWav(demo));
  const ChildResult run = RunCassdec(dir.Path(""), {"demo.wav"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.Read("demo.bin"), tapegen::ExpectedImage(demo));
  EXPECT_EQ(ReadFile(std::filesystem::path(EXAMPLES_DIR) / "demo.bin"), tapegen::ExpectedImage(demo));
}

}  // namespace
}  // namespace cassdec::test
