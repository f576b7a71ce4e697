#include "repair/search.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "info/analysis.h"
#include "info/findings.h"
#include "repair/cycle_peaks.h"
#include "repair/signal_steps.h"
#include "repair/sox_command.h"
#include "signal/recording_format.h"
#include "signal/slicing.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::repair {
namespace {

// The filters tried against hiss, rumble and an offset that drifts.
struct FilterChoice {
  double Highpass = 0, Lowpass = 0, BandCentre = 0, BandWidth = 0;
};
constexpr FilterChoice Filters[] = {
    {},
    {.Highpass = 10},
    {.Lowpass = 5000},
    {.Highpass = 10, .Lowpass = 5000},
    {.Lowpass = 4000},
    {.Lowpass = 3500},
    {.BandCentre = 1950, .BandWidth = 3000},
};
constexpr double NormalPeak = 0.9;  // where normalisation puts the peak

// One point of the search: which source and which steps.
struct Choice {
  std::size_t Source = 0;
  bool Invert = false;
  bool RemoveOffset = false;
  double Speed = 1;
  std::size_t Filter = 0;
  bool Normalise = false;
  std::int64_t TrimFrom = 0;
  auto Key() const { return std::tuple(Source, Invert, RemoveOffset, Speed, Filter, Normalise, TrimFrom); }
};

struct Trial {
  Chain Steps;
  Rank Score;
  // What the part decoded to (header and the blocks read whole), kept where
  // the candidate read it without a doubtful cycle.
  std::vector<std::uint8_t> Image;
};

// The candidates on the first part of the recording, each judged once.
struct PartSearch {
  std::vector<int> Channels;              // of each source
  std::vector<std::vector<float>> Parts;  // each source's first part
  double Rate = 0;
  const Judge* Judging = nullptr;
  std::map<decltype(Choice{}.Key()), Trial> Judged;
  int Tried = 0;
};

// The offset to remove: none when it is under half a step of 8 bits.
double OffsetOf(std::span<const float> part) {
  const double mean = MeanLevel(part);
  return std::abs(mean) < 0.5 / 128 ? 0 : SoxFigure(mean);
}

Chain ChainOf(const PartSearch& s, const Choice& c) {
  const FilterChoice& f = Filters[c.Filter];
  return {.Channel = s.Channels[c.Source],
          .Offset = c.RemoveOffset ? OffsetOf(s.Parts[c.Source]) : 0,
          .Speed = c.Speed,
          .Highpass = f.Highpass,
          .Lowpass = f.Lowpass,
          .BandCentre = f.BandCentre,
          .BandWidth = f.BandWidth,
          .Invert = c.Invert,
          .TrimFrom = c.TrimFrom};
}

const Trial& Try(PartSearch& s, const Choice& c) {
  const auto key = c.Key();
  if (const auto found = s.Judged.find(key); found != s.Judged.end()) return found->second;
  Trial t;
  t.Steps = ChainOf(s, c);
  const std::vector<float> shaped = Shape(s.Parts[c.Source], s.Rate, t.Steps);
  if (c.Normalise) t.Steps.Gain = SoxFigure(NormalisingGain(shaped, NormalPeak));
  if (!shaped.empty()) {
    const std::vector<std::uint8_t> wav = WavOf(shaped, t.Steps);
    t.Score = (*s.Judging)(wav, Extent::Part);
    if (t.Score.Verdict == Outcome::Converts && t.Score.Doubtful == 0) {
      const Decoded d = DecodeWav(wav);
      const auto bytes = StoredBytes(*d.Image);
      const auto read =
          std::min<std::size_t>(bytes.size(), HeaderBlockSize + static_cast<std::size_t>(t.Score.Progress));
      t.Image.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read));
    }
  }
  ++s.Tried;
  return s.Judged.emplace(key, t).first->second;
}

// Replaces `best` by the best of `options` where one ranks above it.
bool TakeBest(PartSearch& s, Choice& best, const std::vector<Choice>& options) {
  bool changed = false;
  for (const Choice& c : options) {
    if (Better(Try(s, c).Score, Try(s, best).Score)) {
      best = c;
      changed = true;
    }
  }
  return changed;
}

