// Feeds arbitrary bytes, as the contents of an input file, through the
// analysis in-process: the entry point of bytes in memory, the chunk walk,
// the signal summary, the traced decoding, the findings, the web page's row
// and every output form. Traps when the analysis
// disagrees with the plain conversion or gives JSON that does not parse.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "info/analysis.h"
#include "info/json_report.h"
#include "info/listing.h"
#include "info/text_report.h"
#include "signal/wav_chunks.h"
#include "signal/wav_header.h"
#include "tape/decode_recording.h"
#include "web/row.h"

namespace {

using namespace cassdec;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const WavDescription wav = DescribeWav(bytes, static_cast<std::int64_t>(size));
  Require(SamplesOutsideData(wav, static_cast<std::int64_t>(size)) >= 0);
  if (size > MaxWavFileSize) return 0;

  // The entry point of the bytes in memory. For a file it refuses, the web
  // page's row too (for one it analyses, the row's picture would take longer
  // than the analysis itself).
  const info::Analysis analysis = info::Analyse(CopyToSampleBuffer(bytes), "fuzz.wav");
  const bool accepted = size >= WavHeaderSize && HasSupportedFormat(bytes.first<WavHeaderSize>());
  Require(analysis.Accepted == accepted);
  if (!accepted) {
    Require(!nlohmann::json::parse(web::RowJson(analysis)).is_discarded());
    return 0;
  }

  // The plain conversion of the same bytes prints the same lines.
  static const auto bits = std::make_unique<BitStream>();
  static const auto image = std::make_unique<TapeImage>();
  std::vector<std::string> lines;
  const Failure failure = DecodeRecording(CopyToSampleBuffer(bytes), *bits, *image, TapeText::Raw,
                                          [&](std::string_view line) { lines.emplace_back(line); });
  if (failure) lines.emplace_back(FailureMessage(*failure));
  Require(lines == analysis.Stdout);
  Require(analysis.ImageBytes.has_value() == !failure);
  Require(bits->N == analysis.Bits->N);
  Require(static_cast<std::size_t>(analysis.Bits->N) == analysis.Trace.Cycles.Count.size());
  if (!failure) {
    Require(image->LastIndex == analysis.Image->LastIndex);
    Require(analysis.ImageBytes == image->LastIndex + 1);
    Require(info::BitsOfImageBytes(analysis).size() == static_cast<std::size_t>(image->LastIndex) + 1);
  }

  // The verdict fails exactly where the conversion does; every finding has
  // a listed code and a place within the recording.
  Require((info::VerdictOf(analysis) == info::Verdict::Fails) == failure.has_value());
  for (const info::Finding& finding : analysis.Findings) {
    Require(std::find(std::begin(info::FindingCodes), std::end(info::FindingCodes), finding.Code) !=
            std::end(info::FindingCodes));
    Require(finding.Bit < 0 || finding.Bit < std::max(analysis.Bits->N, analysis.Trace.Cursor + 1));
    Require(finding.Sample < static_cast<std::int64_t>(size));
  }
  Require(!nlohmann::json::parse(info::JsonReport(analysis)).is_discarded());
  Require(!info::TextReport(analysis).empty());
  // A listing has a line per bit: only short ones, so that the fuzzer
  // spends its time on the analysis.
  if (analysis.Bits->N <= 4096) {
    for (const auto kind : {info::ListingKind::Cycles, info::ListingKind::Bits, info::ListingKind::Bytes}) {
      Require(!info::Listing(analysis, kind).empty());
    }
  }
  return 0;
}
