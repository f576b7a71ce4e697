#include "signal/demodulate.h"

#include "signal/wav_header.h"

namespace cassdec {
namespace {

std::uint8_t SliceSample(std::uint8_t v) {
  if (v >= 130) return LevelHigh;
  if (v <= 126) return LevelLow;
  return LevelMid;
}

// Advances the cursor over samples of `level`, up to the end; returns how many.
std::int32_t SkipRun(const SampleBuffer& samples, std::uint8_t level, std::int32_t& cursor) {
  const std::int32_t start = cursor;
  while (cursor < samples.Size && samples.Bytes[cursor] == level) ++cursor;
  return cursor - start;
}

}  // namespace

void SliceLevels(SampleBuffer& samples) {
  for (std::int32_t i = WavHeaderSize; i < samples.Size; ++i) {
    samples.Bytes[i] = SliceSample(samples.Bytes[i]);
  }
}

std::int32_t MeasureCycle(const SampleBuffer& samples, std::int32_t& cursor) {
  SkipRun(samples, LevelMid, cursor);
  if (cursor >= samples.Size) return 0;
  const std::uint8_t first = samples.Bytes[cursor];
  const std::uint8_t second = first == LevelHigh ? LevelLow : LevelHigh;
  std::int32_t count = SkipRun(samples, first, cursor);
  SkipRun(samples, LevelMid, cursor);
  count += SkipRun(samples, second, cursor);
  return count;
}

DemodulationEnd DemodulateBits(SampleBuffer samples, BitStream& bits) {
  SliceLevels(samples);
  bits.N = 0;
  std::int32_t cursor = WavHeaderSize;
  while (cursor < samples.Size) {
    const std::int32_t count = MeasureCycle(samples, cursor);
    if (cursor >= samples.Size) break;
    if (bits.N == BitCapacity) return DemodulationEnd::BitStreamFull;
    bits.Bits[bits.N++] = count > CycleThreshold ? 1 : 0;
    ++cursor;  // the sample that ended the cycle is not measured again
  }
  return DemodulationEnd::EndOfSamples;
}

}  // namespace cassdec
