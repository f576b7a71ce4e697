#pragma once
// The programs of a recording, each judged on its own: its slice of the
// recording, cut as FindPrograms places it, analysed as a recording of its
// own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

// The slice of the recording `file` (its bytes, header included) that holds
// `place`, as a WAV file of its own: the canonical header, then the slice's
// samples as they are, where they lie in `file`.
SliceFile SliceOf(std::span<const std::uint8_t> file, const ProgramPlace& place);

// The same slice's bytes as one file, copied.
std::vector<std::uint8_t> SliceWav(std::span<const std::uint8_t> file, const ProgramPlace& place);

// Every program of the recording `file`, named `name`, each with what its
// slice gives, analysed under its slice's name where its samples lie. With
// `slice`, each program's analysis and its slice are handed to it before
// the next is read.
std::vector<Program> ProgramsOf(std::span<const std::uint8_t> file, const std::string& name,
                                const SliceSink& slice = {});

// The program of `programs` whose slice holds the file index `at`; 0 for
// none.
std::int32_t ProgramAt(const std::vector<Program>& programs, std::int64_t at);

}  // namespace cassdec::info
