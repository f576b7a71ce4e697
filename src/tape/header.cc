/*
 * Copies the block behind the first start byte into the image, from which the other functions then
 * read the signature, type and 16-bit fields.
 */
#include "tape/header.h"

#include "tape/byte_reader.h"

namespace cassdec {

Failure DecodeHeader(const BitStream& bits, std::int32_t& cursor, TapeImage& image) {
  const StartSearch start = FindStartByte(bits, 0);
  if (!start.Found) return FailureKind::HeaderStartNotFound;
  cursor = start.Position + 8;
  // Restarts the image, so the 256 appends end with LastIndex at 255.
  image.LastIndex = -1;
  for (std::int32_t i = 0; i < HeaderBlockSize; ++i, cursor += 8) {
    // Bits past the decoded end read as 0, so a block cut short still fills 256 bytes and is no
    // failure.
    Append(image, ReadByteAt(bits, cursor));
  }
  return std::nullopt;
}

bool NoHeader(const TapeImage& image) {
  for (std::size_t i = 0; i < std::size_t{HeaderSignatureSize}; ++i) {
    if (image.Bytes[i] != HeaderSignature) return true;
  }
  return false;
}

std::uint8_t ProgramType(const TapeImage& image) { return image.Bytes[ProgramTypeOffset]; }

std::uint16_t Word16At(const TapeImage& image, std::int32_t offset) {
  const auto at = static_cast<std::size_t>(offset);
  // Bytes 0x00, 0x04 give 0x0400.
  return static_cast<std::uint16_t>(image.Bytes[at] | image.Bytes[at + 1] << 8);
}

}  // namespace cassdec
