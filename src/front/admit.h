#pragma once

// The step that admits a recording: what cassdec decides about a file from
// its header and its size, before it reads the samples. The host finds,
// opens and reads the file; this alone knows which files cassdec takes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "front/answer.h"
#include "signal/wav_header.h"

namespace cassdec {

// How many of a refused file's first bytes describe its chunks: all that
// the description of a file cassdec refuses uses.
inline constexpr std::size_t HeadSize = 4096;

// Nothing when cassdec reads the samples of a file that starts with
// `header` and holds `size` bytes; otherwise why not: a format it refuses
// (InvalidFormat), checked first, or a file too large (TooLarge).
std::optional<Refusal> AdmitRecording(std::span<const std::uint8_t, WavHeaderSize> header, std::int64_t size);

}  // namespace cassdec