// The speeds to try: none, the one the cycles show, and two near it.
std::vector<double> Speeds(const PartSearch& s, const Choice& at) {
  Choice still = at;
  still.Speed = 1;
  const std::vector<float> shaped = Shape(s.Parts[at.Source], s.Rate, ChainOf(s, still));
  const double f = SpeedCorrection(MeasureCyclePeaks(shaped));
  std::vector<double> speeds{1};
  if (std::abs(f - 1) > 0.01) speeds.push_back(SoxFigure(f));
  for (const double near : {0.97, 1.03}) speeds.push_back(SoxFigure(f * near));
  return speeds;
}

// The first sample of the tape's leader in a decoded recording: the first
// run of 48 zeros with no noise among them, when it is not where the
// recording starts.
std::int64_t LeaderStart(const Decoded& d) {
  const std::vector<std::int32_t>& counts = d.Trace.Cycles.Count;
  std::size_t run = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    run = counts[i] > info::NoiseCount && counts[i] <= CycleThreshold ? run + 1 : 0;
    if (run == 48) {
      const std::size_t first = i + 1 - run;
      return first < 1 ? 0 : d.Trace.Cycles.Start[first] - WavHeaderSize;
    }
  }
  return 0;
}

// Whether every candidate that read the part without a doubtful cycle read
// the bytes the best one read, as far as both read. Where two such readings
// differ, at least one is wrong with nothing to show it, and the best may be
// the wrong one.
bool CleanReadingsAgree(const PartSearch& s, const Trial& best) {
  if (best.Image.empty()) return true;
  for (const auto& [key, t] : s.Judged) {
    const std::size_t n = std::min(t.Image.size(), best.Image.size());
    if (!std::equal(t.Image.begin(), t.Image.begin() + static_cast<std::ptrdiff_t>(n), best.Image.begin())) {
      return false;
    }
  }
  return true;
}

// The cuts to try before the tape: none, where its leader begins, and half
// a cycle earlier, where what came before paired each half cycle of the
// tape with the wrong neighbour.
std::vector<std::int64_t> LeadingTrims(PartSearch& s, const Choice& at) {
  Choice whole = at;
  whole.TrimFrom = 0;
  const Trial& t = Try(s, whole);
  const std::int64_t leader =
      LeaderStart(DecodeWav(WavOf(Shape(s.Parts[at.Source], s.Rate, t.Steps), t.Steps)));
  std::vector<std::int64_t> trims{0};
  const auto half = std::int64_t{ShortCycleSamples / 2};
  if (leader > 0) trims.push_back(leader);
  if (leader > half) trims.push_back(leader - half);
  return trims;
}

// Coordinate by coordinate from the plain format conversion, for as long as
// a round changes something.
Choice SearchPart(PartSearch& s) {
  Choice best;
  for (int round = 0; round < 3; ++round) {
    bool changed = false;
    const auto vary = [&](auto set, const auto& values) {
      std::vector<Choice> options;
      for (const auto& v : values) {
        Choice c = best;
        set(c, v);
        options.push_back(c);
      }
      changed |= TakeBest(s, best, options);
    };
    std::vector<std::size_t> sources(s.Parts.size()), filters(std::size(Filters));
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i] = i;
    for (std::size_t i = 0; i < filters.size(); ++i) filters[i] = i;
    const bool both[] = {false, true};
    vary([](Choice& c, std::size_t v) { c.Source = v; }, sources);
    vary([](Choice& c, std::int64_t v) { c.TrimFrom = v; }, LeadingTrims(s, best));
    vary([](Choice& c, bool v) { c.Invert = v; }, both);
    vary([](Choice& c, bool v) { c.RemoveOffset = v; }, both);
    vary([](Choice& c, double v) { c.Speed = v; }, Speeds(s, best));
    vary([](Choice& c, std::size_t v) { c.Filter = v; }, filters);
    vary([](Choice& c, bool v) { c.Normalise = v; }, both);
    if (!changed) break;
  }
  return best;
}

