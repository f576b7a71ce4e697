/*
 * Builds test sides by joining rendered programs and gaps into one recording. Each program is
 * rendered once, and the same samples go into the side and into its own entry, so a reading of the
 * side can be compared with each program alone.
 */
#include "tapegen/side.h"

#include <algorithm>
#include <random>

namespace tapegen {

Tape ProgramTape(Layout layout, char type, const char* name, std::size_t bytes) {
  Tape tape;
  tape.BodyLayout = layout;
  tape.Header = HeaderBlock(type, name, 0x0400, static_cast<std::uint16_t>(bytes));
  tape.Body = PseudoRandomBytes(bytes);
  // Zeros fill the last block, while the header still announces the unpadded count: 300 bytes give
  // a 512-byte body.
  if (layout == Layout::Blocks) tape.Body.resize((bytes + 255) / 256 * 256);
  if (layout == Layout::Data) std::fill_n(tape.Header.begin(), 4, 0);  // plain data has no signature
  return tape;
}

void AppendNoise(Signal& signal, std::int64_t n, std::uint32_t seed) {
  std::minstd_rand random(seed);
  for (std::int64_t i = 0; i < n; ++i)
    signal.Samples.push_back(static_cast<std::uint8_t>(108 + random() % 40));
}

Side RenderSide(const std::vector<SidePart>& parts, bool noiseFirst, std::uint32_t seed) {
  Side side;
  // The seed moves on after each noise stretch, so no two stretches start from the same seed.
  if (noiseFirst) AppendNoise(side.Recording, 44100, seed++);
  for (const SidePart& part : parts) {
    Signal own = RenderTape(part.Program);
    side.Recording.Samples.insert(side.Recording.Samples.end(), own.Samples.begin(), own.Samples.end());
    side.Own.push_back(std::move(own));
    const auto n = static_cast<std::int64_t>(part.Seconds * 44100);
    switch (part.After) {
      case Gap::Hiss:
        side.Recording.Hiss(n);
        break;
      case Gap::Silence:
        side.Recording.Mid(static_cast<int>(n));
        break;
      case Gap::Noise:
        AppendNoise(side.Recording, n, seed++);
        break;
      case Gap::Click:
        // The low run comes last, so it directly touches the next program's first cycle.
        side.Recording.Mid(static_cast<int>(n)).Low(5);
        break;
    }
  }
  return side;
}

}  // namespace tapegen
