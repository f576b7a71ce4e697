/*
 * Runs demodulation, header decoding, the report and body extraction in that order, handing one
 * bit cursor from the header stage to the body stage. A failed header skips the report and the
 * body, yet the trace still gets its end and cursor.
 */
#include "tape/decode_recording.h"

#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec {

Failure DecodeRecording(SampleBuffer samples, BitStream& bits, TapeImage& image, TapeText text,
                        const LineSink& print, RecordingTrace* trace) {
  const DemodulationEnd end =
      DemodulateBits(std::move(samples), bits, trace != nullptr ? &trace->Cycles : nullptr);
  if (end == DemodulationEnd::BitStreamFull) print(RecordingTooLong);
  std::int32_t cursor = 0;
  Failure failure = DecodeHeader(bits, cursor, image);
  if (!failure) {
    // DecodeHeader leaves the cursor 8 + 8 * 256 = 2056 bits past the start byte's position; this
    // must be worked out before ExtractBody is given the cursor.
    if (trace != nullptr) trace->HeaderStart = cursor - HeaderEndBit(0);
    if (NoHeader(image)) print(BadHeaderSignature);
    PrintHeaderReport(image, text, print);
    failure = ExtractBody(bits, cursor, image, trace != nullptr ? &trace->Sections : nullptr);
  }
  if (trace != nullptr) {
    // Overwrites a position left in a trace that was used before.
    if (failure == FailureKind::HeaderStartNotFound) trace->HeaderStart = -1;
    trace->End = end;
    trace->Cursor = cursor;
  }
  return failure;
}

}  // namespace cassdec
