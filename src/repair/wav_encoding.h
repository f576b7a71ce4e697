#pragma once

// The encodings the repair reads from a WAV file: PCM of any width and
// float samples, plain or as the sub-format of WAVE_FORMAT_EXTENSIBLE. Both
// readers ask this of a file before they decode anything, so that no other
// codec ever sees a recording and both refuse the same files in the same
// words.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cassdec::repair {

// The format tags of PCM, float and WAVE_FORMAT_EXTENSIBLE.
inline constexpr std::uint16_t WavTagPcm = 1, WavTagFloat = 3, WavTagExtensible = 0xFFFE;
// The 14 bytes after the tag in the GUID of a sub-format that has a tag of
// its own: {TAG-0000-0010-8000-00AA00389B71}.
inline constexpr std::uint8_t WavGuidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The little-endian number of `width` bytes at `at`, which must be there.
std::uint32_t LittleEndianAt(std::span<const std::uint8_t> bytes, std::size_t at, int width);

// Whether the four bytes at `at` are there and are `tag`.
bool FourCcAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag);

// Why the samples of the RIFF WAVE file `bytes` are not read, naming their
// encoding as its first format chunk gives it, e.g. "IMA ADPCM is not read:
// convert it to PCM first". Empty for PCM and float, for a file that is no
// RIFF WAVE file, and where no format chunk names an encoding (none, or too
// short): the reader says what is wrong then.
std::string UnreadEncoding(std::span<const std::uint8_t> bytes);

}  // namespace cassdec::repair
