/*
 * Decides whether a header announces the supported format by decoding three fields at fixed
 * offsets and comparing each whole value.
 */
#include "signal/wav_header.h"

#include "signal/recording_format.h"

namespace cassdec {
namespace {

std::uint32_t ReadLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  // Starts from the last byte, the most significant: 44 AC 00 00 gives 0xAC44, which is 44,100.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

bool HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize> header) {
  const std::uint32_t channels = ReadLittleEndian(header.subspan<WavChannelsOffset, 2>());
  const std::uint32_t rate = ReadLittleEndian(header.subspan<WavRateOffset, 4>());
  const std::uint32_t bits = ReadLittleEndian(header.subspan<WavBitsOffset, 2>());
  return channels == RecordingChannels && rate == RecordingRate && bits == RecordingSampleBits;
}

}  // namespace cassdec
