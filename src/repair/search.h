#pragma once

// The search for the repair of a recording: candidate chains tried on the
// first part of it (the header and the first blocks), the best one rendered
// over the whole file once, and the trims that the decoded result asks for.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/judge.h"

namespace cassdec::repair {

struct SearchLimits {
  double PartSeconds = 8;  // the first part tried; doubled while no candidate finds a header in it
};

struct Repair {
  Chain Steps;
  Rank Score;                     // of the whole repaired recording
  std::vector<std::uint8_t> Wav;  // the repaired recording, when it could be rendered
  // The judge's analysis of those very bytes, where it made one.
  std::unique_ptr<info::Analysis> Analysis;
  std::string Error;  // why not
  int Tried = 0;      // candidates judged on a part
  // False when candidates that read the part without a doubtful cycle read
  // different bytes: the repair is then no better than suspect.
  bool ReadingsAgree = true;
  // Where the copy converts: whether its bytes are backed, each byte that
  // differs from the recording's own reading lying where the recording's
  // cycles were doubtful (DiffersOnlyWhereDoubtful), or a reading of the
  // recording by another method (without the chain's filter, speed or
  // gain) converting to the same bytes. Readings through other lowpasses
  // back nothing: they slip a bit where the chosen one does.
  bool Backed = false;
  // Why not, where it converts: a stretch inside the copy's data holds no
  // cycle (HoldsLostStretch), rather than its bytes going unconfirmed.
  bool LostSignal = false;
};

// What the recording as it is tells the search: its analysis, whose
// findings' commands are candidates (AdvisedChains) and whose reading the
// copy's bytes are held against. Without it, a copy is backed only by a
// reading of another method.
struct Original {
  const info::Analysis* Analysis = nullptr;
};

// Each candidate is rendered and decoded once: the judge's decoding of it
// is what the search reads of it afterwards.
Repair FindRepair(AudioInput& audio, const Judge& judge, const SearchLimits& limits = {},
                  const Original& original = {});

}  // namespace cassdec::repair
