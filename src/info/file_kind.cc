/*
 * Names an audio format from a file's first bytes. FileKindOf takes the first entry of a signature
 * table whose two parts both match, and tests the bits of an MPEG frame header only when no entry
 * does; bytes that pass neither give an empty kind.
 */
#include "info/file_kind.h"

#include <algorithm>
#include <array>

namespace cassdec::info {
namespace {

struct Signature {
  std::size_t At;
  std::string_view Bytes;
  std::size_t FormAt;  // where a second signature lies, if any
  std::string_view Form;
  FileKind Kind;
};

// The views point at string literals, so a returned FileKind outlives the head it was judged from.
constexpr std::array Signatures = {
    Signature{0, "fLaC", 0, "", {"FLAC", "a FLAC file"}},
    Signature{0, "FORM", 8, "AIFF", {"AIFF", "an AIFF file"}},
    Signature{0, "FORM", 8, "AIFC", {"AIFF-C", "an AIFF-C file"}},
    Signature{0, "OggS", 0, "", {"Ogg", "an Ogg file (Vorbis or Opus)"}},
    Signature{0, "ID3", 0, "", {"MP3", "an MP3 file"}},
    Signature{0, "RF64", 0, "", {"RF64", "an RF64 file (a WAV for large recordings)"}},
    Signature{0, "BW64", 0, "", {"BW64", "a BW64 file (a WAV for large recordings)"}},
    Signature{0, "riff", 0, "", {"Wave64", "a Wave64 file"}},
    Signature{0, "caff", 0, "", {"CAF", "a Core Audio (CAF) file"}},
    Signature{0, ".snd", 0, "", {"AU", "an AU file"}},
    Signature{0, "wvpk", 0, "", {"WavPack", "a WavPack file"}},
    Signature{4, "ftyp", 0, "", {"MP4", "an MP4 or M4A file"}},
};

bool Holds(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  // The length is checked first, so a short head fails rather than being read past its end: "ftyp"
  // at 4 needs 8 bytes.
  return head.size() >= at + bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char b, std::uint8_t h) { return static_cast<std::uint8_t>(b) == h; });
}

}  // namespace

FileKind FileKindOf(std::span<const std::uint8_t> head) {
  for (const Signature& s : Signatures) {
    if (Holds(head, s.At, s.Bytes) && Holds(head, s.FormAt, s.Form)) return s.Kind;
  }
  // An MPEG audio frame without a tag before it: eleven bits of sync, then
  // a layer other than the reserved one.
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x06) != 0) {
    // FF FB gets here, as FB & 06 is 02; FF E0 has the sync, but its layer bits are 0.
    return {"MP3", "an MP3 file"};
  }
  return {};
}

}  // namespace cassdec::info
