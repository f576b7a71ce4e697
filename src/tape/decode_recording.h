#pragma once

#include <cstdint>
#include <vector>

#include "signal/bit_stream.h"
#include "signal/demodulate.h"
#include "signal/sample_buffer.h"
#include "tape/body.h"
#include "tape/failure.h"
#include "tape/report.h"
#include "tape/tape_image.h"

namespace cassdec {

// Where the parts of a decoded recording came from, for the analysis: the
// cycle of each bit, the header's start byte, each body section, and where
// the bit cursor stood when decoding ended.
struct RecordingTrace {
  CycleTrace Cycles;
  DemodulationEnd End = DemodulationEnd::EndOfSamples;
  std::int32_t HeaderStart = -1;  // bit position of its start byte; -1 when none was found
  std::vector<BodySection> Sections;
  std::int32_t Cursor = 0;
};

// Runs the stages between loading and writing: demodulates the samples
// (releasing them), decodes the header, prints the warnings and the report
// through `print`, and reads the body into `image`. With a `trace`, records
// where each part came from.
Failure DecodeRecording(SampleBuffer samples, BitStream& bits, TapeImage& image, TapeText text,
                        const LineSink& print, RecordingTrace* trace = nullptr);

}  // namespace cassdec
