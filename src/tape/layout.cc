#include "tape/layout.h"

namespace cassdec {

std::int32_t ProgramLength(const TapeImage& image) { return Word16At(image, ProgramLengthOffset); }

std::int32_t AskedBodyBytes(const TapeImage& image) {
  if (NoHeader(image)) return -1;
  switch (ProgramType(image)) {
    case TypeBlocks:
      return BlocksFor(ProgramLength(image)) * DataBlockSize;
    case TypeStream:
      return ProgramLength(image);
    default:
      return 0;
  }
}

std::int32_t BodyEndBit(const TapeImage& image, const std::vector<BodySection>& sections) {
  if (NoHeader(image) || sections.empty()) return -1;
  const std::int32_t length = ProgramLength(image);
  switch (ProgramType(image)) {
    case TypeBlocks: {
      const std::int32_t blocks = BlocksFor(length);
      if (blocks == 0 || static_cast<std::size_t>(blocks) > sections.size()) return -1;
      return sections[static_cast<std::size_t>(blocks) - 1].Bit + 8 * DataBlockSize;
    }
    case TypeStream:
      if (sections.front().Bytes < length) return -1;
      return sections.front().Bit + 8 * length;
    default:
      return -1;
  }
}

bool BodyMeetsLength(const TapeImage& image, std::int32_t bodyBytes) {
  const std::int32_t asked = AskedBodyBytes(image);
  if (asked < 0) return false;
  if (ProgramType(image) == TypeStream) return StreamMeetsLength(bodyBytes, asked);
  return bodyBytes == asked;
}

}  // namespace cassdec
