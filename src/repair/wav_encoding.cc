#include "repair/wav_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace cassdec::repair {

std::uint32_t LittleEndianAt(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i)
    v |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(i)]) << (8 * i);
  return v;
}

bool FourCcAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, tag.data(), 4) == 0;
}

namespace {

// The body of the first format chunk, as far as the file holds it; the
// chunks are walked as the readers walk them, each padded to an even
// length. Empty without one.
std::span<const std::uint8_t> FormatChunk(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint64_t size = LittleEndianAt(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - body));
    if (FourCcAt(bytes, at, "fmt ")) return bytes.subspan(body, held);
    at = body + static_cast<std::size_t>(std::min<std::uint64_t>(size + (size & 1), bytes.size() - body));
  }
  return {};
}

// The encodings that WAV files of old hold, by their tags.
std::string TagName(std::uint32_t tag) {
  switch (tag) {
    case 0x0002:
      return "MS ADPCM";
    case 0x0006:
      return "A-law";
    case 0x0007:
      return "mu-law";
    case 0x0011:
      return "IMA ADPCM";
    case 0x0014:
      return "G.723 ADPCM";
    case 0x0031:
      return "GSM 6.10";
    case 0x0040:
      return "G.721 ADPCM";
    case 0x0050:
      return "MPEG audio";
    case 0x0055:
      return "MP3";
    default: {
      char name[32];
      std::snprintf(name, sizeof name, "WAV format 0x%04X", static_cast<unsigned>(tag));
      return name;
    }
  }
}

// A GUID as it is written, e.g. 00000001-0721-11D3-8644-C8C1CA000000.
std::string GuidText(std::span<const std::uint8_t> guid) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(LittleEndianAt(guid, 0, 4)),
                static_cast<unsigned>(LittleEndianAt(guid, 4, 2)),
                static_cast<unsigned>(LittleEndianAt(guid, 6, 2)), guid[8], guid[9], guid[10], guid[11],
                guid[12], guid[13], guid[14], guid[15]);
  return text;
}

}  // namespace

std::string UnreadEncoding(std::span<const std::uint8_t> bytes) {
  if (!FourCcAt(bytes, 0, "RIFF") || !FourCcAt(bytes, 8, "WAVE")) return "";
  const std::span<const std::uint8_t> fmt = FormatChunk(bytes);
  if (fmt.size() < 2) return "";
  std::uint32_t tag = LittleEndianAt(fmt, 0, 2);
  std::string name;
  if (tag == WavTagExtensible) {
    // The sub-format's GUID at 24, after the size of the extension, the
    // valid bits and the channel mask.
    if (fmt.size() < 40) return "";
    const std::span<const std::uint8_t> guid = fmt.subspan(24, 16);
    tag = LittleEndianAt(guid, 0, 2);
    if (std::memcmp(guid.data() + 2, WavGuidTail, sizeof WavGuidTail) != 0)
      name = "Extensible sub-format " + GuidText(guid);
  }
  if (name.empty() && (tag == WavTagPcm || tag == WavTagFloat)) return "";
  if (name.empty()) name = TagName(tag);
  return name + " is not read: convert it to PCM first";
}

}  // namespace cassdec::repair
