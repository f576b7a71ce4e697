/*
 * Writes the format constants into a 44-byte header and checks such a header against the same
 * constants, so one written here passes the check. Values are split and joined by shifts, which
 * keeps the result independent of the host's byte order.
 */
#include "signal/wav_header.h"

#include <algorithm>

#include "signal/recording_format.h"

namespace cassdec {
namespace {

std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Going from the last byte down leaves the first one lowest: 0x44, 0xAC give 0xAC44, which is
  // 44,100.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void PutTag(std::uint8_t* at, std::string_view tag) { std::copy(tag.begin(), tag.end(), at); }

void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void WriteWavHeader(std::span<std::uint8_t> header, std::uint32_t samples) {
  std::uint8_t* h = header.data();
  PutTag(h, "RIFF");
  // This size counts what follows its own field: 44 - 8 = 36 header bytes, then the samples.
  PutLe32(h + 4, 36 + samples);
  PutTag(h + 8, "WAVEfmt ");
  PutLe32(h + 16, 16);
  constexpr std::uint32_t frameBytes = RecordingChannels * RecordingSampleBits / 8;
  // One store fills two 16-bit fields: the tag at 20 and the channel count at 22.
  PutLe32(h + 20, 1 | std::uint32_t{RecordingChannels} << 16);  // PCM
  PutLe32(h + 24, RecordingRate);
  PutLe32(h + 28, RecordingRate * frameBytes);  // bytes per second
  PutLe32(h + 32, frameBytes | std::uint32_t{RecordingSampleBits} << 16);
  PutTag(h + 36, "data");
  PutLe32(h + 40, samples);
}

bool HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize> header) {
  const std::uint32_t channels = ReadLittleEndian(header.subspan<WavChannelsOffset, 2>());
  const std::uint32_t rate = ReadLittleEndian(header.subspan<WavRateOffset, 4>());
  const std::uint32_t bits = ReadLittleEndian(header.subspan<WavBitsOffset, 2>());
  return channels == RecordingChannels && rate == RecordingRate && bits == RecordingSampleBits;
}

}  // namespace cassdec
