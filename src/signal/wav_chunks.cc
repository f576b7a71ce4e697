/*
 * Describes a WAV file from its first bytes and works out how much of what follows the 44-byte
 * header is not data. The format fields are read at fixed offsets whatever the tags say, while the
 * chunk list and the data position are filled only for a RIFF WAVE file. SamplesOutsideData relies
 * on that position and size.
 */
#include "signal/wav_chunks.h"

#include <algorithm>

#include "signal/wav_header.h"

namespace cassdec {
namespace {

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

bool HasTag(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
  return bytes.size() >= at + 4 &&
         std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

WavDescription DescribeWav(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  WavDescription wav;
  if (head.size() < static_cast<std::size_t>(WavHeaderSize)) return wav;
  wav.FormatTag = static_cast<std::uint16_t>(LittleEndian(head, WavFormatTagOffset, 2));
  wav.Channels = static_cast<std::uint16_t>(LittleEndian(head, WavChannelsOffset, 2));
  wav.Rate = LittleEndian(head, WavRateOffset, 4);
  wav.BitsPerSample = static_cast<std::uint16_t>(LittleEndian(head, WavBitsOffset, 2));
  wav.Riff = HasTag(head, 0, "RIFF") && HasTag(head, 8, "WAVE");
  if (!wav.Riff) return wav;
  // Chunks follow one another from offset 12, each padded to an even size.
  for (std::size_t at = 12; at + 8 <= head.size() && wav.Chunks.size() < 64;) {
    WavChunk chunk{std::string(head.begin() + static_cast<std::ptrdiff_t>(at),
                               head.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                   static_cast<std::int64_t>(at), LittleEndian(head, at + 4, 4)};
    // Only the first data chunk sets the position; later ones are merely listed.
    if (chunk.Id == "data" && wav.DataOffset < 0) {
      wav.DataOffset = chunk.Offset + 8;
      wav.DataSize = std::clamp<std::int64_t>(fileSize - wav.DataOffset, 0, chunk.Size);
    }
    wav.Chunks.push_back(chunk);
    // Summed in 64 bits, so an announced size near 4 GiB cannot wrap and send the walk backwards.
    // A chunk of 9 bytes at 36 leads to 36 + 8 + 9 + 1 = 54.
    const std::uint64_t next = at + 8 + std::uint64_t{chunk.Size} + (chunk.Size & 1);
    if (next > static_cast<std::uint64_t>(fileSize) || next > head.size()) break;
    at = static_cast<std::size_t>(next);
  }
  return wav;
}

std::int64_t SamplesOutsideData(const WavDescription& wav, std::int64_t fileSize) {
  const std::int64_t samples = std::max<std::int64_t>(fileSize - WavHeaderSize, 0);
  if (wav.DataOffset < 0) return samples;
  // The part of the data chunk's samples at or after offset 44.
  const std::int64_t from = std::max<std::int64_t>(wav.DataOffset, WavHeaderSize);
  // A data chunk that ends before offset 44 gives an empty range here, not a negative one.
  const std::int64_t to = std::max(wav.DataOffset + wav.DataSize, from);
  return samples - (to - from);
}

}  // namespace cassdec
