// The rule on the pairing of half cycles: out-of-step.

#include <algorithm>

#include "front/commands.h"
#include "front/output_path.h"
#include "front/text.h"
#include "info/analysis.h"
#include "info/finding_rules.h"
#include "info/finding_text.h"
#include "info/slips.h"
#include "signal/wav_header.h"

namespace cassdec::info {
namespace {

// sox has no effect that turns the polarity from a sample on: the
// recording is cut there, the part after it turned (vol -1) and both
// joined again, as NAME-in-step.wav beside it, in one line.
std::string TurnCommands(const std::string& path, std::int64_t turn) {
  if (!ShowsAsText(path)) return {};
  const std::string sample = std::to_string(turn) + "s";
  const std::string head = CopyPath(path, PathSeparators, "-head.wav");
  const std::string tail = CopyPath(path, PathSeparators, "-tail.wav");
  const std::string out = CopyPath(path, PathSeparators, "-in-step.wav");
  std::vector<std::string> lines = {ShellLine(SoxWords(path, {}, head)) + " trim 0 =" + sample,
                                    ShellLine(SoxWords(path, {}, tail)) + " trim " + sample + " vol -1",
                                    ShellLine({"sox", "-D", "--no-glob", PlainFilePath(head), "--no-glob",
                                               PlainFilePath(tail), "--no-glob", PlainFilePath(out)}),
                                    ShellLine({"rm", "-f", "--", PlainFilePath(head), PlainFilePath(tail)})};
  std::string line;
  for (const std::string& l : lines) line += (line.empty() ? "" : " && ") + l;
  return line;
}

}  // namespace

void OutOfStepRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const std::vector<Region>& regions = facts.Regions;
  if (regions.empty()) return;
  for (const Slip& slip : SlipsOf(facts)) {
    // Only where data follows: before the header the reader finds its
    // step in the leader, and after the data nothing is read.
    if (slip.Cycle < regions.front().First || slip.Cycle >= regions.back().End) continue;
    // The slip's block from the slip on, or the next one where it lies in
    // a leader, and every later one, for as long as each reads out of
    // step itself: noise after a gap reads near the middle too, and where
    // the data after it does not, the reader is in step there.
    std::vector<std::int32_t> blocks;
    for (const Region& r : regions) {
      if (r.End <= slip.Cycle) continue;
      if (ShareNearMiddle(facts, std::max(r.First, slip.Cycle), r.End) < OutOfStepShare) break;
      if (blocks.empty() || blocks.back() != r.Block) blocks.push_back(r.Block);
    }
    if (blocks.empty()) continue;
    // The turn as a sample of the recording's data, for sox and the repair.
    const std::int64_t turn =
        TurnSample(a, slip) - (a.Wav && a.Wav->DataOffset >= 0 ? a.Wav->DataOffset : WavHeaderSize);
    Finding& f = out.Add(
        "From " + TimeOf(slip.Sample) + " on (in " + BlockList(a, blocks) + "), after " +
        (DeadSamplesOf(a, slip.GapEnd) > 0 ? "a dropout" : "noise") + ", " + Percent(slip.After) +
        " of the cycles count near the middle of the two bits' peaks, against " + Percent(slip.Before) +
        " before it: the reader pairs each half cycle with the wrong neighbour there, half a cycle out "
        "of step, and the bits after it read wrong. Turned from sample " +
        std::to_string(turn) + " on, the polarity pairs them in step again; cassinfo --repair tries it.");
    PlaceAt(a, f, slip.Cycle);
    f.Block = blocks.front();
    f.Blocks = blocks;
    f.Figures = {{"near_after", slip.After},
                 {"near_before", slip.Before},
                 {"gap_end", slip.GapEnd},
                 {"turn_sample", turn}};
    if (std::string command = TurnCommands(a.Path, turn); !command.empty()) f.Commands = {std::move(command)};
    return;  // the first: the reading after it is what a repair turns
  }
}

}  // namespace cassdec::info
