// Feeds arbitrary bytes, as the contents of an input file, through the whole
// conversion in-process: format check, demodulation, header, report, body;
// and checks the fast cycle pass against the rule applied cycle by cycle.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/decode_recording.h"
#include "tape/header.h"

namespace {

using namespace cassdec;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The bits by the rule applied one cycle at a time, without the window and
// its bit scans: the fast pass must give exactly these.
bool MatchesTheRuleCycleByCycle(const std::uint8_t* data, std::size_t size, const BitStream& bits) {
  const SampleBuffer samples = CopyToSampleBuffer({data, size});
  std::int32_t n = 0;
  for (std::int32_t cursor = WavHeaderSize; cursor < samples.Size && n < BitCapacity; ++cursor, ++n) {
    const std::int32_t count = MeasureCycle(samples, cursor);
    if (cursor >= samples.Size) break;
    if (bits.Bits[static_cast<std::size_t>(n)] != (count > CycleThreshold ? 1 : 0)) return false;
  }
  return n == bits.N;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < WavHeaderSize || size > MaxWavFileSize) return 0;
  if (!HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize>(data, WavHeaderSize))) return 0;

  // Reused between runs, as the program holds them for its one run.
  static const auto bits = std::make_unique<BitStream>();
  static const auto image = std::make_unique<TapeImage>();
  std::string report;
  const TapeText text = size % 2 == 0 ? TapeText::Raw : TapeText::MaskControls;
  const Failure failure =
      DecodeRecording(CopyToSampleBuffer({data, size}), *bits, *image, text, [&](std::string_view line) {
        report += line;
        report += '\n';
      });

  Require(bits->N >= 0 && bits->N <= BitCapacity);
  Require(MatchesTheRuleCycleByCycle(data, size, *bits));
  // The report comes once the header is read: before the body's start byte
  // is looked for, after the header's.
  const bool reported = report.find("--------------------------\n") != std::string::npos;
  if (failure) {
    Require(reported == (*failure == FailureKind::DataStartNotFound));
  } else {
    Require(image->LastIndex >= HeaderBlockSize - 1 && image->LastIndex < TapeCapacity);
    Require(reported);
  }
  return 0;
}
