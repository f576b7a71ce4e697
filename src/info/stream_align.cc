#include "info/stream_align.h"

#include <algorithm>
#include <cmath>

#include "info/finding_queries.h"

namespace cassdec::info {
namespace {

// Slips closer together than this many bits are one: the clean bits
// between them are too few to line up.
constexpr std::int32_t MinRun = 64;
// A shift agrees where at least MinCompared bits that both readings read
// cleanly are compared and at most one in DisagreeShare of them differs;
// MatchBits compared are enough.
constexpr std::int32_t MinCompared = 128;
constexpr std::int32_t MatchBits = 1024;
constexpr std::int32_t DisagreeShare = 64;
// The bits a slip can hide: its samples over the longest cycle of a clean
// bit before it (in the reading's first run, in step by its start byte) a
// tenth longer, to over the shortest a tenth shorter, and two more on
// either side. No more shifts than MaxShifts are tried.
constexpr double LongSlack = 1.1;
constexpr double ShortSlack = 0.9;
constexpr std::int32_t EdgeBits = 2;
constexpr std::int32_t MaxShifts = 2048;

struct Slip {
  std::int32_t From;
  std::int32_t To;
};

// What is known of a reading while the runs are lined up.
struct Work {
  const Analysis* A = nullptr;
  std::int32_t Take = 0;
  StreamReading S;
  std::vector<bool> Settled;  // per run: placed, or found not to line up
  // The shortest and longest cycle of a clean bit in the first run, in
  // samples; 0 where it holds none.
  std::int32_t ShortestCycle = 0;
  std::int32_t LongestCycle = 0;
};

void MeasureCycles(Work& w) {
  if (w.S.Runs.empty() || !w.S.Runs.front().Placed) return;
  const std::vector<std::int32_t>& starts = w.A->Trace.Cycles.Start;
  const StreamRun& run = w.S.Runs.front();
  for (std::int32_t i = run.From; i + 1 < run.To && static_cast<std::size_t>(i) + 1 < starts.size(); ++i) {
    if (w.S.Doubtful[static_cast<std::size_t>(i)]) continue;
    const std::int32_t length = starts[static_cast<std::size_t>(i) + 1] - starts[static_cast<std::size_t>(i)];
    w.ShortestCycle = w.ShortestCycle == 0 ? length : std::min(w.ShortestCycle, length);
    w.LongestCycle = std::max(w.LongestCycle, length);
  }
}

StreamReading RunsOf(const Analysis& a, std::int32_t first) {
  StreamReading s;
  s.First = first;
  if (first < 0 || !a.Bits) return s;
  const Facts facts = FactsOf(a);
  const std::int64_t deadFrom = DeadStretchesInData(facts).From;
  const std::vector<std::int32_t>& counts = a.Trace.Cycles.Count;
  const std::int32_t n = std::min(a.Bits->N, static_cast<std::int32_t>(counts.size()));
  s.Doubtful.assign(static_cast<std::size_t>(std::max(n, 0)), false);
  std::vector<Slip> slips;
  for (std::int32_t i = first; i < std::min(n, facts.EndingFrom); ++i) {
    const Judgement j = facts.JudgementOf(counts[static_cast<std::size_t>(i)]);
    const bool dead = deadFrom > 0 && DeadSamplesOf(a, i) >= deadFrom;
    s.Doubtful[static_cast<std::size_t>(i)] = j != Judgement::Bit || dead;
    if (j != Judgement::TooShort && j != Judgement::Merged && !dead) continue;
    if (!slips.empty() && i - slips.back().To < MinRun) {
      slips.back().To = i + 1;
    } else {
      slips.push_back({i, i + 1});
    }
  }
  std::int32_t from = first;
  for (const Slip& slip : slips) {
    if (slip.From > from) s.Runs.push_back({from, slip.From, false, 0});
    from = slip.To;
  }
  if (from < n) s.Runs.push_back({from, n, false, 0});
  if (!s.Runs.empty() && s.Runs.front().From == first) s.Runs.front().Placed = true;
  return s;
}

// The bits run `run` of reading `w` shares with reading `other`'s placed
// runs at shift `shift`, compared: how many, and how many differ.
struct Comparison {
  std::int32_t Compared = 0;
  std::int32_t Differ = 0;
};

Comparison Compare(const Work& w, const StreamRun& run, std::int32_t shift, const Work& other) {
  Comparison c;
  const BitStream& bits = *w.A->Bits;
  const BitStream& theirs = *other.A->Bits;
  for (const StreamRun& o : other.S.Runs) {
    if (!o.Placed) continue;
    // Our bit i is the stream's bit i - First - shift, their bit i + delta.
    const std::int32_t delta = other.S.First + o.Shift - w.S.First - shift;
    const std::int32_t from = std::max(run.From, o.From - delta);
    const std::int32_t to = std::min(run.To, o.To - delta);
    for (std::int32_t i = from; i < to && c.Compared < MatchBits; ++i) {
      const auto ours = static_cast<std::size_t>(i);
      const std::int32_t at = i + delta;
      const auto their = static_cast<std::size_t>(at);
      if (w.S.Doubtful[ours] || other.S.Doubtful[their]) continue;
      ++c.Compared;
      c.Differ += bits.Bits[ours] != theirs.Bits[their] ? 1 : 0;
    }
  }
  return c;
}

// Tries to line up run `k` of reading `r`: true where it is settled, placed
// or found not to line up; false where too few bits are known yet.
bool LineUp(std::vector<Work>& works, std::size_t r, std::size_t k) {
  Work& w = works[r];
  StreamRun& run = w.S.Runs[k];
  // The shift before the slip: the last placed run's, or none at the
  // stream's start.
  std::int32_t base = 0;
  std::int32_t slipFrom = w.S.First;
  for (std::size_t j = k; j-- > 0;) {
    if (w.S.Runs[j].Placed) {
      base = w.S.Runs[j].Shift;
      slipFrom = w.S.Runs[j].To;
      break;
    }
  }
  if (w.ShortestCycle <= 0) return true;
  const std::vector<std::int32_t>& starts = w.A->Trace.Cycles.Start;
  const double samples =
      starts[static_cast<std::size_t>(run.From)] - starts[static_cast<std::size_t>(slipFrom)];
  const auto fewest =
      std::max(0, static_cast<std::int32_t>(samples / (w.LongestCycle * LongSlack)) - EdgeBits);
  const auto most = static_cast<std::int32_t>(std::ceil(samples / (w.ShortestCycle * ShortSlack))) + EdgeBits;
  const std::int32_t read = run.From - slipFrom;
  if (most - fewest + 1 > MaxShifts) return true;
  std::int32_t fits = 0;
  std::int32_t fit = 0;
  bool unjudged = false;
  for (std::int32_t bits = fewest; bits <= most; ++bits) {
    const std::int32_t shift = base + read - bits;
    Comparison all;
    for (std::size_t o = 0; o < works.size(); ++o) {
      if (works[o].Take == w.Take || works[o].S.First < 0) continue;
      const Comparison c = Compare(w, run, shift, works[o]);
      all.Compared += c.Compared;
      all.Differ += c.Differ;
    }
    if (all.Compared < MinCompared) {
      unjudged = true;
    } else if (all.Differ * DisagreeShare <= all.Compared) {
      ++fits;
      fit = shift;
    }
  }
  if (fits > 1) return true;  // repeating data: no telling which
  if (unjudged) return false;
  if (fits == 1) {
    run.Placed = true;
    run.Shift = fit;
  }
  return true;
}

}  // namespace

std::int32_t ReadingBitOf(const StreamReading& s, std::int32_t bit) {
  if (s.First < 0 || bit < 0) return -1;
  for (const StreamRun& run : s.Runs) {
    const std::int32_t i = s.First + bit + run.Shift;
    if (run.Placed && i >= run.From && i < run.To) return i;
  }
  return -1;
}

std::vector<StreamReading> AlignStreams(const std::vector<const Analysis*>& readings,
                                        const std::vector<std::int32_t>& firsts,
                                        const std::vector<std::int32_t>& takeOf) {
  std::vector<Work> works(readings.size());
  for (std::size_t r = 0; r < readings.size(); ++r) {
    works[r].A = readings[r];
    works[r].Take = takeOf[r];
    works[r].S = RunsOf(*readings[r], firsts[r]);
    MeasureCycles(works[r]);
    works[r].Settled.resize(works[r].S.Runs.size());
    for (std::size_t k = 0; k < works[r].S.Runs.size(); ++k) works[r].Settled[k] = works[r].S.Runs[k].Placed;
  }
  // A run placed may place others, of its own reading after it or of other
  // takes: until nothing more is settled.
  for (bool more = true; more;) {
    more = false;
    for (std::size_t r = 0; r < works.size(); ++r) {
      for (std::size_t k = 0; k < works[r].S.Runs.size(); ++k) {
        if (works[r].Settled[k] || !LineUp(works, r, k)) continue;
        works[r].Settled[k] = true;
        more = more || works[r].S.Runs[k].Placed;
      }
    }
  }
  std::vector<StreamReading> out;
  out.reserve(works.size());
  for (Work& w : works) out.push_back(std::move(w.S));
  return out;
}

}  // namespace cassdec::info
