/*
 * Runs generated tapes through header and body decoding and checks the outcome, the image or its
 * size. A test describes a Tape, turns it into bit values, cuts or extends them where the case
 * needs it, and hands them to Extract. Besides the layouts themselves, the cases fix how many bits
 * must remain for another block search or stream byte, and what happens when a start byte or part
 * of a block is absent.
 */
#include "tape/body.h"

#include <gtest/gtest.h>

#include "tape/bits_for_test.h"
#include "tape/header.h"

namespace cassdec {
namespace {

using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Tape;

// The image is empty when the header fails, but holds what was read so far when only the body
// fails.
struct Extracted {
  Failure Outcome;
  std::vector<std::uint8_t> Image;
};

// Decodes the tape's bits as the run does: header, then body.
Extracted Extract(const std::vector<std::uint8_t>& values) {
  const auto bits = BitStreamOf(values);
  auto image = std::make_unique<TapeImage>();
  std::int32_t cursor = 0;
  if (Failure failure = DecodeHeader(*bits, cursor, *image)) return {failure, {}};
  // The cursor carries over: DecodeHeader leaves it where the body begins, so the two calls must
  // run in this order on the same image.
  const Failure outcome = ExtractBody(*bits, cursor, *image);
  return {outcome, ImageBytes(*image)};
}

// Gives 3, 10, 17 and so on. As 7 is odd, no value repeats within 256 bytes, so a lost or shifted
// byte shows up in the comparison.
std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(ExtractBody, EachLayoutGivesHeaderAndBody) {
  std::vector<std::uint8_t> data = Counting(700);
  data[0] = 0x1B;  // not the full signature
  const std::vector<Tape> tapes = {
      {.Header = HeaderBlock('B', "TWO"), .Body = Counting(512), .BodyLayout = Layout::Blocks},
      {.Header = HeaderBlock('O', "STREAM", 0x400, 3), .Body = Counting(1000), .BodyLayout = Layout::Stream},
      {.Header = {data.begin(), data.begin() + 256},
       .Body = {data.begin() + 256, data.end()},
       .BodyLayout = Layout::Data},
      // The signature decides: a type letter without it is plain data too.
      {.Header =
           [] {
             auto h = HeaderBlock('B', "X");
             // Breaks the signature only; the type letter at index 4 is still 'B'.
             h[2] = 0;
             return h;
           }(),
       .Body = Counting(300),
       .BodyLayout = Layout::Data},
      {.Header = HeaderBlock('X', "NOBODY"), .Body = {}, .BodyLayout = Layout::Stream},
  };
  for (const Tape& tape : tapes) {
    SCOPED_TRACE(testing::Message() << "type " << tape.Header[4] << ", " << tape.Body.size()
                                    << " body bytes");
    const Extracted extracted = Extract(tapegen::TapeBits(tape));
    EXPECT_EQ(extracted.Outcome, std::nullopt);
    EXPECT_EQ(extracted.Image, tapegen::ExpectedImage(tape));
  }
}

// The tape does carry a block after the header, but the type does not select a layout, so it stays
// unread and the run still counts as completed.
TEST(ExtractBody, AnyOtherTypeHasNoBody) {
  const Tape tape{.Header = HeaderBlock('X', "OTHER"), .Body = Counting(256), .BodyLayout = Layout::Blocks};
  const Extracted extracted = Extract(tapegen::TapeBits(tape));
  EXPECT_EQ(extracted.Outcome, std::nullopt);
  EXPECT_EQ(extracted.Image, tape.Header);
}

// Pins the point where the block loop stops looking. With up to 16 bits left it ends normally;
// with 17 it searches once more, finds no start byte and fails.
TEST(ExtractBody, BlocksEndWhenNoStartByteCanFollow) {
  struct Case {
    int TailBits;
    Failure Outcome;
  };
  for (const Case& c :
       {Case{0, std::nullopt}, Case{9, std::nullopt}, Case{10, std::nullopt}, Case{16, std::nullopt},
        Case{17, FailureKind::DataStartNotFound}, Case{40, FailureKind::DataStartNotFound}}) {
    SCOPED_TRACE(testing::Message() << c.TailBits << " bits after the last block");
    const Tape tape{.Header = HeaderBlock('B', "TAIL"), .Body = Counting(512), .TailBits = c.TailBits};
    const Extracted extracted = Extract(tapegen::TapeBits(tape));
    EXPECT_EQ(extracted.Outcome, c.Outcome);
    // After a failure the blocks already read are still in the image, so only the outcome is
    // checked.
    if (!c.Outcome) {
      EXPECT_EQ(extracted.Image, tapegen::ExpectedImage(tape));
    }
  }
}

TEST(ExtractBody, BlockCutShortIsReadWhole) {
  const Tape tape{.Header = HeaderBlock('B', "CUT"), .Body = Counting(256)};
  std::vector<std::uint8_t> values = tapegen::TapeBits(tape);
  // Leaves 156 of the block's 256 bytes; its start byte is still there, so the block is begun.
  values.resize(values.size() - 8 - std::size_t{800});  // the tail and the last 100 bytes
  const Extracted extracted = Extract(values);
  EXPECT_EQ(extracted.Outcome, std::nullopt);
  std::vector<std::uint8_t> expected = tapegen::ExpectedImage(tape);
  // Positions past the decoded bits read as 0, so the missing 100 bytes become zeros and the image
  // keeps its full length.
  std::fill(expected.end() - 100, expected.end(), 0);
  EXPECT_EQ(extracted.Image, expected);
}

TEST(ExtractBody, StreamGoesOnWhileTenBitsRemain) {
  // A stream byte needs its eight bits and two more; the header's length is not used.
  const Tape tape{
      .Header = HeaderBlock('O', "LONG", 0, 1), .Body = Counting(40), .BodyLayout = Layout::Stream};
  // With no tail the 40th byte has only its own 8 bits left and is dropped; 2 tail bits make it 10
  // and it is read. With 10 tail bits, the tail itself yields a 41st byte.
  for (const auto& [tail, bodyBytes] :
       std::vector<std::pair<int, std::size_t>>{{0, 39}, {1, 39}, {2, 40}, {9, 40}, {10, 41}}) {
    SCOPED_TRACE(testing::Message() << tail << " tail bits");
    Tape cut = tape;
    cut.TailBits = tail;
    const Extracted extracted = Extract(tapegen::TapeBits(cut));
    EXPECT_EQ(extracted.Outcome, std::nullopt);
    // The 256 is the header block, which precedes the body in the image.
    EXPECT_EQ(extracted.Image.size(), 256 + bodyBytes);
  }
}

// Unlike blocks, which may simply end, a stream must have its start byte even when nothing follows
// the header.
TEST(ExtractBody, StreamNeedsItsStartByte) {
  const Tape tape{.Header = HeaderBlock('O', "NOSTART"), .BodyLayout = Layout::Stream};
  std::vector<std::uint8_t> header = tapegen::TapeBits(tape);
  // Keeps the leader, the 8 bits of the header's start byte and the 256 header bytes (2048 bits),
  // dropping the stream's own start byte.
  header.resize(static_cast<std::size_t>(tape.LeaderBits) + 8 + std::size_t{2048});
  // The lengths lie on both sides of the 16 to 17 bit limit at which blocks change outcome; here
  // the result is the same throughout.
  for (const std::size_t rest : {0u, 9u, 16u, 17u, 500u}) {
    SCOPED_TRACE(testing::Message() << rest << " bits after the header");
    std::vector<std::uint8_t> values = header;
    values.insert(values.end(), rest, 0);
    EXPECT_EQ(Extract(values).Outcome, FailureKind::DataStartNotFound);
  }
}

}  // namespace
}  // namespace cassdec
