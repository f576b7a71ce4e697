#include "tape/layout.h"

#include <gtest/gtest.h>

#include "tape/bits_for_test.h"
#include "tape/byte_reader.h"
#include "tape/header.h"

namespace cassdec {
namespace {

using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Tape;

// An image holding just the header block of `type` announcing `length`;
// type 0 stands for a header without its signature, read as plain data.
std::unique_ptr<TapeImage> HeaderOnly(char type, std::uint16_t length) {
  std::vector<std::uint8_t> header = HeaderBlock(type == 0 ? 'B' : type, "T", 0x1234, length);
  if (type == 0) header[3] = 0;
  auto image = std::make_unique<TapeImage>();
  for (const std::uint8_t byte : header) Append(*image, byte);
  return image;
}

constexpr char Data = 0;  // no signature
constexpr char NoBodyType = 'X';

TEST(Layout, AskedBodyBytesByTypeAtBlockBoundaries) {
  struct Case {
    std::uint16_t Length;
    std::int32_t Blocks;  // asked by type 'B'
    std::int32_t Stream;  // by type 'O'
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 256, 1}, {255, 256, 255}, {256, 256, 256}, {257, 512, 257}, {65535, 65536, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.Length);
    EXPECT_EQ(AskedBodyBytes(*HeaderOnly('B', c.Length)), c.Blocks);
    EXPECT_EQ(AskedBodyBytes(*HeaderOnly('O', c.Length)), c.Stream);
    EXPECT_EQ(AskedBodyBytes(*HeaderOnly(NoBodyType, c.Length)), 0);
    EXPECT_EQ(AskedBodyBytes(*HeaderOnly(Data, c.Length)), -1);
    EXPECT_EQ(ProgramLength(*HeaderOnly('O', c.Length)), c.Length);
    EXPECT_EQ(BlocksFor(c.Length) * DataBlockSize, c.Blocks);
  }
}

// `n` body sections as blocks are read: 256 bytes each, 2,200 bits apart.
std::vector<BodySection> Blocks(int n) {
  std::vector<BodySection> sections(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) sections[static_cast<std::size_t>(i)] = {3000 + 2200 * i, DataBlockSize};
  return sections;
}

TEST(Layout, BodyEndBitIsTheEndOfTheLastByteAsked) {
  struct Case {
    char Type;
    std::uint16_t Length;
    std::vector<BodySection> Sections;
    std::int32_t End;
  };
  const std::int32_t block = 8 * DataBlockSize;
  const std::vector<BodySection> stream = {{5000, 300}};
  const Case cases[] = {
      {'B', 0, Blocks(1), -1},  // no byte of a block asked for
      {'B', 1, Blocks(1), 3000 + block},
      {'B', 256, Blocks(1), 3000 + block},
      {'B', 256, Blocks(2), 3000 + block},  // an extra block read
      {'B', 257, Blocks(1), -1},            // the second block missing
      {'B', 257, Blocks(2), 5200 + block},
      {'B', 65535, Blocks(256), 3000 + 2200 * 255 + block},
      {'B', 65535, Blocks(255), -1},
      {'B', 1, {}, -1},
      {'O', 0, stream, 5000},
      {'O', 1, stream, 5008},
      {'O', 256, stream, 5000 + 8 * 256},
      {'O', 257, stream, 5000 + 8 * 257},
      {'O', 300, stream, 5000 + 8 * 300},
      {'O', 301, stream, -1},  // the stream ends early
      {'O', 65535, {{5000, 65535}}, 5000 + 8 * 65535},
      {'O', 1, {}, -1},  // no start byte for the stream
      {NoBodyType, 1, Blocks(1), -1},
      {Data, 1, stream, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.Type) << ", length " << c.Length << ", "
                                    << c.Sections.size() << " sections");
    EXPECT_EQ(BodyEndBit(*HeaderOnly(c.Type, c.Length), c.Sections), c.End);
  }
}

