/*
 * Judges a finished analysis by a fixed set of rules and words the outcome as findings, then sums
 * them up in a verdict. FindingsFor runs the rules in order, and those that see a fault append a
 * Finding with its message, figures and often its place on the tape. The rules share the analysis
 * and the output vector; the ones that ask where a bit lies also use the regions built from the
 * header and body sections. VerdictOf reads the findings stored in the analysis, so they must be
 * there before it or VerdictLine is called.
 */
#include "info/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "host/output_path.h"
#include "info/analysis.h"
#include "info/shell_quote.h"
#include "info/text_report.h"
#include "signal/demodulate.h"
#include "signal/recording_format.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"
#include "tape/report.h"

namespace cassdec::info {
namespace {

// The share is a fraction, not a percentage: 0.125 gives "12.5%".
std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// "127 to 129".
std::string DeadZoneText() {
  return std::to_string(DeadZoneLowest) + " to " + std::to_string(DeadZoneHighest);
}

// "1 cycle", "2 cycles".
std::string Cycles(std::int64_t n) { return std::to_string(n) + (n == 1 ? " cycle" : " cycles"); }

// "block 3", or "the header" for block 0.
std::string BlockName(std::int32_t block) {
  return block == 0 ? "the header" : "block " + std::to_string(block);
}

// "1, 3 and 4".
std::string ListOf(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The stretches of bits that became image bytes: the header block (block 0)
// and each body section after it (blocks 1 on).
struct Region {
  // First and End form a half-open range, so a region's length is End - First, and a bit equal to
  // End already lies outside it.
  std::int32_t First = 0;
  std::int32_t End = 0;  // one past its last bit
  std::int32_t Block = 0;
};

// A signal with this many ones before the first start byte found is a
// tape's data, not a leader or noise.
constexpr std::int32_t PassedOnes = 16;

// The regions come out in tape order, header first, which Locator relies on. Without a header the
// list is empty, and Locator then places any bit before the data.
std::vector<Region> DataRegions(const Analysis& a) {
  std::vector<Region> regions;
  if (!a.HeaderRead()) return regions;
  regions.push_back({HeaderFirstBit(a.Trace.HeaderStart), HeaderEndBit(a.Trace.HeaderStart), 0});
  std::int32_t block = 0;
  for (const BodySection& section : a.Trace.Sections) {
    // The counter is raised before it is stored, so the first section becomes block 1 and 0 stays
    // the header's.
    regions.push_back({section.Bit, SectionEndBit(section), ++block});
  }
  return regions;
}

// Where a cycle lies relative to the data: before it, inside a region,
// between regions (a leader), or after the last one.
enum class Place { Before, Inside, Between, After };

// Finds the region of a bit by moving At forward and never back, so a whole pass over the tape
// costs one walk through the regions. Each pass needs a Locator of its own, and the region list
// must outlive it.
struct Locator {
  const std::vector<Region>& Regions;
  std::size_t At = 0;
  // For increasing bits only.
  Place Of(std::int32_t bit, std::int32_t& block) {
    // This return leaves block as the caller set it, which is why callers start it at 0.
    if (Regions.empty() || bit < Regions.front().First) return Place::Before;
    while (At + 1 < Regions.size() && bit >= Regions[At + 1].First) ++At;
    // In a gap between regions this is the block before the gap, as At moves on only when the next
    // region's first bit is reached.
    block = Regions[At].Block;
    if (bit < Regions[At].End) return Place::Inside;
    return At + 1 == Regions.size() ? Place::After : Place::Between;
  }
};

// The first bit after the bytes the header's length asks for, or -1 when
// the length is not met or the tape has no length to meet.
std::int32_t ExpectedEnd(const Analysis& a) {
  // The result depends on the sections read so far as well as on the header. Trailing and Capacity
  // take a negative value to mean that the tape's wanted end was not reached.
  return a.HeaderRead() ? BodyEndBit(*a.Image, a.Trace.Sections) : -1;
}

// Each rule is a method that reads A and adds to Out through Add. Both are references, so the
// analysis and the vector must outlive this object.
struct Rules {
  const Analysis& A;
  std::vector<Finding>& Out;

  // The reference returned points into the vector and holds only until the next Add, which may
  // move the elements. A rule therefore fills in bit, block and figures before it adds another
  // finding.
  Finding& Add(std::string code, std::string message, bool damage) {
    Finding f;
    f.Code = std::move(code);
    f.Message = std::move(message);
    f.Damage = damage;
    Out.push_back(std::move(f));
    return Out.back();
  }

  // Places a finding at a bit.
  static void At(const Analysis& a, Finding& f, std::int32_t bit) {
    // Bit and Sample are set together so that a finding's two positions name the same spot.
    f.Bit = bit;
    f.Sample = SampleOfBit(a, bit);
  }

  void Format() {
    // The refusal is recognised by the first line of the program's output. The Wav description
    // must be present too, since the message quotes its channels, rate and bits.
    if (A.Accepted || A.Stdout.empty() || A.Stdout.front() != InvalidWavFormat || !A.Wav) return;
    const WavDescription& w = *A.Wav;
    Finding& f = Add("format",
                     "cassdec refuses " + std::to_string(w.Channels) + " channel" +
                         (w.Channels == 1 ? "" : "s") + ", " + std::to_string(w.Rate) + " Hz, " +
                         std::to_string(w.BitsPerSample) + " bits: convert it to " +
                         std::string(RecordingFormatText) + ", then run cassdec on the copy.",
                     true);
    f.Figures = {{"channels", w.Channels}, {"rate", static_cast<double>(w.Rate)}, {"bits", w.BitsPerSample}};
    f.Commands = ConversionCommands(A.Path);
  }

  void Capacity() {
    // Filling the bit stream is harmless once the header's length is met. ExpectedEnd is negative
    // when it is not, and then the finding counts as damage.
    if (A.Trace.End != DemodulationEnd::BitStreamFull) return;
    // The cut matters where the image still needed bits from past it.
    const bool cut = !A.HeaderRead() || NoHeader(*A.Image) || ExpectedEnd(A) < 0;
    Finding& f = Add("capacity",
                     "The recording holds more cycles than the " + std::to_string(BitCapacity) +
                         " bits cassdec decodes; it stopped at " + TimeOf(SampleOfBit(A, A.Bits->N - 1)) +
                         (cut ? ", before the tape's end: the image is incomplete. Split the recording."
                              : ", after everything the header asks for."),
                     cut);
    // N is a count, so the last decoded bit is N - 1.
    At(A, f, A.Bits->N - 1);
    f.Figures = {{"bits", A.Bits->N}};
  }

  void Level() {
    const SignalSummary& s = A.Signal;
    // The dead zone's share where the signal is: stretches of silence
    // before or after the tape hold no cycle and are no fault.
    std::int64_t samples = 0, mid = 0;
    // Slices without a single short or long cycle are left out of both sums, or a long silent
    // lead-in would make a good recording look too quiet.
    for (const Slice& slice : A.Slices) {
      if (slice.Short + slice.Long == 0) continue;
      samples += slice.Samples;
      mid += slice.Mid;
    }
    // No slice held a cycle here, so the whole recording's figures decide: it is called silent
    // only if each of its samples is in the dead zone.
    if (samples == 0 && s.Samples > 0 && s.Mid == s.Samples) {
      Add("level", "Every sample lies in the dead zone (" + DeadZoneText() + "): the recording is silent.",
          false)
          .Figures = {{"dead_zone_share", 1.0}};
    } else if (samples > 0 && mid * 4 >= samples) {
      // The test is a share of one quarter or more, made in integers: 250 of 1000 samples give
      // 1000 >= 1000 and report 25.0%.
      const double share = static_cast<double>(mid) / static_cast<double>(samples);
      Add("level",
          Percent(share) + " of the samples where the signal is lie in the dead zone (" + DeadZoneText() +
              "): the recording is too quiet. Raise its level, for example with sox's gain -n.",
          false)
          .Figures = {{"dead_zone_share", share}};
    }
    // Clipping is tested apart from the dead zone, so one recording can get both findings. The
    // limit is one sample in 50: 20 of 1000 are reported, 19 are not.
    if (s.Samples > 0 && s.Clipped * 50 >= s.Samples) {
      const double share = static_cast<double>(s.Clipped) / static_cast<double>(s.Samples);
      Add("level", Percent(share) + " of the samples are clipped at 0 or 255: record again at a lower level.",
          false)
          .Figures = {{"clipped_share", share}};
    }
  }

  void Offset() {
    const SignalSummary& s = A.Signal;
    const std::int64_t sides = s.High + s.Low;
    // Fewer than 1000 samples outside the dead zone are too few to judge. Otherwise the high side
    // may hold more than a quarter and less than three quarters: of 1000, 750 is reported and 749
    // is not.
    if (sides < 1000 || (s.High * 4 < sides * 3 && s.High * 4 > sides)) return;
    const double high = static_cast<double>(s.High) / static_cast<double>(sides);
    // The message names the heavier side with its own share, so a high share of 0.2 reads as 80.0%
    // below the centre. The figure keeps the high share itself.
    Add("offset",
        Percent(high > 0.5 ? high : 1 - high) + " of the samples outside the dead zone lie " +
            (high > 0.5 ? "above" : "below") +
            " the centre: the signal is off-centre. Remove the offset, for example with sox's highpass 10.",
        false)
        .Figures = {{"high_share", high}};
  }

  void Speed() {
    const CycleSummary& c = A.Cycles;
    // A peak is negative when there is none. Without both peaks, or with fewer than 100 cycles, a
    // ratio would say nothing about speed.
    if (c.Cycles < 100 || c.ShortPeak < 0 || c.LongPeak < 0) return;
    // Each ratio compares a measured peak with its nominal count. Above 1 the cycles are too long,
    // so the tape ran slow.
    const double shortRatio = static_cast<double>(c.ShortPeak) / ShortCycleCount;
    const double longRatio = static_cast<double>(c.LongPeak) / LongCycleCount;
    // Both peaks must move the same way: a lone peak off its place is no speed.
    const double factor = (shortRatio + longRatio) / 2;
    // Each ratio must be off by a tenth or more on the same side. Ratios of 1.2 and 1.0 average
    // 1.1 but give no finding.
    const bool slow = shortRatio >= 1.1 && longRatio >= 1.1;
    const bool fast = shortRatio <= 0.9 && longRatio <= 0.9;
    if (!slow && !fast) return;
    // The rounded factor goes into both the message and the command, so they agree. Ratios of 1.2
    // and 1.2 give "20% long" and speed 1.20; ratios of 0.8 give "20% short" and speed 0.80, which
    // slows the copy down.
    const std::string by = Fixed(factor, 2);
    Finding& f = Add("speed",
                     "Cycles " + Fixed(100 * std::abs(factor - 1), 0) + "% " + (slow ? "long" : "short") +
                         " (short peak " + std::to_string(c.ShortPeak) + ", long peak " +
                         std::to_string(c.LongPeak) + " samples, against " + std::to_string(ShortCycleCount) +
                         " and " + std::to_string(LongCycleCount) +
                         "): " + (slow ? "speed up" : "slow down") + " by " + by + ".",
                     false);
    f.Figures = {{"factor", factor}, {"short_peak", c.ShortPeak}, {"long_peak", c.LongPeak}};
    f.Commands = SoxCommand(A.Path, "-speed.wav", "", "speed " + by);
  }

  // The most frequent short and long counts of the cycles inside the data,
  // noise left out: the peaks each bit's count is judged against.
  struct Peaks {
    // A peak stays -1 when no cycle inside the data fell on its side of the threshold. The tests
    // that need both peaks are then switched off.
    std::int32_t Short = -1;
    std::int32_t Long = -1;
    // Whether a count lies on the threshold's other side from the peak it
    // is nearer to: a one read as a zero, or a zero as a one.
    bool NearerTheOther(std::int32_t count) const {
      if (Short < 0 || Long < 0) return false;
      // Both sides are doubled so that the midpoint between the peaks needs no fraction. With
      // peaks 10 and 21 and a threshold of 17, a count of 16 reads as short, but 32 >= 31 puts it
      // nearer the long peak. A count exactly midway is also taken as nearer the other.
      const std::int32_t twice = 2 * count, sum = Short + Long;
      return count > CycleThreshold ? twice <= sum : twice >= sum;
    }
    // Whether a count inside the data is too short for either bit: noise,
    // or shorter than half a zero, the piece of a cycle split in two.
    bool TooShort(std::int32_t count) const { return count <= NoiseCount || 2 * count < Short; }
    // The least count that lies nearer a one and a zero run together than
    // a one alone: two cycles read as one, and a bit lost.
    std::int32_t MergedFrom() const { return Short < 0 || Long < 0 ? -1 : (2 * Long + Short) / 2 + 1; }
  };

  // This is a full pass of its own, made before CycleRules judges a cycle, because the peaks must
  // be known first. Leader cycles are kept out, since their many zeros are not data.
  Peaks DataPeaks(const std::vector<Region>& regions) const {
    const CycleTrace& trace = A.Trace.Cycles;
    CountTally tally;
    Locator where{regions};
    // A cycle's index serves as its bit's number, so the counts can be looked up among the
    // regions.
    for (std::size_t i = 0; i < trace.Count.size(); ++i) {
      std::int32_t block = 0;
      if (trace.Count[i] > NoiseCount && where.Of(static_cast<std::int32_t>(i), block) == Place::Inside)
        tally.Add(trace.Count[i]);
    }
    Peaks peaks;
    std::int64_t shortBest = 0, longBest = 0;
    for (const auto& [count, cycles] : tally.Histogram()) {
      // The histogram is split at the threshold and each side keeps its own best. On a tie the
      // count met first stays, as a later one must be strictly more frequent.
      std::int64_t& best = count > CycleThreshold ? longBest : shortBest;
      if (cycles > best) {
        best = cycles;
        (count > CycleThreshold ? peaks.Long : peaks.Short) = count;
      }
    }
    return peaks;
  }

  // Noise and ambiguous cycles, by where they lie.
  void CycleRules(const std::vector<Region>& regions) {
    const CycleTrace& trace = A.Trace.Cycles;
    // The Locator used for the peaks has already run to the end of the data, so this pass starts
    // with a new one.
    Locator where{regions};
    // Indexed by Place in its declared order: 0 before, 1 inside, 2 between, 3 after.
    std::int64_t noise[4] = {0, 0, 0, 0};
    std::int32_t firstNoise = -1, firstAmbiguous = -1;
    std::int32_t firstMerged = -1;
    std::int64_t ambiguous = 0, flipped = 0, inside = 0, merged = 0;
    std::vector<std::int32_t> noiseBlocks, ambiguousBlocks, mergedBlocks;
    const Peaks peaks = DataPeaks(regions);
    // The limit is the first count past the long peak plus half the short one. Peaks of 10 and 21
    // give (42 + 10) / 2 + 1 = 27. It is -1 when a peak is missing, and no cycle is then called
    // merged.
    const std::int32_t mergedFrom = peaks.MergedFrom();
    for (std::size_t i = 0; i < trace.Count.size(); ++i) {
      const std::int32_t count = trace.Count[i];
      const bool isNoise = count <= NoiseCount;
      // A split piece is longer than noise yet under half the short peak: with a peak of 11, a
      // count of 5 qualifies if it is above NoiseCount, and 6 does not.
      const bool isSplit = !isNoise && peaks.TooShort(count);
      const bool isNear = count >= NearThresholdLow && count <= NearThresholdHigh;
      const bool isFlipped = !isNoise && !isSplit && peaks.NearerTheOther(count);
      const bool isMerged = mergedFrom > 0 && count >= mergedFrom;
      // Ordinary cycles leave before the Locator is asked. It may skip bits as long as those it
      // gets keep increasing.
      if (!isNoise && !isSplit && !isNear && !isFlipped && !isMerged) continue;
      std::int32_t block = 0;
      const auto bit = static_cast<std::int32_t>(i);
      const Place place = where.Of(bit, block);
      // The groups are tried in turn, so a cycle is counted in one of them at most. A merged count
      // that is also near the threshold is not ambiguous as well.
      if (isMerged) {
        if (place == Place::Inside) {
          ++merged;
          if (firstMerged < 0) firstMerged = bit;
          // Blocks are met in tape order, so comparing with the last entry is enough to list each
          // one once.
          if (mergedBlocks.empty() || mergedBlocks.back() != block) mergedBlocks.push_back(block);
        }
      } else if (isNoise || isSplit) {
        // Split pieces are left out of the noise tallies and count only inside the data, so inside
        // can be larger than noise[1].
        if (isNoise) ++noise[static_cast<int>(place)];
        if (place == Place::Inside) {
          ++inside;
          if (firstNoise < 0) firstNoise = bit;
          if (noiseBlocks.empty() || noiseBlocks.back() != block) noiseBlocks.push_back(block);
        }
      } else if (place == Place::Inside) {
        ++ambiguous;
        // Raised before the test below, which recognises the first flipped cycle by flipped being
        // exactly 1. With a near cycle at bit 900 and the first flipped one at 1200, the finding
        // is placed at 1200.
        flipped += isFlipped;
        // The first flipped one is where the image goes wrong; else the first near one.
        if (firstAmbiguous < 0 || (isFlipped && flipped == 1)) firstAmbiguous = bit;
        if (ambiguousBlocks.empty() || ambiguousBlocks.back() != block) ambiguousBlocks.push_back(block);
      }
    }
    // This total covers all four places, but it matters only when nothing inside the data was too
    // short. Noise outside must then reach a tenth of at least 100 cycles.
    const std::int64_t all = noise[0] + noise[1] + noise[2] + noise[3];
    if (inside > 0) {
      // The limit quoted is the larger of NoiseCount and the greatest count under half the short
      // peak: a peak of 11 gives 5. It thus covers both noise and split pieces.
      Finding& f =
          Add("noise",
              Cycles(inside) + " inside the data (in " + Blocks(noiseBlocks) + ") " +
                  (inside == 1 ? "counts " : "count ") +
                  std::to_string(std::max(NoiseCount, (peaks.Short - 1) / 2)) +
                  " samples or fewer, too short for either bit: noise or a dropout added bits there, or "
                  "split a cycle in two. See where with --svg or --list=cycles.",
              true);
      At(A, f, firstNoise);
      // The list cannot be empty here, because a block was entered with the first cycle counted
      // inside.
      f.Block = noiseBlocks.front();
      f.Figures = {{"inside", inside}, {"before", noise[0]}, {"after", noise[3]}, {"between", noise[2]}};
    } else if (A.Cycles.Cycles >= 100 && all * 10 >= A.Cycles.Cycles) {
      // The side with more noise is named, and a tie goes to the part before the data. Noise
      // between blocks adds to the share but is given only in the figures.
      const char* place = !A.HeaderRead()        ? ", none of them read as a tape"
                          : noise[0] >= noise[3] ? ", before the data"
                                                 : ", after the data";
      // No image bit came from these cycles, so the finding does not count as damage.
      Add("noise",
          Percent(static_cast<double>(all) / static_cast<double>(A.Cycles.Cycles)) + " of the cycles count " +
              std::to_string(NoiseCount) + " samples or fewer, too short for either bit" + place +
              ": noise, or a dropout where the tape lost its signal.",
          false)
          .Figures = {{"before", noise[0]}, {"after", noise[3]}, {"between", noise[2]}};
    }
    if (merged > 0) {
      Finding& f =
          Add("merged",
              Cycles(merged) + " inside the data (in " + Blocks(mergedBlocks) + ") " +
                  (merged == 1 ? "counts " : "count ") + std::to_string(mergedFrom) +
                  " samples or more, too long for either bit: a muffled or weak signal ran two "
                  "cycles into one there, and a bit was lost. See where with --svg or --list=cycles.",
              true);
      At(A, f, firstMerged);
      f.Block = mergedBlocks.front();
      f.Figures = {{"cycles", merged}, {"from", mergedFrom}, {"blocks", mergedBlocks.size()}};
    }
    if (ambiguous > 0) {
      std::string message = Cycles(ambiguous) + " inside the data (in " + Blocks(ambiguousBlocks) + ") " +
                            (ambiguous == 1 ? "counts " : "count ") + NearThresholdText() +
                            " samples, within two of the threshold, or lie nearer the other bit's peak: a "
                            "small speed error flips their bits.";
      // Cycles merely near the threshold may still have been read correctly. Flipped ones add this
      // sentence and turn the finding into damage.
      if (flipped > 0) {
        message += " " + std::to_string(flipped) + " of them lie nearer the peak of the other bit (" +
                   std::to_string(peaks.Short) + " and " + std::to_string(peaks.Long) +
                   " samples): their bits are probably wrong.";
      }
      Finding& f = Add("ambiguous", message, flipped > 0);
      At(A, f, firstAmbiguous);
      f.Block = ambiguousBlocks.front();
      f.Figures = {{"cycles", ambiguous},
                   {"flipped", flipped},
                   {"blocks", ambiguousBlocks.size()},
                   {"short_peak", peaks.Short},
                   {"long_peak", peaks.Long}};
    }
  }

  std::string Blocks(const std::vector<std::int32_t>& blocks) const {
    // Only a tape of blocks has its sections numbered. One without a signature or of another type
    // has its body named as a whole.
    const bool stream = A.HeaderRead() && (NoHeader(*A.Image) || ProgramType(*A.Image) != TypeBlocks);
    std::vector<std::string> names;
    for (const std::int32_t block : blocks) {
      // Past eight names the rest become a number: 11 blocks end in "and 3 more".
      if (names.size() == 8) {
        names.push_back(std::to_string(blocks.size() - 8) + " more");
        break;
      }
      names.push_back(block == 0 ? "the header" : stream ? "the body" : BlockName(block));
    }
    return ListOf(names);
  }

  void Length() {
    // Length and type are header fields, so they mean nothing when the signature is absent.
    if (!A.HeaderRead() || NoHeader(*A.Image)) return;
    const TapeImage& image = *A.Image;
    const std::int32_t length = ProgramLength(image);
    const std::vector<BodySection>& sections = A.Trace.Sections;
    const std::uint8_t type = ProgramType(image);
    if (type == TypeBlocks) {
      const std::int32_t wanted = BlocksFor(length);
      const auto read = static_cast<std::int32_t>(sections.size());
      // With 5 blocks wanted and 3 read, the message says that blocks 4 to 5 are missing and the
      // finding names block 4.
      if (read < wanted) {
        Finding& f = Add("length",
                         "The header announces " + Hex4(length) + " bytes (" + std::to_string(wanted) +
                             " blocks), the body holds " + Hex4(read * DataBlockSize) + " (" +
                             (wanted - read == 1
                                  ? "block " + std::to_string(wanted)
                                  : "blocks " + std::to_string(read + 1) + " to " + std::to_string(wanted)) +
                             " missing).",
                         true);
        // A missing block has no bit of its own, so the finding is placed at the trace's cursor.
        At(A, f, A.Trace.Cursor);
        f.Block = read + 1;
        f.Figures = {{"announced", length}, {"blocks_wanted", wanted}, {"blocks_read", read}};
      } else if (read > wanted) {
        Finding& f = Add("length",
                         "The header announces " + Hex4(length) + " bytes (" + std::to_string(wanted) +
                             " blocks), the body holds " + std::to_string(read) + " blocks (" +
                             (read - wanted == 1 ? "block " + std::to_string(read) + " is"
                                                 : "the last " + std::to_string(read - wanted) + " are") +
                             " extra).",
                         true);
        // Sections count from 0 and blocks from 1, so sections[wanted] is the first extra block:
        // with 3 wanted it is sections[3], block 4.
        At(A, f, sections[static_cast<std::size_t>(wanted)].Bit);
        f.Block = wanted + 1;
        f.Figures = {{"announced", length}, {"blocks_wanted", wanted}, {"blocks_read", read}};
      }
      // The last block read whole past the decoded bits holds zeros there.
      if (!sections.empty() && A.Trace.Cursor > A.Bits->N) {
        // Only whole bytes are counted: a cursor 20 bits past the end gives 2. This check stands
        // apart from the block count, so a tape can get two length findings.
        const std::int32_t missing = (A.Trace.Cursor - A.Bits->N) / 8;
        Finding& f = Add("length",
                         "Block " + std::to_string(read) + " runs " + std::to_string(missing) +
                             " bytes past the end of the recording: the image holds zeros there.",
                         true);
        At(A, f, A.Bits->N - 1);
        f.Block = read;
        f.Figures = {{"bytes_past_end", missing}};
      }
    } else if (type == TypeStream && !sections.empty()) {
      const std::int32_t bytes = sections.front().Bytes;
      if (!StreamMeetsLength(bytes, length)) {
        Finding& f = Add("length",
                         "The header announces " + Hex4(length) + " bytes, the stream holds " + Hex4(bytes) +
                             (bytes < length ? ": it ends early." : ": far more than the program."),
                         true);
        // A short stream is marked where it ends and a long one where the program should have
        // ended. With 300 bytes read for a length of 256, the place is 256 * 8 = 2048 bits after
        // the stream's start.
        At(A, f, sections.front().Bit + 8 * std::min(bytes, length));
        f.Block = 1;
        f.Figures = {{"announced", length}, {"read", bytes}};
      }
    } else if (type != TypeBlocks && type != TypeStream) {
      // A type with no body, and yet the tape goes on for a block's worth
      // of bits or more: the type byte was most likely misread, as when a
      // bit slips early in the header.
      const std::int32_t end = HeaderEndBit(A.Trace.HeaderStart);
      std::int32_t after = 0;
      // Noise cycles are not counted as tape, so hiss after a real header does not by itself make
      // the type look misread.
      for (std::int32_t bit = end; bit < A.Bits->N; ++bit) {
        after += A.Trace.Cycles.Count[static_cast<std::size_t>(bit)] > NoiseCount ? 1 : 0;
      }
      if (after >= 8 + 8 * DataBlockSize) {
        Finding& f =
            Add("length",
                "The header's type (byte " + Hex4(type).substr(2) +
                    ") has no body, so the image holds the header alone, yet " + std::to_string(after) +
                    " more bits of tape follow it: the type byte is probably misread (bits slipped "
                    "in the header).",
                true);
        At(A, f, end);
        f.Figures = {{"type", type}, {"bits_after", after}};
      }
    }
  }

  void Spacing() {
    if (!A.HeaderRead() || NoHeader(*A.Image) || ProgramType(*A.Image) != TypeBlocks) return;
    const std::vector<BodySection>& sections = A.Trace.Sections;
    // With a single block there is no usual distance between blocks to hold it against.
    if (sections.size() < 2) return;
    // The first block off the usual distance; what follows it is spaced from it.
    const BlockSpacing spacing = SpacingOf(A.Trace.HeaderStart, sections);
    if (spacing.Uneven < 0) return;
    const auto i = static_cast<std::size_t>(spacing.Uneven);
    // Gaps and sections run in parallel, and the first gap is measured from the header. An uneven
    // index of 2 thus means the distance to sections[2], which is block 3.
    const std::int32_t gap = spacing.Gaps[i], usual = spacing.Usual;
    const auto block = static_cast<std::int32_t>(i + 1);
    // Which side of the leader a cut fell on cannot be told from the
    // bits: a leader cut short is judged like a block cut short.
    Finding& f = Add("spacing",
                     "Block " + std::to_string(block) + " begins " + std::to_string(gap) +
                         " bits after the one before it, where the others are " + std::to_string(usual) +
                         " apart: a block was lost or found where there is none, or the recording was cut.",
                     true);
    At(A, f, sections[i].Bit);
    f.Block = block;
    f.Figures = {{"gap", gap}, {"usual_gap", usual}};
  }

  // A header start byte followed by the signature, from bit `from` on.
  std::int32_t SignatureFrom(std::int32_t from) const {
    // The bytes need not be aligned, so each bit is tried as a start. The bound leaves room for
    // the start byte and the signature: with 4 signature bytes that is 40 bits. In a shorter
    // recording the loop does not run.
    for (std::int32_t p = from; p <= A.Bits->N - 8 * (1 + HeaderSignatureSize); ++p) {
      if (ReadByteAt(*A.Bits, p) != StartByte) continue;
      bool signed_ = true;
      for (int k = 1; k <= HeaderSignatureSize && signed_; ++k)
        signed_ = ReadByteAt(*A.Bits, p + 8 * k) == HeaderSignature;
      if (signed_) return p;
    }
    return -1;
  }

  void Signature() {
    if (!A.HeaderRead() || !NoHeader(*A.Image)) return;
    int signatureBytes = 0;
    // Counting the matches, rather than stopping at the first mismatch, tells a damaged signature
    // from one that was never there.
    for (int k = 0; k < HeaderSignatureSize; ++k)
      signatureBytes += A.Image->Bytes[static_cast<std::size_t>(k)] == HeaderSignature;
    // The search begins one bit later, so the start byte already found is not considered again.
    const std::int32_t later = SignatureFrom(A.Trace.HeaderStart + 1);
    std::string message = "A start byte and 256 bytes were found at " +
                          TimeOf(SampleOfBit(A, A.Trace.HeaderStart)) + " but no signature (" +
                          std::to_string(signatureBytes) +
                          " of its 4 bytes): the body was read as plain data.";
    // A tape's start byte follows a leader of zeros; one found without it
    // was found in noise.
    bool leader = A.Trace.HeaderStart >= LeaderBits;
    // The leader flag is already false when fewer than LeaderBits bits come before the start byte,
    // which keeps this index from going negative. The first one found ends the loop.
    for (std::int32_t i = A.Trace.HeaderStart - LeaderBits; leader && i < A.Trace.HeaderStart; ++i)
      leader = A.Bits->Bits[static_cast<std::size_t>(i)] == 0;
    // Ones before it are a tape's data that the search passed over: the
    // header's own start byte was lost.
    std::int32_t ones = 0;
    // The bits are added up as numbers, so the sum is the number of ones as long as each is stored
    // as 0 or 1.
    for (std::int32_t i = 0; i < A.Trace.HeaderStart; ++i) ones += A.Bits->Bits[static_cast<std::size_t>(i)];
    const bool passed = ones >= PassedOnes;
    // If none of these signs is present, the tape may simply hold plain data with no header, and
    // the finding is no damage.
    const bool damage = signatureBytes > 0 || later >= 0 || !leader || passed;
    // One explanation at most is added, and the order decides which: a signed header further on
    // comes before a partial signature, a missing leader and ones passed over.
    if (later >= 0) {
      message += " A header with its signature follows at " + TimeOf(SampleOfBit(A, later)) +
                 ": the start byte was found in what comes before the tape.";
    } else if (signatureBytes > 0) {
      message += " The header is damaged or bits slipped.";
    } else if (!leader) {
      message += " No leader of zeros comes before it: it was probably read from noise.";
    } else if (passed) {
      message += " The " + std::to_string(A.Trace.HeaderStart) + " bits before it hold " +
                 std::to_string(ones) +
                 " ones: the header's own start byte was probably lost, and this is a block's.";
    }
    Finding& f = Add("signature", message, damage);
    At(A, f, A.Trace.HeaderStart);
    f.Figures = {{"signature_bytes", signatureBytes}, {"ones_before", ones}};
    // This must follow the assignment above, which would otherwise replace the entry.
    if (later >= 0) f.Figures.push_back({"signed_start_byte", later});
  }

  void Trailing(const std::vector<Region>& regions) {
    const std::int32_t end = ExpectedEnd(A);
    // Past this point a header was read, so the region list has at least the header in it and
    // back() is valid.
    if (end < 0) return;
    // The length was met, yet the decoder went on looking for data and failed. The fault then lies
    // in what follows the program, not in the program.
    const bool failed = A.ExitStatus != 0 && A.End == DecodingEnd::NoDataStart;
    const bool stream = ProgramType(*A.Image) == TypeStream;
    // A stream's tail of zeros past its length is what a tape ends with;
    // ones or noise there were added to it.
    bool added = !stream && regions.back().First >= end;
    if (stream) {
      const std::int32_t last = regions.back().End;
      // The loop stops at the first one or noise cycle past the wanted end, as a single such bit
      // shows that the rest is not a plain tail.
      for (std::int32_t bit = end; bit < last && !added; ++bit) {
        added = A.Bits->Bits[static_cast<std::size_t>(bit)] != 0 ||
                A.Trace.Cycles.Count[static_cast<std::size_t>(bit)] <= NoiseCount;
      }
    }
    if (!failed && !added) return;
    // Cut where the tail after the last byte wanted ends, or where the
    // signal after it stops being a tail of zeros.
    std::int32_t cut = end;
    const CycleTrace& trace = A.Trace.Cycles;
    // The cut moves at most 8 bits past the wanted end and stops early at a noise cycle or the end
    // of the trace. From bit 5000 it reaches 5008, or 5003 if that cycle is noise.
    while (cut < end + 8 && static_cast<std::size_t>(cut) < trace.Count.size() &&
           trace.Count[static_cast<std::size_t>(cut)] > NoiseCount)
      ++cut;
    const std::int32_t sample = SampleOfBit(A, cut);
    // Without a sample for the cut there is no position to advise, so nothing is reported.
    if (sample < 0) return;
    // The sample position counts from the start of the file, but sox counts from the first audio
    // sample. With the data at offset 44, position 1044 becomes 1000.
    const std::int64_t keep = sample - (A.Wav && A.Wav->DataOffset >= 0 ? A.Wav->DataOffset : WavHeaderSize);
    // When decoding failed, the exit status already makes the verdict Fails, so the finding is
    // marked as damage only in the other case.
    Finding& f =
        Add("trailing",
            std::string("Everything the header's length asks for was read; what follows ") +
                (failed   ? "made decoding fail"
                 : stream ? "was added to the stream"
                          : "added a block") +
                ". Trim the recording at " + TimeOf(sample) + " (sample " + std::to_string(keep) + ").",
            !failed);
    At(A, f, cut);
    f.Figures = {{"trim_samples", static_cast<double>(keep)}};
    // The "s" makes sox read the number as samples instead of seconds.
    f.Commands = SoxCommand(A.Path, "-trimmed.wav", "", "trim 0 " + std::to_string(keep) + "s");
  }

  void Leading() {
    if (!A.HeaderRead()) return;
    std::int64_t noise = 0;
    const CycleTrace& trace = A.Trace.Cycles;
    // The start byte's own bit is excluded, so this counts what the search passed over before it
    // found the header.
    for (std::int32_t i = 0; i < A.Trace.HeaderStart; ++i)
      noise += trace.Count[static_cast<std::size_t>(i)] <= NoiseCount;
    if (noise == 0) return;
    // These bits never reach the image, so even much noise here is no damage.
    Finding& f = Add("leading",
                     Cycles(noise) + " before the start byte at " +
                         TimeOf(SampleOfBit(A, A.Trace.HeaderStart)) + (noise == 1 ? " is" : " are") +
                         " too short for either bit: the search for "
                         "it read through noise before the tape.",
                     false);
    At(A, f, A.Trace.HeaderStart);
    f.Figures = {{"noise_cycles", static_cast<double>(noise)}, {"bits_before", A.Trace.HeaderStart}};
  }

  void NoStartByte() {
    // A recording whose search bound is negative gets no finding here, even though it has no start
    // byte either.
    if (A.End != DecodingEnd::NoHeaderStart || SearchBound(*A.Bits) < 0) return;
    Add("start",
        "The recording holds " + std::to_string(A.Bits->N) +
            " bits but no start byte: it may not be a tape of this kind, or its speed or level is off.",
        true)
        .Figures = {{"bits", A.Bits->N}};
  }
};

}  // namespace

// The order of the calls is the order of the findings, and VerdictLine quotes the first one marked
// as damage. Moving a rule can therefore change the line shown for a tape.
std::vector<Finding> FindingsFor(const Analysis& a) {
  std::vector<Finding> findings;
  Rules rules{a, findings};
  rules.Format();
  // Format has to run before this return, as it explains a refused recording. The rules after it
  // read decoded bits and cycles.
  if (!a.Decoded()) return findings;
  // Built once and shared by the rules that need it. It stays in place until they are done, since
  // Locator keeps a reference to it.
  const std::vector<Region> regions = DataRegions(a);
  rules.Length();
  rules.Spacing();
  rules.Signature();
  rules.NoStartByte();
  rules.Trailing(regions);
  rules.Capacity();
  rules.CycleRules(regions);
  rules.Leading();
  rules.Level();
  rules.Offset();
  rules.Speed();
  return findings;
}

Verdict VerdictOf(const Analysis& a) {
  // A failed run or an error outranks the findings, so damage is looked at only when the decoder
  // succeeded.
  if (a.ExitStatus != 0 || !a.Error.empty()) return Verdict::Fails;
  const bool damage =
      std::any_of(a.Findings.begin(), a.Findings.end(), [](const Finding& f) { return f.Damage; });
  return damage ? Verdict::Suspect : Verdict::Converts;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Converts:
      return "converts";
    case Verdict::Suspect:
      return "suspect";
    case Verdict::Fails:
      return "fails";
  }
  // Reached only by a value outside the enum, as each named verdict returns above.
  return "";
}

std::string VerdictLine(const Analysis& a) {
  const Verdict verdict = VerdictOf(a);
  std::string line(VerdictName(verdict));
  switch (verdict) {
    case Verdict::Converts:
      // A missing image size is shown as 0 bytes.
      return line + ": an image of " + std::to_string(a.ImageBytes.value_or(0)) + " bytes";
    case Verdict::Suspect:
      // The findings are in rule order, so the first damaging one is quoted, which is not
      // necessarily the gravest.
      for (const Finding& f : a.Findings) {
        if (f.Damage) return line + ": " + f.Message;
      }
      break;
    case Verdict::Fails:
      // The last line of output is preferred, then the last error line. The analysis's own error
      // text serves when the run printed nothing.
      if (!a.Stdout.empty()) return line + ": " + a.Stdout.back();
      if (!a.Stderr.empty()) return line + ": " + a.Stderr.back();
      return line + ": " + a.Error;
  }
  return line;
}

}  // namespace cassdec::info
