#pragma once
// A whole side of a cassette: several tapes one after another, with what
// lies between programs on a real side (hiss, silence, noise, a click).

#include <cstdint>
#include <vector>

#include "tapegen/signal.h"
#include "tapegen/tape.h"

namespace tapegen {

enum class Gap {
  Hiss,     // dead-zone hiss
  Silence,  // the centre
  Noise,    // samples scattered around the centre: cycles of a few samples
  Click,    // one low run amid silence: a reader pairs the next tape's
            // cycles across their halves until it meets silence
};

struct SidePart {
  Tape Program;
  Gap After = Gap::Hiss;
  double Seconds = 1;  // of the gap
};

struct Side {
  Signal Recording;
  std::vector<Signal> Own;  // each program's own recording, as RenderTape gives it
};

// The parts in order, each program rendered by RenderTape and followed by
// its gap; with `noiseFirst`, a second of noise before the first.
Side RenderSide(const std::vector<SidePart>& parts, bool noiseFirst = false, std::uint32_t seed = 1);

// A program of `bytes` body bytes in `layout`, named `name`, with a header
// of `type` announcing them (without its signature for plain data).
Tape ProgramTape(Layout layout, char type, const char* name, std::size_t bytes);

// Appends `n` samples of noise drawn from `seed`.
void AppendNoise(Signal& signal, std::int64_t n, std::uint32_t seed);

}  // namespace tapegen
