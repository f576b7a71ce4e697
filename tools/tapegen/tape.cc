/*
 * Lays a tape out as bits, then renders those bits as cycles. TapeBits is the common source for
 * the plain recording and the doubtful take, so both hold the same bits in the same places. It
 * shares the body padding with ExpectedImage, which keeps the expected bytes in step with the
 * recorded ones.
 */
#include "tapegen/tape.h"

#include <algorithm>

#include "tapegen/wav.h"

namespace tapegen {
namespace {

constexpr std::size_t BlockSize = 256;

std::vector<std::uint8_t> PaddedBody(const Tape& tape) {
  std::vector<std::uint8_t> body = tape.Body;
  // Rounds up to whole blocks: 300 bytes become 512, 256 stay 256, and an empty body stays empty
  // and gets no block.
  if (tape.BodyLayout == Layout::Blocks) body.resize((body.size() + BlockSize - 1) / BlockSize * BlockSize);
  return body;
}

void PutByte(std::vector<std::uint8_t>& bits, std::uint8_t byte) {
  // Least significant bit first, so the start byte 0x7F goes out as seven ones and then a zero.
  for (int k = 0; k < 8; ++k) bits.push_back((byte >> k) & 1);
}

void PutSection(std::vector<std::uint8_t>& bits, const Tape& tape, std::span<const std::uint8_t> bytes) {
  // LeaderBits must not be negative, since the cast would turn it into a huge count.
  bits.insert(bits.end(), static_cast<std::size_t>(tape.LeaderBits), 0);
  PutByte(bits, StartByte);
  for (const std::uint8_t byte : bytes) PutByte(bits, byte);
}

}  // namespace

std::vector<std::uint8_t> HeaderBlock(char type, std::string_view name, std::uint16_t start,
                                      std::uint16_t length) {
  std::vector<std::uint8_t> block(BlockSize, 0);
  std::fill_n(block.begin(), 4, 0x1B);
  block[4] = static_cast<std::uint8_t>(type);
  // Longer names are cut at ten characters.
  for (std::size_t i = 0; i < 10; ++i)
    block[5 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
  // Both numbers are stored low byte first: a start of 0x0400 gives 0x00, then 0x04.
  block[16] = static_cast<std::uint8_t>(start);
  block[17] = static_cast<std::uint8_t>(start >> 8);
  block[18] = static_cast<std::uint8_t>(length);
  block[19] = static_cast<std::uint8_t>(length >> 8);
  return block;
}

std::vector<std::uint8_t> PseudoRandomBytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // The state must start nonzero, or xorshift would yield only zeros. It restarts on every call,
  // so a shorter result is a prefix of a longer one.
  std::uint32_t state = 2463534242u;  // xorshift32
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

std::vector<std::uint8_t> ExpectedImage(const Tape& tape) {
  std::vector<std::uint8_t> image = tape.Header;
  const std::vector<std::uint8_t> body = PaddedBody(tape);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

std::vector<std::uint8_t> TapeBits(const Tape& tape) {
  const std::vector<std::uint8_t> body = PaddedBody(tape);
  std::vector<std::uint8_t> bits;
  switch (tape.BodyLayout) {
    case Layout::Blocks:
      PutSection(bits, tape, tape.Header);
      for (std::size_t at = 0; at < body.size(); at += BlockSize) {
        // Padding guarantees a full block here; subspan must not reach past the end.
        PutSection(bits, tape, std::span(body).subspan(at, BlockSize));
      }
      break;
    case Layout::Stream:
      PutSection(bits, tape, tape.Header);
      PutSection(bits, tape, body);
      break;
    case Layout::Data:
      // Header and body form one section, behind a single leader and start byte.
      PutSection(bits, tape, ExpectedImage(tape));
      break;
  }
  bits.insert(bits.end(), static_cast<std::size_t>(tape.TailBits), 0);
  return bits;
}

Signal RenderTape(const Tape& tape) { return Signal().Bits(TapeBits(tape), tape.Lengths).Mid(4); }

std::vector<std::uint8_t> TapeWav(const Tape& tape) { return WavFile(RenderTape(tape).Samples); }

std::vector<std::uint8_t> DoubtfulTakeSamples(const Tape& tape, double at) {
  const std::vector<std::uint8_t> bits = TapeBits(tape);
  const auto from = static_cast<std::size_t>(at * static_cast<double>(bits.size()));
  Signal signal;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // With 1000 bits and a share of 0.5, ones among bits 500 to 563 change; zeros there keep their
    // usual cycle.
    if (i >= from && i < from + 64 && bits[i] != 0) {
      signal.Cycle({12, 12});
    } else {
      signal.Bit(bits[i]);
    }
  }
  return signal.Mid(4).Samples;
}

}  // namespace tapegen
