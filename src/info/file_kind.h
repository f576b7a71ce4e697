#pragma once

// What a file that holds no RIFF WAVE is, by its first bytes: for a
// report that names a FLAC or an AIFF file as such rather than reading
// its bytes as WAV fields.

#include <cstdint>
#include <span>
#include <string_view>

namespace cassdec::info {

struct FileKind {
  std::string_view Name;    // "FLAC", "AIFF", ...
  std::string_view Phrase;  // "a FLAC file", "an AIFF file", ...
};

// The kind of audio file whose first bytes are `head`; an empty Name for a
// RIFF WAVE file and for bytes of no kind known here.
FileKind FileKindOf(std::span<const std::uint8_t> head);

}  // namespace cassdec::info
