#include "tape/byte_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace cassdec {
namespace {

// A bit stream of `n` zero bits with the start byte's bits at `at`.
std::unique_ptr<BitStream> ZerosWithStartByteAt(std::int32_t n, std::int32_t at) {
  auto bits = std::make_unique<BitStream>();
  bits->N = n;
  for (std::int32_t k = 0; k < 8; ++k)
    bits->Bits[static_cast<std::size_t>(at) + static_cast<std::size_t>(k)] = (StartByte >> k) & 1;
  return bits;
}

TEST(ReadByteAt, LeastSignificantBitFirstAtAnyPosition) {
  auto bits = ZerosWithStartByteAt(1000, 100);
  EXPECT_EQ(ReadByteAt(*bits, 100), 0x7F);
  EXPECT_EQ(ReadByteAt(*bits, 101), 0x3F);
  bits->Bits[108] = 1;
  EXPECT_EQ(ReadByteAt(*bits, 101), 0xBF);
}

TEST(ReadByteAt, BitsPastTheEndReadAsZero) {
  auto bits = std::make_unique<BitStream>();
  bits->Bits.fill(1);  // stale entries past N must not show
  bits->N = 20;
  EXPECT_EQ(ReadByteAt(*bits, 17), 0x07);
  EXPECT_EQ(ReadByteAt(*bits, 20), 0x00);
  EXPECT_EQ(ReadByteAt(*bits, BitCapacity + 100), 0x00);
}

TEST(FindStartByte, FindsAStartByteUpToNMinus17) {
  struct Case {
    std::int32_t N, At, From;
    bool Found;
  };
  const std::vector<Case> cases = {
      {1000, 500, 0, true},    {1000, 982, 0, true},  // N - 18
      {1000, 983, 0, true},                           // N - 17: the last place a start byte can begin
      {1000, 984, 0, false},                          // N - 16
      {1000, 995, 995, false},                        // a search that begins past the bound
      {1000, 500, 501, false},                        // behind the cursor
      {16, 0, 0, false},                              // fewer than 17 bits
      {17, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.N << ", at " << c.At << ", from " << c.From);
    const StartSearch search = FindStartByte(*ZerosWithStartByteAt(c.N, c.At), c.From);
    EXPECT_EQ(search.Found, c.Found);
    if (c.Found) {
      EXPECT_EQ(search.Position, c.At);
    }
  }
}

TEST(FindStartByte, ReportsTheFirstStartByte) {
  auto bits = ZerosWithStartByteAt(1000, 300);
  for (std::int32_t k = 0; k < 8; ++k) bits->Bits[600 + static_cast<std::size_t>(k)] = (StartByte >> k) & 1;
  EXPECT_EQ(FindStartByte(*bits, 0).Position, 300);
  EXPECT_EQ(FindStartByte(*bits, 301).Position, 600);
}

TEST(FindStartByte, NothingFoundInAnEmptyStream) {
  const auto bits = std::make_unique<BitStream>();
  EXPECT_FALSE(FindStartByte(*bits, 0).Found);
}

}  // namespace
}  // namespace cassdec
