/*
 * Compares the header's format, then the size given, so a file of exactly MaxWavFileSize bytes
 * still passes.
 */
#include "front/admit.h"

namespace cassdec {

std::optional<Refusal> AdmitRecording(std::span<const std::uint8_t, WavHeaderSize> header,
                                      std::int64_t size) {
  if (!HasSupportedFormat(header)) return Refusal::InvalidFormat;
  if (size > MaxWavFileSize) return Refusal::TooLarge;
  return std::nullopt;
}

}  // namespace cassdec
