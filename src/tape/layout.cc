/*
 * Works out from the header's type and length how many body bytes are due, and compares that with
 * the sections read from the tape. Tapes without a header are turned away before their type or
 * length is used, since those bytes are then plain data. The two spacing checks look at section
 * positions alone and do not need the image.
 */
#include "tape/layout.h"

#include <algorithm>
#include <cstdlib>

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
      // Length 0 asks for no block, and blocks - 1 would then index before the first section.
      if (blocks == 0 || static_cast<std::size_t>(blocks) > sections.size()) return -1;
      // A length of 257 needs two blocks, so the end is sections[1].Bit + 2048, even if a third
      // was read.
      return sections[static_cast<std::size_t>(blocks) - 1].Bit + 8 * DataBlockSize;
    }
    case TypeStream:
      if (sections.front().Bytes < length) return -1;
      return sections.front().Bit + 8 * length;
    default:
      return -1;
  }
}

BlockSpacing SpacingOf(std::int32_t headerStart, const std::vector<BodySection>& sections) {
  BlockSpacing s;
  if (sections.empty()) return s;
  s.Gaps = {sections[0].Bit - HeaderFirstBit(headerStart)};
  for (std::size_t i = 1; i < sections.size(); ++i) s.Gaps.push_back(sections[i].Bit - sections[i - 1].Bit);
  const auto near = [](std::int32_t a, std::int32_t b) { return std::abs(a - b) <= SpacingToleranceBits; };
  s.Usual = s.Gaps[0];
  std::ptrdiff_t most = 0;
  for (const std::int32_t gap : s.Gaps) {
    const std::ptrdiff_t agree =
        std::count_if(s.Gaps.begin(), s.Gaps.end(), [&](std::int32_t other) { return near(other, gap); });
    // Each gap counts itself among those that agree. The strict comparison keeps the earliest on a
    // tie: of 2200, 2300, 2200, 2300 each has two, and 2200 stays.
    if (agree > most) {
      most = agree;
      s.Usual = gap;
    }
  }
  for (std::size_t i = 1; i < s.Gaps.size() && s.Uneven < 0; ++i) {
    if (!near(s.Gaps[i], s.Usual)) s.Uneven = static_cast<std::int32_t>(i);
  }
  return s;
}

bool RoughlyEvenlySpaced(const std::vector<BodySection>& sections) {
  // Fewer than three sections leave no second distance to compare with the first.
  if (sections.size() < 3) return true;
  const std::int32_t first = sections[1].Bit - sections[0].Bit;
  for (std::size_t i = 2; i < sections.size(); ++i) {
    // Multiplying avoids the rounding of a division: with a first distance of 2200, a difference
    // of 275 gives 2200 and passes, 276 gives 2208 and fails.
    if (std::abs(sections[i].Bit - sections[i - 1].Bit - first) * RoughSpacingShare > first) return false;
  }
  return true;
}

bool BodyMeetsLength(const TapeImage& image, std::int32_t bodyBytes) {
  const std::int32_t asked = AskedBodyBytes(image);
  // Without this, plain data with an 'O' at the type's offset would be judged as a stream of
  // length -1.
  if (asked < 0) return false;
  if (ProgramType(image) == TypeStream) return StreamMeetsLength(bodyBytes, asked);
  return bodyBytes == asked;
}

}  // namespace cassdec
