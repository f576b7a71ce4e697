#include "front/admit.h"

#include <gtest/gtest.h>

#include "tapegen/wav.h"

namespace cassdec {
namespace {

// The format is judged before the size, and the size alone decides for a
// format cassdec takes: up to the largest file its buffer holds.
TEST(AdmitRecording, RefusesTheFormatFirstThenTheSize) {
  struct Case {
    tapegen::WavFormat Format;
    std::int64_t Size;
    std::optional<Refusal> Refused;
  };
  const Case cases[] = {
      {{1, 44100, 8}, WavHeaderSize, std::nullopt},
      {{1, 44100, 8}, MaxWavFileSize, std::nullopt},
      {{1, 44100, 8}, MaxWavFileSize + 1, Refusal::TooLarge},
      {{2, 44100, 8}, 1000, Refusal::InvalidFormat},
      {{1, 48000, 8}, 1000, Refusal::InvalidFormat},
      {{1, 44100, 16}, 1000, Refusal::InvalidFormat},
      {{2, 44100, 16}, MaxWavFileSize + 1, Refusal::InvalidFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format.Channels) + " channels, " + std::to_string(c.Format.Rate) + " Hz, " +
                 std::to_string(c.Format.BitsPerSample) + " bits, " + std::to_string(c.Size) + " bytes");
    const std::vector<std::uint8_t> file = tapegen::WavFile({}, c.Format);
    EXPECT_EQ(
        AdmitRecording(std::span<const std::uint8_t, WavHeaderSize>(file.data(), WavHeaderSize), c.Size),
        c.Refused);
  }
}

}  // namespace
}  // namespace cassdec
