// The rules on the cycles, judged by where they lie: noise, merged,
// dropout, ambiguous, leading.

#include <algorithm>

#include "info/analysis.h"
#include "info/finding_rules.h"
#include "info/finding_text.h"
#include "signal/recording_format.h"

namespace cassdec::info {

// Gives at most one finding. A single too-short cycle inside the data makes it damage. Only when
// there is none does noise over the whole recording count, as advice, and then only from 100
// cycles up with a tenth of them noise: 10 in 100 are reported, 9 are not.
void NoiseRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const CyclesInData inside = NoiseInData(facts);
  const NoiseByPlace noise = NoiseCyclesByPlace(facts);
  if (inside.Cycles > 0) {
    // The figure in the message is the largest count shorter than half the short peak, and never
    // less than NoiseCount. A peak of 21 gives (21 - 1) / 2 = 10 and one of 20 gives 9, where
    // plain halving would give 10, which is no longer shorter than half. Without peaks Short is
    // -1, and NoiseCount stands.
    Finding& f = out.Add(Cycles(inside.Cycles) + " inside the data (in " + BlockList(a, inside.Blocks) +
                             ") " + (inside.Cycles == 1 ? "counts " : "count ") +
                             std::to_string(std::max(NoiseCount, (facts.DataPeaks.Short - 1) / 2)) +
                             " samples or fewer, too short for either bit: noise or a dropout added bits "
                             "there, or split a cycle in two. See where with --svg or --list=cycles.",
                         true);
    PlaceAt(a, f, inside.First);
    f.Block = inside.Blocks.front();
    f.Blocks = inside.Blocks;
    // The inside figure is judged by the data's peaks, the other three by NoiseCount alone, since
    // no peaks are measured outside the data.
    f.Figures = {{"inside", inside.Cycles},
                 {"before", noise.Before},
                 {"after", noise.After},
                 {"between", noise.Between}};
  } else if (a.Cycles.Cycles >= 100 && noise.All() * 10 >= a.Cycles.Cycles) {
    // Without a header there is no start of a tape to place the noise against. Otherwise the
    // larger side is named, and a tie goes to the front: 30 before and 30 after reads as before
    // the data. Noise between the regions shows only in the figures.
    const char* place = !a.HeaderRead()               ? ", none of them read as a tape"
                        : noise.Before >= noise.After ? ", before the data"
                                                      : ", after the data";
    out.Add(Percent(static_cast<double>(noise.All()) / static_cast<double>(a.Cycles.Cycles)) +
                " of the cycles count " + std::to_string(NoiseCount) +
                " samples or fewer, too short for either bit" + place +
                ": noise, or a dropout where the tape lost its signal.",
            false)
        .Figures = {{"before", noise.Before}, {"after", noise.After}, {"between", noise.Between}};
  }
}

namespace {

// The last cycle of the header or of a section read as a one, whose first
// run is a zero's: where the signal falls there (a pause, or the next
// leader's weak first cycles), a muffled head drew a zero's last run out
// as the level decayed, or ran it into the next cycle.
void DrawnOutAtSectionEnd(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  // Stops at the first section end that qualifies, so this adds one finding at most, however many
  // sections end this way.
  for (const SectionEndCycle& end : a.SectionEnds) {
    if (!end.ZeroDrawnOut()) continue;
    std::int32_t block = 0;
    // A Locator only moves forward, so each cycle gets a fresh one; the lookup then holds whatever
    // order the section ends come in. One shared by the loop would need them sorted by bit.
    Locator where{facts.Regions};
    if (where.Of(end.Bit, block) != Place::Inside) continue;
    const std::int32_t count = a.Trace.Cycles.Count[static_cast<std::size_t>(end.Bit)];
    // The reference is used up before anything else is added: findings sit in a vector, and one
    // that grows may move its elements.
    Finding& f = out.Add(
        "The last cycle of " + (block == 0 ? std::string("the header") : "block " + std::to_string(block)) +
        " counts " + std::to_string(count) + " samples, a one, but its first half run of " +
        std::to_string(end.FirstRun) + " samples is a zero's (those before it: zeros' up to " +
        std::to_string(end.Before.ZerosLongest) + ", ones' from " + std::to_string(end.Before.OnesShortest) +
        "): where the signal falls after it, a muffled head drew a zero out, or ran it into the next cycle, "
        "and the bit is probably a zero read as a one.");
    PlaceAt(a, f, end.Bit);
    f.Block = block;
    f.Blocks = {block};
    f.Figures = {{"cycles", 1},
                 {"first_run", end.FirstRun},
                 {"zeros_first_run_longest", end.Before.ZerosLongest},
                 {"ones_first_run_shortest", end.Before.OnesShortest}};
    return;
  }
}

}  // namespace

void MergedRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  // Comes before the early return because it doesn't depend on merged cycles: the rule may give
  // this finding alone, the one below alone, or both.
  DrawnOutAtSectionEnd(facts, out);
  const CyclesInData merged = MergedInData(facts);
  if (merged.Cycles == 0) return;
  // The limit quoted lies halfway between the long spread's end and the peaks' sum. With peaks of
  // 20 and 40 and a LongTop of 44, the sum is 60 and 53 is the first count nearer to it than to
  // 44.
  Finding& f =
      out.Add(Cycles(merged.Cycles) + " inside the data (in " + BlockList(a, merged.Blocks) + ") " +
              (merged.Cycles == 1 ? "counts " : "count ") + std::to_string(facts.DataPeaks.MergedFrom()) +
              " samples or more, too long for either bit: a muffled or weak signal ran two "
              "cycles into one there, and a bit was lost. See where with --svg or --list=cycles.");
  PlaceAt(a, f, merged.First);
  f.Block = merged.Blocks.front();
  f.Blocks = merged.Blocks;
  f.Figures = {
      {"cycles", merged.Cycles}, {"from", facts.DataPeaks.MergedFrom()}, {"blocks", merged.Blocks.size()}};
}

void DropoutRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const DeadStretches dead = DeadStretchesInData(facts);
  const CyclesInData& stretches = dead.Cycles;
  if (stretches.Cycles == 0) return;
  // Worked out in floating point to keep the tenths: at a rate of 44100, 441 samples read as 10.0
  // ms.
  const std::string length = std::to_string(dead.Longest) + " samples (" +
                             Fixed(1000.0 * static_cast<double>(dead.Longest) / RecordingRate, 1) + " ms)";
  // A single stretch is also the longest, so its length opens the sentence; with several, the
  // count opens it and the length moves to the end.
  std::string message = stretches.Cycles == 1
                            ? "A stretch of " + length +
                                  " of dead zone lies between two cycles inside the data (in " +
                                  BlockList(a, stretches.Blocks) + ")"
                            : std::to_string(stretches.Cycles) +
                                  " stretches of dead zone lie between cycles inside the data (in " +
                                  BlockList(a, stretches.Blocks) + "), the longest " + length;
  message +=
      ", longer than a whole cycle of the recording's own and more than its crossings need: the "
      "signal dropped out there, where a tape's never rests, and bits were probably lost. See where "
      "with --svg or --list=cycles.";
  Finding& f = out.Add(message);
  PlaceAt(a, f, stretches.First);
  f.Block = stretches.Blocks.front();
  f.Blocks = stretches.Blocks;
  f.Figures = {{"stretches", stretches.Cycles},
               {"longest", dead.Longest},
               {"from", dead.From},
               {"blocks", stretches.Blocks.size()}};
}

// One finding covers both kinds of doubtful cycle, near the threshold and flipped.
void AmbiguousRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const Peaks& peaks = facts.DataPeaks;
  const AmbiguousCycles ambiguous = AmbiguousInData(facts);
  const CyclesInData& cycles = ambiguous.Cycles;
  if (cycles.Cycles == 0) return;
  std::string message = Cycles(cycles.Cycles) + " inside the data (in " + BlockList(a, cycles.Blocks) + ") " +
                        (cycles.Cycles == 1 ? "counts " : "count ") + NearThresholdText() +
                        " samples, within two of the threshold, or lie nearer the other bit's peak: a "
                        "small speed error flips their bits.";
  if (ambiguous.Flipped > 0) {
    message += ' ';
    message += std::to_string(ambiguous.Flipped) + " of them lie nearer the peak of the other bit (" +
               std::to_string(peaks.Short) + " and " + std::to_string(peaks.Long) +
               " samples): their bits are probably wrong.";
  }
  // One flipped cycle is enough to make the whole finding damage; cycles that are merely near the
  // threshold leave it advice, as their bits still agree with the nearer peak.
  Finding& f = out.Add(message, ambiguous.Flipped > 0);
  // First is the first flipped cycle where there is one, so the place given is that of a probably
  // wrong bit even if a merely near one comes earlier.
  PlaceAt(a, f, cycles.First);
  f.Block = cycles.Blocks.front();
  f.Blocks = cycles.Blocks;
  f.Figures = {{"cycles", cycles.Cycles},
               {"flipped", ambiguous.Flipped},
               {"blocks", cycles.Blocks.size()},
               {"short_peak", peaks.Short},
               {"long_peak", peaks.Long}};
}

void LeadingRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  // HeaderStart is read only after this check, as there is no start byte to measure from without a
  // header.
  if (!a.HeaderRead()) return;
  const std::int32_t start = a.Trace.HeaderStart;
  const std::int64_t noise = NoiseCyclesBefore(a, start);
  if (noise == 0) return;
  Finding& f = out.Add(Cycles(noise) + " before the start byte at " + TimeOf(SampleOfBit(a, start)) +
                       (noise == 1 ? " is" : " are") +
                       " too short for either bit: the search for "
                       "it read through noise before the tape.");
  PlaceAt(a, f, start);
  // Bits are numbered from 0, so the start byte's first bit is also the number of bits before it:
  // a start at bit 120 has 120 before it, and noise_cycles says how many of those are noise.
  f.Figures = {{"noise_cycles", static_cast<double>(noise)}, {"bits_before", start}};
}

}  // namespace cassdec::info
