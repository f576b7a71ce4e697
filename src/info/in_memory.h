#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "info/analysis.h"
#include "signal/sample_buffer.h"

namespace cassdec::info {

// The checks cassdec makes on a file before it reads the samples, from the
// file's first bytes `head` (all it has, up to HeadSize) and its size: too
// short for the header, a format it refuses, too large. On a refusal fills
// in what cassdec answers and returns false.
bool AdmitRecording(std::span<const std::uint8_t> head, std::int64_t size, Analysis& analysis);

// Analyses a recording whose bytes are all in `bytes`, as cassdec would up
// to its output stage: the checks above, the samples and the size of the
// image it would write. `analysis.Path` names the file. The findings are
// left for after the output stage (FindingsFor).
void AnalyseRecording(SampleBuffer bytes, Analysis& analysis);

// Fills in a failure that cassdec reports with one line on standard output.
void Refused(std::string message, Analysis& analysis);

// Fills in cassdec's answer to an unexpected I/O failure.
void IoFailed(IoStatus status, Analysis& analysis);

}  // namespace cassdec::info