TEST(Layout, BodyMeetsLengthAllowsAStreamItsTailOnly) {
  struct Case {
    char Type;
    std::uint16_t Length;
    std::int32_t Body;
    bool Meets;
  };
  const Case cases[] = {
      {'O', 100, 99, false},
      {'O', 100, 100, true},
      {'O', 100, 100 + StreamTailBytes, true},
      {'O', 100, 101 + StreamTailBytes, false},
      {'O', 0, 0, true},
      {'O', 0, StreamTailBytes, true},
      {'O', 65535, 65535, true},
      {'B', 257, 512, true},
      {'B', 257, 256, false},
      {'B', 257, 513, false},
      {'B', 257, 768, false},
      {'B', 0, 0, true},
      {'B', 0, 256, false},
      {NoBodyType, 300, 0, true},
      {NoBodyType, 0, 1, false},
      {Data, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.Type) << ", length " << c.Length
                                    << ", body " << c.Body);
    EXPECT_EQ(BodyMeetsLength(*HeaderOnly(c.Type, c.Length), c.Body), c.Meets);
    if (c.Type == 'O') {
      EXPECT_EQ(StreamMeetsLength(c.Body, c.Length), c.Meets);
    }
  }
}

// Sections that begin `gaps` bits apart, the first one gaps[0] after the
// first bit of a header whose start byte is at bit 100.
std::vector<BodySection> SpacedBy(const std::vector<std::int32_t>& gaps) {
  std::vector<BodySection> sections;
  sections.reserve(gaps.size());
  std::int32_t bit = HeaderFirstBit(100);
  for (const std::int32_t gap : gaps) sections.push_back({bit += gap, DataBlockSize});
  return sections;
}

TEST(Layout, RoughSpacingAllowsAShareOfTheFirstDistance) {
  const std::int32_t d = 2200, share = d / RoughSpacingShare;
  EXPECT_TRUE(RoughlyEvenlySpaced(SpacedBy({d, 5 * d})));  // fewer than two distances between sections
  EXPECT_TRUE(RoughlyEvenlySpaced(SpacedBy({d, d, d + share, d - share})));
  EXPECT_FALSE(RoughlyEvenlySpaced(SpacedBy({d, d, d + share + 1})));
  EXPECT_FALSE(RoughlyEvenlySpaced(SpacedBy({d, d, d, d - share - 1})));
  // The header's distance is not among them.
  EXPECT_TRUE(RoughlyEvenlySpaced(SpacedBy({3 * d, d, d})));
}

struct Read {
  std::unique_ptr<TapeImage> Image = std::make_unique<TapeImage>();
  std::vector<BodySection> Sections;
  std::int32_t HeaderEnd = 0;
  Failure Failed;
};

// Decodes the first `n` bits of a tape (all of them for -1) as the run does.
Read Decode(const std::vector<std::uint8_t>& tapeBits, std::int32_t n = -1) {
  const auto bits = BitStreamOf(tapeBits);
  if (n >= 0) bits->N = n;
  Read r;
  std::int32_t cursor = 0;
  r.Failed = DecodeHeader(*bits, cursor, *r.Image);
  r.HeaderEnd = cursor;
  if (!r.Failed) r.Failed = ExtractBody(*bits, cursor, *r.Image, &r.Sections);
  return r;
}

// Tapes whose body runs past what the header asks for, a block or 300
// stream bytes more, with leaders of 64 zeros.
struct Longer {
  Tape Recording;
  std::int32_t End;  // where the bytes asked for end, counted from the tape's own layout
};

