#pragma once
// Takes of one tape merged into one recording: for each block (matched by
// its place) or each 256 bytes of a stream, the take that reads it cleanly,
// and the recording spliced from those stretches in the leaders, so that
// cassdec converts it to the merged image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "info/analysis.h"

namespace cassdec::info {

// One take: its recording in cassdec's format and its analysis.
struct Take {
  std::string Name;
  std::vector<std::uint8_t> Wav;
  Analysis Reading;
};

// Why a take was chosen for a place.
enum class Choice {
  Vouched,     // every take that reads it cleanly, two or more, agrees
  OnlyClean,   // one take reads it cleanly
  Majority,    // the takes that read it cleanly disagree, and most agree
  Disagree,    // they disagree with no majority: the first is taken, in doubt
  LeastDoubt,  // none reads it cleanly: the one with the least doubt
  Missing,     // no take has it
};
std::string_view ChoiceText(Choice choice);

struct MergedPlace {
  // The block by place (1 for the first), or the 256 bytes of a stream
  // from 1; 0 for the header block.
  std::int32_t Number = 0;
  std::int32_t Take = -1;  // the index of the take chosen; -1 for none
  // Where that take was read again in step (as a sample of it), where
  // noise before left it out of step; -1 for its own reading.
  std::int64_t InStepFrom = -1;
  Choice Why = Choice::Missing;
  std::vector<std::int32_t> Clean;  // the takes that read it cleanly
  // The reading the recording takes it from: an index into the takes and
  // their readings in step again (MergeTakes).
  std::int32_t Reading = -1;
};

struct Merge {
  std::string Error;    // why the takes cannot be merged; empty when they were
  bool Stream = false;  // its places are stretches of a stream, not blocks
  std::vector<MergedPlace> Places;
  std::vector<std::uint8_t> Wav;  // the merged recording
  // The places that no take reads cleanly, or that the clean takes
  // disagree on without a majority.
  std::vector<std::int32_t> InDoubt() const;
};

// The bytes of a recording's header that say which tape it is: its
// signature, type, name, start and length; empty where no header was read.
// Takes of one tape have the same.
std::vector<std::uint8_t> TapeKeyOf(const Analysis& a);

// Merges two or more takes of one tape. Takes whose headers differ in
// signature, type, name, start or length are not of one tape.
Merge MergeTakes(const std::vector<Take>& takes);

}  // namespace cassdec::info
