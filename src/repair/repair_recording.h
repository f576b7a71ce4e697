#pragma once

// The repair of a recording whose bytes are all in memory: the search judged
// by cassinfo's verdict, the repaired copy and what cassinfo says of it.
// It opens and writes no file, so that cassinfo's --repair (RepairFile) and
// the web page share it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "info/analysis.h"
#include "repair/audio_input.h"
#include "repair/judge.h"

namespace cassdec::repair {

// The judge that cassinfo's verdict gives a whole recording, analysed as
// cassinfo analyses a file named `name`, held to suspect where more than
// one cycle per block read is doubtful; a part is judged by the decoder's
// result alone, as a cut recording must be.
Judge JudgeByVerdict(std::string name);

// A repair, made in memory and, by cassinfo --repair, written.
struct RepairResult {
  std::string File;                // NAME.repaired.wav, the copy's name beside the input
  bool Written = false;            // the copy was made (and, by RepairFile, written as File)
  std::vector<std::string> Steps;  // what was done, each with its figures
  std::vector<std::string> Sox;  // the words of the equivalent sox command, unless a name cannot show as text
  std::vector<std::uint8_t> Wav;  // the repaired recording; empty when nothing helps
  info::Analysis Repaired;        // cassinfo's analysis of Wav, the bytes judged
  std::string Error;              // why there is no copy
};

// Repairs the recording `bytes`, which `input` analysed (its path, its
// verdict and findings as it is, and its reading, which backs the copy's
// bytes): a copy only where the repaired recording converts with its bytes
// backed, or where the recording converts as it is and no chain does
// better (its plain conversion, so that it is never made worse), or where
// the recording fails as it is and a copy with its bytes backed decodes,
// suspect only for the doubt the recording itself holds (called suspect).
RepairResult RepairRecording(std::span<const std::uint8_t> bytes, const info::Analysis& input);

// The same, the recording read where it lies (OpenAudio).
RepairResult RepairRecording(const ByteSource& source, const info::Analysis& input);

}  // namespace cassdec::repair
