// Feeds arbitrary bytes, as the contents of an input file, through the whole
// conversion in-process: format check, demodulation, header, report, body.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/decode_recording.h"
#include "tape/header.h"

namespace {

using namespace cassdec;

void Require(bool condition) {
  if (!condition) __builtin_trap();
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
  if (failure) {
    Require(*failure == HeaderStartNotFound || *failure == DataStartNotFound);
  } else {
    Require(image->LastIndex >= HeaderBlockSize - 1 && image->LastIndex < TapeCapacity);
    Require(report.find("--------------------------\n") != std::string::npos);
  }
  return 0;
}
