// Every cycle pass this processor runs, on arbitrary samples, against the
// rule applied one cycle at a time (MeasureCycle): the same bits, each
// cycle's start and count, and the same end, with and without a trace.
// The first byte chooses how the rest is read: as the samples themselves,
// or as runs (a level and a length in each byte), which reach the long
// runs, the mid samples and the block edges that raw bytes seldom do.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "signal/demodulate.h"
#include "signal/wav_header.h"

namespace {

using namespace cassdec;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<std::uint8_t> FileOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(WavHeaderSize, 0);
  if (size == 0) return file;
  if (data[0] % 2 == 0) {
    file.insert(file.end(), data + 1, data + size);
    return file;
  }
  static constexpr std::uint8_t levels[] = {40, 128, 220};
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t level = data[i] % 4 == 3 ? data[i] : levels[data[i] % 4];
    file.insert(file.end(), std::size_t{1} + data[i] / 4 % 64, level);
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file = FileOf(data, size);
  if (file.size() > std::size_t{1} << 22) return 0;
  // The rule, one cycle at a time.
  std::vector<std::int32_t> starts;
  std::vector<std::int32_t> counts;
  {
    const SampleBuffer samples = CopyToSampleBuffer(file);
    for (std::int32_t cursor = WavHeaderSize; cursor < samples.Size; ++cursor) {
      const std::int32_t start = cursor;
      const std::int32_t count = MeasureCycle(samples, cursor);
      if (cursor >= samples.Size || starts.size() == std::size_t{BitCapacity}) break;
      starts.push_back(start);
      counts.push_back(count);
    }
  }
  const auto bits = std::make_unique<BitStream>();
  for (const CyclePass pass : {CyclePass::Window, CyclePass::WindowAvx2, CyclePass::Blocks,
                               CyclePass::BlocksAvx2, CyclePass::BlocksBmi2}) {
    if (!PassRuns(pass)) continue;
    CycleTrace trace;
    Require(DemodulateBits(CopyToSampleBuffer(file), *bits, &trace, pass) == DemodulationEnd::EndOfSamples);
    Require(trace.Start == starts && trace.Count == counts);
    Require(bits->N == static_cast<std::int32_t>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i)
      Require(bits->Bits[i] == (counts[i] > CycleThreshold ? 1 : 0));
    Require(DemodulateBits(CopyToSampleBuffer(file), *bits, nullptr, pass) == DemodulationEnd::EndOfSamples);
    Require(bits->N == static_cast<std::int32_t>(counts.size()));
    for (std::size_t i = 0; i < counts.size(); ++i)
      Require(bits->Bits[i] == (counts[i] > CycleThreshold ? 1 : 0));
  }
  return 0;
}
