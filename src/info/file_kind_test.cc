/*
 * Checks FileKindOf against opening bytes of known formats, near misses and an empty head.
 */
#include "info/file_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cassdec::info {
namespace {

// Zeros up to 64 bytes stand for the rest of a file, so the short texts pass the length checks.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(64, 0);
  return bytes;
}

TEST(FileKind, NamesAudioFilesThatAreNoWavByTheirFirstBytes) {
  // Texts with a zero byte before their last signature need an explicit length, or the string
  // would end there; "\x20" is split from "ftyp" because f would read as another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fLaC\0\0\0\x22", "FLAC"},
      {std::string("FORM\0\0\x10\0AIFFCOMM", 16), "AIFF"},
      {std::string("FORM\0\0\x10\0AIFCFVER", 16), "AIFF-C"},
      {"OggS", "Ogg"},
      {"ID3\x04", "MP3"},
      {"\xFF\xFB\x90", "MP3"},
      {"RF64", "RF64"},
      {"caff", "CAF"},
      {std::string("\0\0\0\x20"
                   "ftypM4A ",
                   12),
       "MP4"},
      // A WAV, and bytes of no kind, are named by nothing.
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), ""},
      {std::string("FORM\0\0\x10\0ILBM", 12), ""},
      {"\xFF\xE0", ""},
      {"hello", ""},
  };
  for (const auto& [head, name] : cases) {
    EXPECT_EQ(FileKindOf(Bytes(head)).Name, name) << head;
  }
  EXPECT_EQ(FileKindOf(Bytes("fLaC")).Phrase, "a FLAC file");
  // Not padded: no byte at all may be read here.
  EXPECT_EQ(FileKindOf({}).Name, "");
}

}  // namespace
}  // namespace cassdec::info
