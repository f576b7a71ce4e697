#include "tape/decode_recording.h"

#include "signal/demodulate.h"
#include "tape/body.h"
#include "tape/header.h"

namespace cassdec {

Failure DecodeRecording(SampleBuffer samples, BitStream& bits, TapeImage& image, TapeText text,
                        const LineSink& print) {
  if (DemodulateBits(std::move(samples), bits) == DemodulationEnd::BitStreamFull) {
    print(RecordingTooLong);
  }
  std::int32_t cursor = 0;
  if (Failure failure = DecodeHeader(bits, cursor, image)) return failure;
  if (NoHeader(image)) print(BadHeaderSignature);
  PrintHeaderReport(image, text, print);
  return ExtractBody(bits, cursor, image);
}

}  // namespace cassdec
