#pragma once

#include <cstdint>
#include <string_view>

#include "signal/bit_stream.h"
#include "tape/failure.h"
#include "tape/tape_image.h"

namespace cassdec {

inline constexpr std::int32_t HeaderBlockSize = 256;
inline constexpr std::uint8_t HeaderSignature = 0x1B;  // each of the first HeaderSignatureSize bytes
inline constexpr std::int32_t HeaderSignatureSize = 4;

// A tape without a header shows as its length the 16-bit value at this
// offset.
inline constexpr std::int32_t DataLengthOffset = 0;

// Offsets of the header block's fields; 16-bit fields are little-endian.
inline constexpr std::int32_t ProgramTypeOffset = 4;
inline constexpr std::int32_t ProgramNameOffset = 5;
inline constexpr std::int32_t ProgramNameSize = 10;
inline constexpr std::int32_t ProgramStartOffset = 16;
inline constexpr std::int32_t ProgramLengthOffset = 18;

inline constexpr std::uint8_t TypeBlocks = 'B';
inline constexpr std::uint8_t TypeStream = 'O';

inline constexpr std::string_view BadHeaderSignature = "Bad header signature or no header";

// Finds the first start byte and reads the 256 bytes after it into the
// image, whatever they hold. Leaves `cursor` on the first bit after the block.
Failure DecodeHeader(const BitStream& bits, std::int32_t& cursor, TapeImage& image);

// True when the header block lacks its signature: the tape is plain data.
bool NoHeader(const TapeImage& image);

std::uint8_t ProgramType(const TapeImage& image);

// The 16-bit little-endian value at `offset` of the image.
std::uint16_t Word16At(const TapeImage& image, std::int32_t offset);

}  // namespace cassdec
