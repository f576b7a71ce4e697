#pragma once

#include "signal/bit_stream.h"
#include "signal/failure.h"
#include "signal/sample_buffer.h"
#include "tape/report.h"
#include "tape/tape_image.h"

namespace cassdec {

// Runs the stages between loading and writing: demodulates the samples
// (releasing them), decodes the header, prints the warnings and the report
// through `print`, and reads the body into `image`.
Failure DecodeRecording(SampleBuffer samples, BitStream& bits, TapeImage& image, TapeText text,
                        const LineSink& print);

}  // namespace cassdec