std::vector<Longer> LongerTapes() {
  constexpr std::int32_t leader = 64, header = 8 * (HeaderBlockSize + 1);
  const std::int32_t firstBody = leader + header + leader + 8;  // behind the body's first start byte
  const std::int32_t block = 8 * DataBlockSize + leader + 8;    // from one block's first bit to the next
  return {
      {{.Header = HeaderBlock('B', "BLOCKS", 0, 257), .Body = tapegen::PseudoRandomBytes(768)},
       firstBody + block + 8 * DataBlockSize},
      {{.Header = HeaderBlock('B', "ONE", 0, 256), .Body = tapegen::PseudoRandomBytes(512)},
       firstBody + 8 * DataBlockSize},
      {{.Header = HeaderBlock('O', "STREAM", 0x400, 700),
        .Body = tapegen::PseudoRandomBytes(1000),
        .BodyLayout = Layout::Stream},
       firstBody + 8 * 700},
  };
}

TEST(Layout, PositionsMatchADecodedTape) {
  for (const Longer& t : LongerTapes()) {
    SCOPED_TRACE(t.Recording.Header[4]);
    const Read r = Decode(tapegen::TapeBits(t.Recording));
    ASSERT_EQ(r.Failed, std::nullopt);
    EXPECT_EQ(HeaderFirstBit(t.Recording.LeaderBits), t.Recording.LeaderBits + 8);
    EXPECT_EQ(HeaderEndBit(t.Recording.LeaderBits), r.HeaderEnd);
    EXPECT_EQ(BodyEndBit(*r.Image, r.Sections), t.End);
    for (const BodySection& s : r.Sections) EXPECT_EQ(SectionEndBit(s), s.Bit + 8 * s.Bytes);
  }
}

TEST(Layout, CutAfterBodyReadsWhatIsAskedAndNoMore) {
  for (const Longer& t : LongerTapes()) {
    SCOPED_TRACE(t.Recording.Header[4]);
    const bool stream = t.Recording.BodyLayout == Layout::Stream;
    const std::vector<std::uint8_t> bits = tapegen::TapeBits(t.Recording);
    const std::int32_t cut = CutAfterBody(t.End);
    const Read r = Decode(bits, cut);
    EXPECT_EQ(r.Failed, std::nullopt);
    const std::int32_t body = r.Image->LastIndex + 1 - HeaderBlockSize;
    EXPECT_EQ(body, AskedBodyBytes(*r.Image));
    EXPECT_TRUE(BodyMeetsLength(*r.Image, body));
    EXPECT_EQ(BodyEndBit(*r.Image, r.Sections), t.End);
    // The cut keeps within the bounds: where a stream's next byte would
    // be read, or the next block's start byte looked for, decoding goes on.
    const auto later = std::make_unique<BitStream>();
    later->N = stream ? cut + 2 : cut + 9;
    EXPECT_EQ(stream ? StreamBound(*later) : SearchBound(*later), t.End);
    const Read past = Decode(bits, later->N);
    if (stream) {
      EXPECT_EQ(past.Image->LastIndex + 1 - HeaderBlockSize, body + 1);
    } else {
      EXPECT_EQ(past.Failed, FailureKind::DataStartNotFound);
    }
  }
}

// A type B tape of four blocks in the generator's layout (leaders of 64
// zeros, nothing between a block and the next leader), with the bits of
// each block's data from `First(k)` for block k = 1 to 4.
struct FourBlocks {
  std::vector<std::uint8_t> Bits = tapegen::TapeBits(
      {.Header = HeaderBlock('B', "FOUR", 0, 1024), .Body = tapegen::PseudoRandomBytes(1024)});
  static std::ptrdiff_t First(int block) { return 72 + 2048 + 72 + std::ptrdiff_t{block - 1} * (2048 + 72); }
  void Erase(std::ptrdiff_t at, std::ptrdiff_t n) { Bits.erase(Bits.begin() + at, Bits.begin() + at + n); }
  void Insert(std::ptrdiff_t at, const std::vector<std::uint8_t>& bits) {
    Bits.insert(Bits.begin() + at, bits.begin(), bits.end());
  }
  // Block k's data ending in `zeros` zeros after a one, as a program's
  // data ending in zero bytes does. Before edits that move what precedes it.
  FourBlocks& EndInZeros(int block, std::ptrdiff_t zeros) {
    const auto end = Bits.begin() + First(block) + 2048;
    std::fill(end - zeros, end, 0);
    *(end - zeros - 1) = 1;
    return *this;
  }
  // A byte's bits after each block that another follows, as a check byte.
  FourBlocks& ByteAfterEachBlock(std::uint8_t byte) {
    std::vector<std::uint8_t> bits(8);
    for (std::size_t k = 0; k < 8; ++k) bits[k] = (byte >> k) & 1;
    for (int block = 3; block >= 1; --block) Insert(First(block) + 2048, bits);
    return *this;
  }
};

