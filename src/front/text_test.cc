/*
 * Compares the text functions with tables of expected results. Several awkward inputs recur from
 * table to table: a zero byte, a C1 control in both forms, a cut UTF-8 sequence. They show where
 * the functions differ: of the cut 0xE2 0x82, masking keeps the first byte, while EscapedText and
 * XmlText write out both.
 */
#include "front/text.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

TEST(Substitute, ReplacesThePlaceholderByteForByte) {
  EXPECT_EQ(Substitute("File %s not found", "a b/%s\\x.wav"), "File a b/%s\\x.wav not found");
  EXPECT_EQ(Substitute("Unable to open %s for writing", ""), "Unable to open  for writing");
  // The lengths are explicit because a plain literal would end at its zero byte. The format has 17
  // bytes; less 2 for %s and plus 5 for the path makes 20.
  EXPECT_EQ(Substitute("File %s not found", std::string("\x1B[2J\0", 5)),
            std::string("File \x1B[2J\0 not found", 20));
}

TEST(MaskTerminalControls, HidesControlsButKeepsText) {
  // In the overlong case the two bytes form no sequence and are judged singly: 0xC1 stays because
  // it is at least 0xA0, 0x9B becomes a dot.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain name.wav", "plain name.wav"},
      {"esc\x1B[2J bell\a nl\n cr\r tab\t del\x7F", "esc.[2J bell. nl. cr. tab. del."},
      {std::string("nul\0", 4), "nul."},
      {"c1 byte \x9B and encoded \xC2\x9B", "c1 byte . and encoded ."},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      {"latin-1 \xE9t\xE9", "latin-1 \xE9t\xE9"},  // not UTF-8, but no control either
      {"cut \xE2\x82", "cut \xE2."},               // 0x82 alone is a C1 control
      {"overlong \xC1\x9B", "overlong \xC1."},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(MaskTerminalControls(text), shown) << text;
}

TEST(EscapedText, WritesEveryByteThatIsNotTextAsAnEscape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain name.wav", "plain name.wav"},
      {"two\nlines\r esc\x1B[2J tab\t del\x7F", "two\\x0Alines\\x0D esc\\x1B[2J tab\\x09 del\\x7F"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"c1 \x9B and \xC2\x9B", "c1 \\x9B and \\xC2\\x9B"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"latin-1 \xFF", "latin-1 \\xFF"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"back\\slash \\x41", "back\\\\slash \\\\x41"},  // reads back one way
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapedText(text), escaped) << text;
}

TEST(XmlText, EscapesMarkupAndWritesOutWhatIsNotText) {
  // In the Latin-1 case 0xE9 looks like the lead of three bytes, but the 't' after it is no
  // continuation byte, so 0xE9 is escaped alone.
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

}  // namespace
}  // namespace cassdec
