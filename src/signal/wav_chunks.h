#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cassdec {

// The fields of a WAV header at the offsets the converter reads them, and
// the chunks that the RIFF structure announces. Only for describing a file:
// the converter itself reads just the three format fields.
struct WavChunk {
  std::string Id;           // four characters
  std::int64_t Offset = 0;  // of the chunk's own header
  std::uint32_t Size = 0;   // as announced
};

struct WavDescription {
  bool Riff = false;  // "RIFF" at 0 and "WAVE" at 8
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t Rate = 0;
  std::uint16_t BitsPerSample = 0;
  std::vector<WavChunk> Chunks;  // those whose headers lie within the bytes given
  std::int64_t DataOffset = -1;  // where the "data" chunk's samples begin, -1 without one
  std::int64_t DataSize = 0;     // its announced size, cut to the file
};

// Describes a file of `fileSize` bytes from its first bytes `head` (at least
// the 44-byte header; more to see chunks further on).
WavDescription DescribeWav(std::span<const std::uint8_t> head, std::int64_t fileSize);

// The bytes from offset 44 to the end of the file that lie outside the data
// chunk's samples: the converter takes them as samples all the same.
std::int64_t SamplesOutsideData(const WavDescription& wav, std::int64_t fileSize);

}  // namespace cassdec