// Where to cut the recording after the body that the header asks for, as
// a sample of the rendered file; -1 when nothing follows it to cut.
std::int64_t BodyEnd(const Decoded& d) {
  const std::int32_t endBit = BodyEndBit(*d.Image, d.Trace.Sections);
  if (endBit < 0) return -1;
  const std::int64_t cut = CutAfterBody(endBit);
  if (cut >= d.Bits->N) return -1;
  // Only noise is cut: where cycles as long as a bit's follow (half a zero
  // or more), the tape goes on, and the header's length is more likely
  // misread than the tape over.
  std::int64_t clear = 0, seen = 0;
  for (std::int64_t bit = cut; bit < std::min<std::int64_t>(cut + 64, d.Bits->N); ++bit, ++seen) {
    const std::int32_t count = d.Trace.Cycles.Count[static_cast<std::size_t>(bit)];
    clear += count > info::NoiseCount && 2 * count >= ShortCycleCount ? 1 : 0;
  }
  if (2 * clear > seen) return -1;
  return d.Trace.Cycles.Start[static_cast<std::size_t>(cut)] - WavHeaderSize;
}

// The whole recording rendered through a chain and judged, and cut after
// the body the header asks for where noise after it made decoding fail or
// added to the body.
struct Whole {
  Chain Steps;
  Rank Score;
  std::vector<std::uint8_t> Wav;
  std::string Error;
};

Whole RenderAndJudge(AudioInput& audio, const Chain& chain, const Judge& judge) {
  Rendered rendered = Render(audio, chain);
  Whole w{.Steps = chain, .Score = {}, .Wav = std::move(rendered.Wav), .Error = rendered.Error};
  if (!w.Error.empty()) return w;
  w.Score = judge(w.Wav, Extent::Whole);
  if (w.Score.Verdict == Outcome::Converts) return w;
  const std::int64_t end = BodyEnd(DecodeWav(w.Wav));
  if (end <= 0) return w;
  // Judged in place, the header saying the shorter length, so that no
  // second copy of the whole is made.
  const auto samples = static_cast<std::uint32_t>(w.Wav.size() - WavHeaderSize);
  WriteWavHeader(w.Wav, static_cast<std::uint32_t>(end));
  const Rank score =
      judge(std::span(w.Wav).first(static_cast<std::size_t>(WavHeaderSize + end)), Extent::Whole);
  if (Better(score, w.Score)) {
    w.Score = score;
    w.Steps.TrimTo = w.Steps.TrimFrom + end;
    w.Wav.resize(static_cast<std::size_t>(WavHeaderSize + end));
  } else {
    WriteWavHeader(w.Wav, samples);
  }
  return w;
}

bool SameFilter(const Chain& c, const FilterChoice& f) {
  return c.Highpass == f.Highpass && c.Lowpass == f.Lowpass && c.BandCentre == f.BandCentre &&
         c.BandWidth == f.BandWidth;
}

// Through a filter, hiss can slip a bit with nothing left to show it: a
// cycle cut in two, or two run into one, each as clean as any other. Where
// the chosen chain filters, the whole recording is read again through other
// lowpasses, which slip elsewhere if at all; the lowest still passes the
// 2,940 Hz of a zero's cycle.
constexpr FilterChoice Witnesses[] = {
    {.Lowpass = 3500},
    {.Lowpass = 4000},
    {.Lowpass = 5000},
};

std::vector<std::uint8_t> ImageOf(std::span<const std::uint8_t> wav) {
  const Decoded d = DecodeWav(wav);
  const auto bytes = StoredBytes(*d.Image);
  return {bytes.begin(), bytes.end()};
}

enum class Check { Agrees, Replaced, Disagrees };