TEST(Layout, LeadersBeginWhereTheBlockBeforeEnds) {
  struct Case {
    const char* Name;
    FourBlocks Tape;
    std::int32_t Uneven;  // the section whose leader is out of place
    bool Early;           // it begins early: bits were lost in the section before
    std::int32_t GapBytes = 0;
  };
  const auto with = [](auto change) {
    FourBlocks t;
    change(t);
    return t;
  };
  const std::ptrdiff_t third = FourBlocks::First(3), block = 2048 + 72;
  const Case cases[] = {
      {"leaders of one length", {}, -1, false},
      {"block 3's leader 40 bits longer",
       with([&](FourBlocks& t) { t.Insert(third - 40, std::vector<std::uint8_t>(40, 0)); }), -1, false},
      {"block 3's leader 40 bits shorter", with([&](FourBlocks& t) { t.Erase(third - 48, 40); }), -1, false},
      {"the header's leader 3000 bits longer",
       with([](FourBlocks& t) { t.Insert(0, std::vector<std::uint8_t>(3000, 0)); }), -1, false},
      {"a check byte after each block", with([](FourBlocks& t) { t.ByteAfterEachBlock(0xA5); }), -1, false,
       1},
      {"a check byte ending in zeros", with([](FourBlocks& t) { t.ByteAfterEachBlock(0x05); }), -1, false, 1},
      {"a few noise bits before block 3's leader", with([&](FourBlocks& t) {
         t.Insert(third - 60, {1, 0, 1, 1});
       }),
       -1, false},
      {"20 bits lost in the leader of block 3", with([&](FourBlocks& t) { t.Erase(third - 50, 20); }), -1,
       false},
      {"bits lost in the header's zeros past its fields", with([](FourBlocks& t) { t.Erase(72 + 1500, 20); }),
       -1, false},
      {"20 bits lost in the middle of block 2",
       with([&](FourBlocks& t) { t.Erase(third - block + 1000, 20); }), 2, true},
      {"16 bits lost in the middle of block 2",
       with([&](FourBlocks& t) { t.Erase(third - block + 1000, 16); }), 2, true},
      {"20 bits lost in block 2, a check byte after each block", with([&](FourBlocks& t) {
         t.ByteAfterEachBlock(0xA5);
         t.Erase(third - block + 1000, 20);
       }),
       2, true, 1},
      {"block 2's data ends in three zero bytes",
       with([&](FourBlocks& t) { std::fill_n(t.Bits.begin() + third - 72 - 24, 24, 0); }), -1, false},
      {"block 2's data ends in 26 zeros, its leader 32 bits shorter than the others",
       with([&](FourBlocks& t) {
         std::fill_n(t.Bits.begin() + third - 72 - 26, 26, 0);
         t.Erase(FourBlocks::First(2) - 48, 32);
       }),
       -1, false},
      {"20 bits lost in block 2, block 4's leader 40 bits longer", with([&](FourBlocks& t) {
         t.Insert(FourBlocks::First(4) - 40, std::vector<std::uint8_t>(40, 0));
         t.Erase(third - block + 1000, 20);
       }),
       2, true},
      // The other blocks' zeros show the program's data ending in zero
      // bytes: a leader whose start byte lies among the others' is too.
      {"blocks 1 to 3 end in zero bytes, block 3's leader 16 bits shorter than the longest",
       with([&](FourBlocks& t) {
         t.EndInZeros(3, 16);
         t.Erase(third - 48, 16);
         t.EndInZeros(2, 16);
         t.Erase(FourBlocks::First(2) - 48, 24);
         t.EndInZeros(1, 8);
       }),
       -1, false},
      {"blocks 1 to 3 end in zero bytes, 16 bits lost in block 2, leaders of one length",
       with([&](FourBlocks& t) {
         t.EndInZeros(3, 16);
         t.EndInZeros(1, 16);
         t.Erase(third - block + 1000, 16);
       }),
       2, true},
      {"block 2's zeros one byte more than the others'", with([&](FourBlocks& t) {
         t.EndInZeros(3, 8);
         t.Erase(third - 48, 16);
         t.EndInZeros(2, 16);
         t.Erase(FourBlocks::First(2) - 48, 24);
         t.EndInZeros(1, 8);
       }),
       2, true},
      {"block 2 ends in zero bytes, and of the others block 3 alone", with([&](FourBlocks& t) {
         t.EndInZeros(3, 16);
         t.Erase(third - 48, 16);
         t.EndInZeros(2, 16);
         t.Erase(FourBlocks::First(2) - 48, 24);
       }),
       2, true},
      {"block 3's start byte lost",
       with([&](FourBlocks& t) { t.Bits[static_cast<std::size_t>(third - 8)] = 0; }), 2, false},
      {"a block of noise in a pause before block 3", with([&](FourBlocks& t) {
         std::vector<std::uint8_t> noise = {1, 1, 1, 1, 1, 1, 1, 0};  // a start byte formed by chance
         t.Insert(third - 72, noise);
       }),
       3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Read r = Decode(c.Tape.Bits);
    ASSERT_EQ(r.Failed, std::nullopt);
    ASSERT_GE(r.Sections.size(), 3u);
    const LeaderSpacing spacing =
        LeadersOf(*BitStreamOf(c.Tape.Bits), r.HeaderEnd - HeaderEndBit(0), r.Sections);
    ASSERT_EQ(spacing.Leaders.size(), r.Sections.size());
    EXPECT_EQ(spacing.GapBytes, c.GapBytes);
    EXPECT_EQ(spacing.Uneven, c.Uneven);
    if (c.Uneven >= 0) {
      const BlockLeader& leader = spacing.Leaders[static_cast<std::size_t>(c.Uneven)];
      EXPECT_EQ(spacing.Early(static_cast<std::size_t>(c.Uneven)), c.Early);
      EXPECT_EQ(leader.Apart(), !c.Early);
    }
  }
}

// The lost bits show as far as the block's own last bits do not hide them:
// zeros there run into the leader alike.
TEST(Layout, AnEarlyLeaderCountsTheBitsLost) {
  for (const std::int32_t lost : {16, 20, 50}) {
    SCOPED_TRACE(lost);
    FourBlocks t;
    t.Erase(FourBlocks::First(2) + 1000, lost);
    const Read r = Decode(t.Bits);
    const LeaderSpacing spacing = LeadersOf(*BitStreamOf(t.Bits), 64, r.Sections);
    ASSERT_EQ(spacing.Uneven, 2);
    const BlockLeader& leader = spacing.Leaders[2];
    std::int32_t zeros = 0;  // block 2's own last zeros
    for (std::int32_t p = leader.After - lost - 1; t.Bits[static_cast<std::size_t>(p)] == 0; --p) ++zeros;
    EXPECT_EQ(spacing.EarlyBits(leader), lost + zeros);
    EXPECT_EQ(leader.After, SectionEndBit(r.Sections[1]));
    EXPECT_EQ(leader.Ones, 0);
  }
}

}  // namespace
}  // namespace cassdec
