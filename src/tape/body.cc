#include "tape/body.h"

#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec {
namespace {

bool StreamGoesOn(const BitStream& bits, std::int32_t cursor) { return cursor <= StreamBound(bits); }

// Another block can follow only where a start byte can still be found.
bool BlockCanFollow(const BitStream& bits, std::int32_t cursor) { return cursor <= SearchBound(bits); }

// Notes where a section begins and, once read, how many bytes it holds.
class SectionLog {
 public:
  SectionLog(std::vector<BodySection>* sections, const TapeImage& image)
      : sections_(sections), image_(image) {}
  void Begin(std::int32_t bit) {
    if (sections_ != nullptr) sections_->push_back({bit, -image_.LastIndex});
  }
  void End() {
    if (sections_ != nullptr) sections_->back().Bytes += image_.LastIndex;
  }

 private:
  std::vector<BodySection>* sections_;
  const TapeImage& image_;
};

void AppendStream(const BitStream& bits, std::int32_t& cursor, TapeImage& image, SectionLog& log) {
  log.Begin(cursor);
  const std::int32_t first = cursor;
  for (std::int32_t i = 0; StreamGoesOn(bits, cursor); cursor = StreamByteBit(first, ++i))
    Append(image, ReadByteAt(bits, cursor));
  log.End();
}

// Moves the cursor past the next start byte.
bool SkipStartByte(const BitStream& bits, std::int32_t& cursor) {
  const StartSearch start = FindStartByte(bits, cursor);
  if (start.Found) cursor = start.Position + 8;
  return start.Found;
}

Failure AppendBlocks(const BitStream& bits, std::int32_t& cursor, TapeImage& image, SectionLog& log) {
  while (BlockCanFollow(bits, cursor)) {
    if (!SkipStartByte(bits, cursor)) return FailureKind::DataStartNotFound;
    log.Begin(cursor);
    // A block is read whole, even where it runs past the decoded bits.
    for (std::int32_t i = 0; i < DataBlockSize; ++i, cursor += 8) {
      Append(image, ReadByteAt(bits, cursor));
    }
    log.End();
  }
  return std::nullopt;
}

}  // namespace

Failure ExtractBody(const BitStream& bits, std::int32_t& cursor, TapeImage& image,
                    std::vector<BodySection>* sections) {
  SectionLog log(sections, image);
  if (NoHeader(image)) {
    AppendStream(bits, cursor, image, log);
    return std::nullopt;
  }
  switch (ProgramType(image)) {
    case TypeBlocks:
      return AppendBlocks(bits, cursor, image, log);
    case TypeStream:
      if (!SkipStartByte(bits, cursor)) return FailureKind::DataStartNotFound;
      AppendStream(bits, cursor, image, log);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace cassdec
