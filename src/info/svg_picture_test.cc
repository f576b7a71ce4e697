#include "info/svg_picture.h"

#include <gtest/gtest.h>

namespace cassdec::info {
namespace {

TEST(XmlText, EscapesMarkupAndWritesOutWhatIsNotText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tape.wav", "tape.wav"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &apos;d&apos;"},
      {std::string("nul\0 esc\x1B bel\a del\x7F", 19), "nul\\x00 esc\\x1B bel\\x07 del\\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"latin-1 \xE9t\xE9", "latin-1 \\xE9t\\xE9"},
      {"c1 \xC2\x9B and \x9B", "c1 \\xC2\\x9B and \\x9B"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(XmlText(bytes), text) << bytes;
}

TEST(SvgPicture, StaysSmallForAWholeSideOfManyBlocks) {
  // A 45-minute recording whose bit stream is full, with 250 blocks.
  Analysis a;
  a.Path = "side.wav";
  a.Signal.Samples = std::int64_t{44100} * 45 * 60;
  for (int i = 0; i < SliceCount; ++i) {
    a.Slices.push_back(
        {44 + a.Signal.Samples * i / SliceCount, a.Signal.Samples / SliceCount, 100, 5000, 9000});
  }
  a.Bits = std::make_unique<BitStream>();
  a.Bits->N = BitCapacity;
  a.Image = std::make_unique<TapeImage>();
  a.Image->Bytes.fill(0x1B);
  for (std::int32_t bit = 0; bit < BitCapacity; ++bit) {
    a.Trace.Cycles.Start.push_back(44 + bit * 200);
    a.Trace.Cycles.Count.push_back(bit % 2 == 0 ? 15 : 31);
  }
  for (std::int32_t count = 0; count < 4000; ++count) a.Cycles.Histogram[count] = count;
  a.Trace.HeaderStart = 64;
  for (std::int32_t block = 0; block < 250; ++block) a.Trace.Sections.push_back({2200 + block * 2120, 256});
  a.Trace.Cursor = BitCapacity - 5;
  a.End = DecodingEnd::NoFurtherBlock;
  a.ExitStatus = 0;
  a.ImageBytes = 256 * 251;
  const std::string svg = SvgPicture(a);
  EXPECT_LT(svg.size(), 1'000'000u);
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find(">45:00</text>"), std::string::npos) << "the time axis reaches the end";
  EXPECT_NE(svg.find("block 250: 256 bytes"), std::string::npos);
}

}  // namespace
}  // namespace cassdec::info
