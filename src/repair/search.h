#pragma once

// The search for the repair of a recording: candidate chains tried on the
// first part of it (the header and the first blocks), the best one rendered
// over the whole file once, and the trims that the decoded result asks for.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/judge.h"

namespace cassdec::repair {

struct SearchLimits {
  double PartSeconds = 8;  // the first part tried; doubled while no candidate finds a header in it
  // Whole renderings of up to this many bytes (six minutes) are held two at
  // a time, while the chains are compared; a longer one that does not
  // convert is given back while the next is rendered, and rendered again
  // where it stays the best.
  std::size_t HeldTwice = std::size_t{16} << 20;
  // Whether a best rendering that does not convert and was given back is
  // made again for the result; a caller that writes only a copy that
  // converts need not wait for it, nor hold it.
  bool RemakeUnconverted = true;
};

struct Repair {
  Chain Steps;
  Rank Score;  // of the whole repaired recording
  // The repaired recording, when it could be rendered (and, where it does
  // not convert, when SearchLimits asked for it).
  std::vector<std::uint8_t> Wav;
  // The judge's analysis of those very bytes, where it made one.
  std::unique_ptr<info::Analysis> Analysis;
  std::string Error;  // why not
  int Tried = 0;      // candidates judged on a part
  // False when candidates that read the part without a doubtful cycle read
  // different bytes: the repair is then no better than suspect.
  bool ReadingsAgree = true;
};

// Each candidate is rendered and decoded once: the judge's decoding of it
// is what the search reads of it afterwards. `advised` are the chains the
// recording's findings advise (AdvisedChains): their steps are starts of
// the search, and their trims are tried on the chain it finds.
Repair FindRepair(AudioInput& audio, const Judge& judge, const SearchLimits& limits = {},
                  std::span<const Chain> advised = {});

// The whole recording rendered through `chain` and judged, as FindRepair
// renders the chain it found: cut after the body the header asks for, or
// given a tail, where that ranks higher. The chain with those steps is
// the repair's.
Repair RenderWhole(AudioInput& audio, const Judge& judge, const Chain& chain);

// As RenderWhole, and where the judge's analysis finds the cycles out of
// step from a cycle on (the out-of-step finding), the chain with the
// polarity turned where the finding says (a Turn step), where that ranks
// higher: as FindRepair tries it on the chain it found.
Repair RenderInStep(AudioInput& audio, const Judge& judge, const Chain& chain);

}  // namespace cassdec::repair