// Reads the whole again through two other filters, one at a time so that
// no more than one other rendering is held. A second reading that converts
// to the same bytes vouches for the first; where both others convert to
// bytes of their own that they share, theirs is taken; any other dissent
// leaves the repair unvouched for. Readings that do not convert say nothing.
Check CrossCheck(AudioInput& audio, const Judge& judge, Whole& whole) {
  const std::vector<std::uint8_t> mine = ImageOf(whole.Wav);
  std::vector<std::uint8_t> dissent;  // the first other reading, where it differs
  bool dissented = false;
  int read = 0;
  for (const FilterChoice& f : Witnesses) {
    if (SameFilter(whole.Steps, f)) continue;
    if (read++ == 2) break;
    Chain chain = whole.Steps;
    chain.Highpass = f.Highpass;
    chain.Lowpass = f.Lowpass;
    chain.BandCentre = f.BandCentre;
    chain.BandWidth = f.BandWidth;
    Whole other = RenderAndJudge(audio, chain, judge);
    if (!other.Error.empty() || other.Score.Verdict != Outcome::Converts) continue;
    std::vector<std::uint8_t> theirs = ImageOf(other.Wav);
    if (theirs == mine) return Check::Agrees;
    if (dissented && theirs == dissent) {
      whole = std::move(other);
      return Check::Replaced;
    }
    if (dissented) return Check::Disagrees;
    dissent = std::move(theirs);
    dissented = true;
  }
  return dissented ? Check::Disagrees : Check::Agrees;
}

}  // namespace

Repair FindRepair(AudioInput& audio, const Judge& judge, const SearchLimits& limits) {
  Repair repair;
  const AudioFormat& format = FormatOf(audio);
  // Twice the frequency of a 0's cycle, below which it cannot be sampled.
  if (format.Rate <= 2 * OutputRate / ShortCycleSamples) {
    repair.Error = "a rate of " + std::to_string(format.Rate) + " Hz is too low to hold the tape's cycles";
    return repair;
  }
  PartSearch s;
  s.Rate = format.Rate;
  s.Judging = &judge;
  for (int c = 0; c < format.Channels; ++c) s.Channels.push_back(c);
  if (format.Channels > 1) s.Channels.push_back(MixOfChannels);

  // The part grows until a candidate reads a header in it, or it is all.
  Choice best;
  for (double seconds = limits.PartSeconds;; seconds *= 2) {
    const auto frames = static_cast<std::int64_t>(seconds * format.Rate);
    s.Parts.clear();
    s.Judged.clear();
    for (const int channel : s.Channels) s.Parts.push_back(ReadSignal(audio, channel, frames));
    best = SearchPart(s);
    const bool all = static_cast<std::int64_t>(s.Parts[0].size()) < frames;
    if (Try(s, best).Score.Verdict != Outcome::Fails || all) break;
  }
  repair.Tried = s.Tried;
  repair.Steps = Try(s, best).Steps;
  repair.ReadingsAgree = CleanReadingsAgree(s, Try(s, best));
  const Chain plain = Try(s, Choice{}).Steps;
  s.Parts.clear();

  Whole whole = RenderAndJudge(audio, repair.Steps, judge);
  if (!whole.Error.empty()) {
    repair.Error = whole.Error;
    return repair;
  }
  // A chain that did better on the part than on the whole: the plain
  // conversion may still do better.
  if (whole.Score.Verdict != Outcome::Converts && !(Choice{}.Key() == best.Key())) {
    Whole converted = RenderAndJudge(audio, plain, judge);
    if (converted.Error.empty() && Better(converted.Score, whole.Score)) whole = std::move(converted);
  }
  const bool filtered = whole.Steps.Highpass > 0 || whole.Steps.Lowpass > 0 || whole.Steps.BandCentre > 0;
  if (whole.Score.Verdict == Outcome::Converts && filtered &&
      CrossCheck(audio, judge, whole) == Check::Disagrees) {
    repair.ReadingsAgree = false;
  }
  repair.Steps = whole.Steps;
  repair.Score = whole.Score;
  repair.Wav = std::move(whole.Wav);
  if (!repair.ReadingsAgree && repair.Score.Verdict == Outcome::Converts)
    repair.Score.Verdict = Outcome::Suspect;
  return repair;
}

}  // namespace cassdec::repair
