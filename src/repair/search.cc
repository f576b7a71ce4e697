#include "repair/search.h"

#include <algorithm>
#include <map>

#include "info/analysis.h"
#include "info/findings.h"
#include "repair/advice.h"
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
const std::vector<Chain>& Filters() {
  static const std::vector<Chain> filters = {
      {},
      {{StepKind::Highpass, 10}},
      {{StepKind::Lowpass, 5000}},
      {{StepKind::Highpass, 10}, {StepKind::Lowpass, 5000}},
      {{StepKind::Lowpass, 4000}},
      {{StepKind::Lowpass, 3500}},
      {{StepKind::Bandpass, 1950, 3000}},
  };
  return filters;
}
constexpr double NormalPeak = 0.9;  // where normalisation puts the peak

// One point of the search is a chain in which the offset and the gain
// steps, where present, hold this figure: the offset of the part taken, and
// the gain that normalises the candidate, are measured when it is made.
constexpr double Measured = 0;

struct Trial {
  Chain Steps;
  Rank Score;
  // What the part decoded to (header and the blocks read whole), kept where
  // the candidate read it without a doubtful cycle.
  std::vector<std::uint8_t> Image;
  std::int64_t Leader = 0;  // where the tape's leader starts in it (LeaderStart)
};

// The part of the recording the candidates are tried on holds at most this
// many samples at the higher of its rate and the rendering's (87 s at
// 48 kHz), so that a long or many-channelled recording needs no more memory
// for it than a short one.
constexpr std::int64_t MostPartSamples = std::int64_t{1} << 22;

// The candidates on the first part of the recording, each judged once. The
// part of one source is held at a time, read again when another is asked
// for, never all channels at once.
struct PartSearch {
  AudioInput* Audio = nullptr;
  std::vector<int> Channels;  // of each source
  std::int64_t Frames = 0;    // the part's length asked for
  int Held = 0;               // the source whose part is in Part
  std::vector<float> Part;
  bool Read = false;  // Part holds Held's part of Frames
  double Rate = 0;
  const Judge* Judging = nullptr;
  std::map<Chain, Trial> Judged;
  // Of each chain's shaping steps (ShapingOf), as tried: the peak of the
  // part shaped through them (0 where the resampler failed), and the speed
  // its cycles ask for.
  std::map<Chain, double> Peaks, Speeds;
  // A short part shaped through a chain is held, for the next question
  // about the same chain (its peak, then its WAV file); see ShapePart.
  Chain ShapedBy;
  bool ShapedHeld = false;
  std::vector<float> Shaped;  // empty where the resampler failed
  int Tried = 0;
  const std::vector<Chain>* Advised = nullptr;  // the steps the findings advise, but trims
};

// `point` with its steps of kinds from `first` to `last` replaced by
// `steps`, each in the chain's order.
Chain Put(Chain point, StepKind first, StepKind last, const Chain& steps) {
  point = Without(std::move(point), first, last);
  for (const Step& step : steps) {
    const auto at =
        std::find_if(point.begin(), point.end(), [&](const Step& s) { return s.Kind > step.Kind; });
    point.insert(at, step);
  }
  return point;
}

const std::vector<float>& PartOf(PartSearch& s, const Chain& point) {
  const int channel = ChannelOf(point);
  if (!s.Read || s.Held != channel) {
    s.Part.clear();
    s.Part.shrink_to_fit();
    s.Part = ReadSignal(*s.Audio, channel, s.Frames);
    s.Held = channel;
    s.Read = true;
  }
  return s.Part;
}

// The offset to remove: none when it is under half a step of 8 bits.
double OffsetOf(std::span<const float> part) {
  const double mean = MeanLevel(part);
  return std::abs(mean) < 0.5 / 128 ? 0 : SoxFigure(mean);
}

// The point's chain up to its gain: the offset measured.
Chain ChainOf(PartSearch& s, const Chain& point) {
  Chain chain;
  for (const Step& step : point) {
    if (step.Kind == StepKind::Offset) {
      chain = With(std::move(chain), {StepKind::Offset, OffsetOf(PartOf(s, point))});
    } else if (step.Kind != StepKind::Gain) {
      chain.push_back(step);
    }
  }
  return chain;
}

// The first sample of the tape's leader in a decoded recording: the first
// run of 48 zeros with no noise among them, when it is not where the
// recording starts.
std::int64_t LeaderStart(const RecordingTrace& trace) {
  const std::vector<std::int32_t>& counts = trace.Cycles.Count;
  std::size_t run = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    run = counts[i] > info::NoiseCount && counts[i] <= CycleThreshold ? run + 1 : 0;
    if (run == 48) {
      const std::size_t first = i + 1 - run;
      return first < 1 ? 0 : trace.Cycles.Start[first] - WavHeaderSize;
    }
  }
  return 0;
}

// The steps of a chain that shape the part: its source, offset, speed and
// filters. Chains that differ only after them (gain, polarity, trims,
// tail) shape it alike.
Chain ShapingOf(const Chain& chain) { return Without(chain, StepKind::Gain, StepKind::Tail); }

// Parts shaped to at most this many samples (47 s) are shaped once for
// each chain and held; longer ones are shaped a piece at a time as often as
// they are asked for, so that the shaped part is not held beside the part.
constexpr std::size_t MostHeldShapedSamples = std::size_t{1} << 21;

// The part of `point`'s source shaped through `chain`, handed to `take` a
// piece at a time (each a copy it may change); false where the resampler
// fails.
bool ShapePart(PartSearch& s, const Chain& point, const Chain& chain,
               const std::function<void(std::span<float>)>& take) {
  const std::vector<float>& part = PartOf(s, point);
  const double ratio = RecordingRate / (s.Rate * StagesOf(chain).Speed);
  if (static_cast<double>(part.size()) * ratio > MostHeldShapedSamples)
    return ShapePieces(part, s.Rate, chain, take);
  if (!s.ShapedHeld || s.ShapedBy != ShapingOf(chain)) {
    s.Shaped = Shape(part, s.Rate, chain);
    s.ShapedBy = ShapingOf(chain);
    s.ShapedHeld = true;
  }
  if (s.Shaped.empty()) return false;
  constexpr std::size_t Piece = std::size_t{1} << 16;
  std::vector<float> piece;
  for (std::size_t at = 0; at < s.Shaped.size(); at += Piece) {
    const auto next = std::span(s.Shaped).subspan(at, std::min(Piece, s.Shaped.size() - at));
    piece.assign(next.begin(), next.end());
    take(piece);
  }
  return true;
}

// The peak of the part shaped through `chain` (its steps up to the gain),
// as the gain that normalises it is measured.
double PeakOf(PartSearch& s, const Chain& point, const Chain& chain) {
  if (const auto found = s.Peaks.find(chain); found != s.Peaks.end()) return found->second;
  double peak = 0;
  if (!ShapePart(s, point, chain, [&](std::span<float> piece) { peak = std::max(peak, PeakLevel(piece)); }))
    peak = 0;
  return s.Peaks.emplace(chain, peak).first->second;
}

const Trial& Try(PartSearch& s, const Chain& point) {
  if (const auto found = s.Judged.find(point); found != s.Judged.end()) return found->second;
  Trial t;
  t.Steps = ChainOf(s, point);
  const Chain shaping = ShapingOf(t.Steps);
  if (Find(point, StepKind::Gain) != nullptr) {
    const double peak = PeakOf(s, point, shaping);
    t.Steps = With(std::move(t.Steps), {StepKind::Gain, SoxFigure(GainToPeak(peak, NormalPeak))});
  }
  // Quantised as it is shaped; its peak kept for the gain of the same chain.
  const double ratio = RecordingRate / (s.Rate * StagesOf(t.Steps).Speed);
  WavInPieces made =
      StartWav(t.Steps, static_cast<std::size_t>(static_cast<double>(PartOf(s, point).size()) * ratio));
  double peak = 0;
  std::size_t shapedSamples = 0;
  const bool shaped = ShapePart(s, point, t.Steps, [&](std::span<float> piece) {
    peak = std::max(peak, PeakLevel(piece));
    shapedSamples += piece.size();
    AddShaped(made, piece);
  });
  s.Peaks.emplace(shaping, shaped ? peak : 0);
  if (shaped && shapedSamples > 0) {
    const std::vector<std::uint8_t> wav = FinishWav(std::move(made));
    const Judged judged = (*s.Judging)(wav, Extent::Part);
    const DecodedView decoded = ViewOf(judged);
    t.Score = judged.Score;
    if (t.Score.Verdict == Outcome::Converts && t.Score.Doubtful == 0) {
      const auto bytes = StoredBytes(decoded.Image);
      const auto read =
          std::min<std::size_t>(bytes.size(), HeaderBlockSize + static_cast<std::size_t>(t.Score.Progress));
      t.Image.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(read));
    }
    t.Leader = LeaderStart(decoded.Trace);
  }
  ++s.Tried;
  return s.Judged.emplace(point, t).first->second;
}

// Replaces `best` by the best of `options` where one ranks above it.
bool TakeBest(PartSearch& s, Chain& best, const std::vector<Chain>& options) {
  bool changed = false;
  for (const Chain& c : options) {
    if (Better(Try(s, c).Score, Try(s, best).Score)) {
      best = c;
      changed = true;
    }
  }
  return changed;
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

// The steps that each coordinate of the search tries in place of the
// point's own, from the point reached.

// Each source: a channel, or the mix of all.
std::vector<Chain> Sources(PartSearch& s, const Chain&) {
  std::vector<Chain> options;
  for (const int channel : s.Channels) options.push_back({{StepKind::Channel, static_cast<double>(channel)}});
  return options;
}

// The cuts to try before the tape: none, where its leader begins, and half
// a cycle earlier, where what came before paired each half cycle of the
// tape with the wrong neighbour.
std::vector<Chain> LeadingTrims(PartSearch& s, const Chain& at) {
  const std::int64_t leader = Try(s, Without(at, StepKind::TrimFrom, StepKind::TrimFrom)).Leader;
  std::vector<Chain> trims{{}};
  const auto half = std::int64_t{ShortCycleSamples / 2};
  if (leader > 0) trims.push_back({{StepKind::TrimFrom, static_cast<double>(leader)}});
  if (leader > half) trims.push_back({{StepKind::TrimFrom, static_cast<double>(leader - half)}});
  return trims;
}

std::vector<Chain> Polarities(PartSearch&, const Chain&) { return {{}, {{StepKind::Invert, 1}}}; }

std::vector<Chain> Offsets(PartSearch&, const Chain&) { return {{}, {{StepKind::Offset, Measured}}}; }

// A deck plays a tape at its own speed, a little off it, or twice it where
// it dubs at high speed: a correction outside these is no deck's (hiss, whose
// cycles of two or three samples ask to be slowed five times), and a chain
// slowed so would only make a rendering several times the recording's length
// to judge and to hold.
constexpr double SlowestSpeed = 0.45, FastestSpeed = 2.2;

// The speeds to try: none, the one the cycles show, and two near it.
std::vector<Chain> Speeds(PartSearch& s, const Chain& at) {
  const Chain still = ShapingOf(ChainOf(s, Without(at, StepKind::Speed, StepKind::Speed)));
  auto found = s.Speeds.find(still);
  if (found == s.Speeds.end()) {
    const CyclePeaks peaks = MeasureCyclePeaks([&](const TakePiece& take) {
      return ShapePart(s, at, still, [&](std::span<float> piece) { take(piece); });
    });
    found = s.Speeds.emplace(still, SpeedCorrection(peaks)).first;
  }
  const double f = found->second;
  if (f < SlowestSpeed || f > FastestSpeed) return {Chain{}};
  std::vector<double> speeds{1};
  if (std::abs(f - 1) > 0.01) speeds.push_back(SoxFigure(f));
  for (const double near : {0.97, 1.03}) speeds.push_back(SoxFigure(f * near));
  std::vector<Chain> options;
  options.reserve(speeds.size());
  for (const double speed : speeds) options.push_back(speed == 1 ? Chain{} : Chain{{StepKind::Speed, speed}});
  return options;
}

std::vector<Chain> FilterOptions(PartSearch&, const Chain&) { return Filters(); }

std::vector<Chain> Gains(PartSearch&, const Chain&) { return {{}, {{StepKind::Gain, Measured}}}; }

// What the search varies, in this order, each from the point reached: the
// steps of kinds from First to Last.
struct Coordinate {
  StepKind First, Last;
  std::vector<Chain> (*Options)(PartSearch& s, const Chain& at);
};
constexpr Coordinate Coordinates[] = {
    {StepKind::Channel, StepKind::Channel, Sources},  {StepKind::TrimFrom, StepKind::TrimFrom, LeadingTrims},
    {StepKind::Invert, StepKind::Invert, Polarities}, {StepKind::Offset, StepKind::Offset, Offsets},
    {StepKind::Speed, StepKind::Speed, Speeds},       {StepKind::Highpass, StepKind::Bandpass, FilterOptions},
    {StepKind::Gain, StepKind::Gain, Gains},
};

// The plain format conversion: the first source, nothing done.
Chain PlainPoint(const PartSearch& s) { return {{StepKind::Channel, static_cast<double>(s.Channels[0])}}; }

// Where the search starts: the plain format conversion, it normalised,
// and it with the steps each of the recording's findings advises.
std::vector<Chain> Starts(const PartSearch& s) {
  const Chain plain = PlainPoint(s);
  std::vector<Chain> starts{plain, Put(plain, StepKind::Gain, StepKind::Gain, {{StepKind::Gain, Measured}})};
  for (const Chain& advice : *s.Advised) {
    Chain start = plain;
    for (const Step& step : advice) start = Put(start, step.Kind, step.Kind, {step});
    if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
  }
  return starts;
}

// Coordinate by coordinate from `start`, for as long as a round changes
// something.
Chain Descend(PartSearch& s, Chain best) {
  for (int round = 0; round < 3; ++round) {
    bool changed = false;
    for (const Coordinate& c : Coordinates) {
      std::vector<Chain> options;
      for (const Chain& steps : c.Options(s, best)) options.push_back(Put(best, c.First, c.Last, steps));
      changed |= TakeBest(s, best, options);
    }
    if (!changed) break;
  }
  return best;
}

// The points that the search reaches from each start, the best first.
// Each coordinate is taken in turn, so that where the search ends hangs on
// where it starts: a quiet recording read at its own level can make a
// speed or a filter look best before the gain is tried, and the same one
// normalised does not. Candidates met on more than one way are judged once.
std::vector<Chain> SearchPart(PartSearch& s) {
  std::vector<Chain> ends;
  for (const Chain& start : Starts(s)) {
    const Chain end = Descend(s, start);
    if (std::find(ends.begin(), ends.end(), end) == ends.end()) ends.push_back(end);
  }
  std::stable_sort(ends.begin(), ends.end(),
                   [&](const Chain& a, const Chain& b) { return Better(Try(s, a).Score, Try(s, b).Score); });
  return ends;
}

// Where to cut the recording after the body that the header asks for, as
// a sample of the rendered file; -1 when nothing follows it to cut.
std::int64_t BodyEnd(const DecodedView& d) {
  const std::int32_t endBit = BodyEndBit(d.Image, d.Trace.Sections);
  if (endBit < 0) return -1;
  const std::int64_t cut = CutAfterBody(endBit);
  if (cut >= d.Bits.N) return -1;
  // Only noise is cut where the decoding succeeded: where cycles as long
  // as a bit's follow (half a zero or more), the tape goes on, and the
  // header's length is more likely misread than the tape over. Where it
  // failed after the body, what follows is cut whatever its cycles (noise
  // through a lowpass reads as cycles of a bit's length).
  if (d.Failed) return d.Trace.Cycles.Start[static_cast<std::size_t>(cut)] - WavHeaderSize;
  std::int64_t clear = 0, seen = 0;
  for (std::int64_t bit = cut; bit < std::min<std::int64_t>(cut + 64, d.Bits.N); ++bit, ++seen) {
    const std::int32_t count = d.Trace.Cycles.Count[static_cast<std::size_t>(bit)];
    clear += count > info::NoiseCount && 2 * count >= ShortCycleCount ? 1 : 0;
  }
  if (2 * clear > seen) return -1;
  return d.Trace.Cycles.Start[static_cast<std::size_t>(cut)] - WavHeaderSize;
}

// The whole recording rendered through a chain and judged, and cut after
// the body the header asks for where noise after it made decoding fail or
// added to the body. A long one that does not convert may come back with
// its bytes given back (Release), to be made again (Remake) where it is
// kept.
struct Whole {
  Chain Steps;
  Judged Judgement;  // of Wav, as it is
  std::vector<std::uint8_t> Wav;
  std::string Error;
  Chain Made;                // the chain Wav was rendered through, before it was cut
  std::size_t Released = 0;  // Wav's size when it was given back (Release); 0 while it is held
};

// Gives back the bytes of a long rendering that does not convert while
// another is rendered and judged, so that no two long renderings are held
// at once (ten minutes at 44,100 Hz are 26 MB, whatever the recording's
// channels and compression); Remake makes them again where it is kept
// after all. A short one (SearchLimits) is kept, as making it again costs
// more time than its room is worth.
void Release(Whole& w, const SearchLimits& limits) {
  if (w.Wav.size() <= limits.HeldTwice || w.Released > 0) return;
  w.Released = w.Wav.size();
  std::vector<std::uint8_t>().swap(w.Wav);
}

// The same chain rendered again and cut where it was: the same bytes.
void Remake(AudioInput& audio, Whole& w) {
  if (w.Released == 0) return;
  Rendered again = Render(audio, w.Made);
  if (again.Error.empty() && again.Wav.size() >= w.Released) {
    again.Wav.resize(w.Released);
    WriteWavHeader(again.Wav, static_cast<std::uint32_t>(w.Released - WavHeaderSize));
  } else if (again.Error.empty()) {
    again.Error = "the recording read differently the second time";
  }
  w.Wav = std::move(again.Wav);
  w.Error = std::move(again.Error);
  w.Released = 0;
}

// The tail that reads a stream's last byte where the judge's analysis finds
// it unread (the `unread` finding): zero bits at the recording's own short
// cycle, enough that two or more follow the byte and too few to make
// another, with up to two bits after it already; neutral for none.
constexpr double TailBits = 4;

Step TailFor(const Judged& judged) {
  if (judged.Analysis == nullptr) return {StepKind::Tail, 0};
  for (const info::Finding& f : judged.Analysis->Findings) {
    if (f.Code != "unread") continue;
    for (const info::Figure& figure : f.Figures) {
      // A cycle of that many samples and the one that ends it counts as the peak.
      if (figure.Name == "short_peak" && figure.Value > 0)
        return {StepKind::Tail, TailBits, figure.Value + 1};
    }
  }
  return {StepKind::Tail, 0};
}

Whole RenderAndJudge(AudioInput& audio, const Chain& chain, const Judge& judge, const SearchLimits& limits) {
  Rendered rendered = Render(audio, chain);
  Whole w{.Steps = chain,
          .Judgement = {},
          .Wav = std::move(rendered.Wav),
          .Error = rendered.Error,
          .Made = chain};
  if (!w.Error.empty()) return w;
  w.Judgement = judge(w.Wav, Extent::Whole);
  if (w.Judgement.Score.Verdict == Outcome::Converts) return w;
  if (const Step tail = TailFor(w.Judgement); !Neutral(tail) && Find(chain, StepKind::Tail) == nullptr) {
    Release(w, limits);
    Whole tailed = RenderAndJudge(audio, With(chain, tail), judge, limits);
    if (tailed.Error.empty() && Better(tailed.Judgement.Score, w.Judgement.Score)) return tailed;
  }
  const std::int64_t end = BodyEnd(ViewOf(w.Judgement));
  if (end <= 0) return w;
  Remake(audio, w);
  if (!w.Error.empty()) return w;
  // Judged in place, the header saying the shorter length, so that no
  // second copy of the whole is made.
  const auto samples = static_cast<std::uint32_t>(w.Wav.size() - WavHeaderSize);
  WriteWavHeader(w.Wav, static_cast<std::uint32_t>(end));
  Judged cut = judge(std::span(w.Wav).first(static_cast<std::size_t>(WavHeaderSize + end)), Extent::Whole);
  if (Better(cut.Score, w.Judgement.Score)) {
    w.Judgement = std::move(cut);
    const Step* from = Find(w.Steps, StepKind::TrimFrom);
    w.Steps = With(std::move(w.Steps),
                   {StepKind::TrimTo, (from != nullptr ? from->Figure : 0) + static_cast<double>(end)});
    w.Wav.resize(static_cast<std::size_t>(WavHeaderSize + end));
  } else {
    WriteWavHeader(w.Wav, samples);
  }
  return w;
}

// The chain's filters.
Chain FiltersOf(const Chain& chain) { return Between(chain, StepKind::Highpass, StepKind::Bandpass); }

// Through a filter, hiss can slip a bit with nothing left to show it: a
// cycle cut in two, or two run into one, each as clean as any other. Where
// the chosen chain filters, the whole recording is read again through other
// lowpasses, which slip elsewhere if at all; the lowest still passes the
// 2,940 Hz of a zero's cycle.
constexpr double Witnesses[] = {3500, 4000, 5000};  // lowpasses, Hz

std::vector<std::uint8_t> ImageOf(const Judged& judged) {
  const auto bytes = StoredBytes(ViewOf(judged).Image);
  return {bytes.begin(), bytes.end()};
}

// What the other readings say of the chosen one.
enum class Witnessed { Agrees, Replaced, Disagrees };

// Reads the whole again through two other filters, one at a time so that
// no more than one other rendering is held. A second reading that converts
// to the same bytes vouches for the first; where both others convert to
// bytes of their own that they share, theirs is taken; any other dissent
// leaves the repair unvouched for. Readings that do not convert say nothing.
Witnessed CrossCheck(AudioInput& audio, const Judge& judge, const SearchLimits& limits, Whole& whole) {
  const std::vector<std::uint8_t> mine = ImageOf(whole.Judgement);
  std::vector<std::uint8_t> dissent;  // the first other reading, where it differs
  bool dissented = false;
  int read = 0;
  for (const double hz : Witnesses) {
    const Chain filter{{StepKind::Lowpass, hz}};
    if (FiltersOf(whole.Steps) == filter) continue;
    if (read++ == 2) break;
    Whole other = RenderAndJudge(audio, Put(whole.Steps, StepKind::Highpass, StepKind::Bandpass, filter),
                                 judge, limits);
    if (!other.Error.empty() || other.Judgement.Score.Verdict != Outcome::Converts) continue;
    std::vector<std::uint8_t> theirs = ImageOf(other.Judgement);
    if (theirs == mine) return Witnessed::Agrees;
    if (dissented && theirs == dissent) {
      whole = std::move(other);
      return Witnessed::Replaced;
    }
    if (dissented) return Witnessed::Disagrees;
    dissent = std::move(theirs);
    dissented = true;
  }
  return dissented ? Witnessed::Disagrees : Witnessed::Agrees;
}

// The trims the findings advise, tried on the chosen chain: a cut that
// the body's end does not show (where what follows reads as cycles of a
// bit, like hum) but the analysis of the recording as it is found. Taken
// where it ranks above the chain without it. (Where that drops bytes the
// recording read cleanly, a machine's tone after a stream that a perfect
// recording reads too, the copy is not vouched for: VouchFor.)
void TryAdvisedTrims(AudioInput& audio, const Judge& judge, const SearchLimits& limits,
                     const std::vector<Chain>& trims, Whole& whole) {
  for (const Chain& trim : trims) {
    Chain steps = Without(whole.Steps, StepKind::TrimTo, StepKind::TrimTo);
    for (const Step& step : TrimsAtSpeed(trim, steps)) steps = With(std::move(steps), step);
    if (steps == whole.Steps) continue;
    Whole cut = RenderAndJudge(audio, steps, judge, limits);
    if (cut.Error.empty() && Better(cut.Judgement.Score, whole.Judgement.Score)) whole = std::move(cut);
  }
}

// Where the judge's analysis of the whole finds the cycles out of step from
// a cycle on (the out-of-step finding), the chain with the polarity turned
// where the finding says (its turn_sample, two samples into that cycle's
// first run), as a sample of the rendering before its trims: the half
// cycles after it pair the other way. Taken where it ranks above the chain
// without it.
void TryTurn(AudioInput& audio, const Judge& judge, const SearchLimits& limits, Whole& whole) {
  if (whole.Judgement.Score.Verdict == Outcome::Converts || whole.Judgement.Analysis == nullptr ||
      Find(whole.Steps, StepKind::Turn) != nullptr)
    return;
  for (const info::Finding& f : whole.Judgement.Analysis->Findings) {
    if (f.Code != "out-of-step") continue;
    for (const info::Figure& figure : f.Figures) {
      if (figure.Name != "turn_sample" || figure.Value <= 0) continue;
      const Step* from = Find(whole.Steps, StepKind::TrimFrom);
      const double sample = (from != nullptr ? from->Figure : 0) + figure.Value;
      Release(whole, limits);
      Whole turned = RenderAndJudge(audio, With(whole.Steps, {StepKind::Turn, sample}), judge, limits);
      if (turned.Error.empty() && Better(turned.Judgement.Score, whole.Judgement.Score))
        whole = std::move(turned);
      return;
    }
  }
}

// The chain, the rank, the bytes and the analysis of a whole rendering.
void Take(Whole&& whole, Repair& repair) {
  repair.Steps = std::move(whole.Steps);
  repair.Score = whole.Judgement.Score;
  repair.Analysis = std::move(whole.Judgement.Analysis);
  repair.Wav = std::move(whole.Wav);
  repair.Error = std::move(whole.Error);
}

}  // namespace

Repair FindRepair(AudioInput& audio, const Judge& judge, const SearchLimits& limits,
                  std::span<const Chain> advisedChains) {
  Repair repair;
  const AudioFormat& format = FormatOf(audio);
  // Twice the frequency of a 0's cycle, below which it cannot be sampled.
  if (format.Rate <= 2.0 * RecordingRate / ShortCycleSamples) {
    repair.Error = "a rate of " + std::to_string(format.Rate) + " Hz is too low to hold the tape's cycles";
    return repair;
  }
  std::vector<Chain> advised, trims;
  for (const Chain& chain : advisedChains)
    (Find(chain, StepKind::TrimTo) != nullptr ? trims : advised).push_back(chain);
  PartSearch s;
  s.Advised = &advised;
  s.Audio = &audio;
  s.Rate = format.Rate;
  s.Judging = &judge;
  for (int c = 0; c < format.Channels; ++c) s.Channels.push_back(c);
  if (format.Channels > 1) s.Channels.push_back(MixOfChannels);

  // The part grows until a candidate reads a header in it, or it is all, or
  // it is as long as a part may be.
  const std::int64_t mostFrames =
      std::min(MostPartSamples, MostPartSamples * format.Rate / std::int64_t{RecordingRate});
  std::vector<Chain> ends;
  for (double seconds = limits.PartSeconds;; seconds *= 2) {
    s.Frames = std::min(static_cast<std::int64_t>(seconds * format.Rate), mostFrames);
    s.Read = false;
    s.Judged.clear();
    s.Peaks.clear();
    s.Speeds.clear();
    s.ShapedHeld = false;
    std::vector<float>().swap(s.Shaped);
    ends = SearchPart(s);
    const bool all = static_cast<std::int64_t>(s.Part.size()) < s.Frames;  // every source's is as long
    if (Try(s, ends[0]).Score.Verdict != Outcome::Fails || all || s.Frames == mostFrames) break;
  }
  repair.Tried = s.Tried;
  // The chains to render whole, in turn while none converts: the best on
  // the part, those the other starts reached, the starts themselves (the
  // recording normalised, and with the steps each finding advises, which
  // the part may rank below a step the whole does not bear out: a speed
  // that reads the part's cycles further from the threshold, where the
  // whole read at its own speed converts once a tail reads its last byte),
  // and the plain conversion.
  const Chain plainPoint = PlainPoint(s);
  const Chain plain = Try(s, plainPoint).Steps;
  std::vector<Chain> chains;
  std::vector<bool> agree;  // of each chain: CleanReadingsAgree
  std::vector<Chain> points = ends;
  for (const Chain& start : Starts(s)) {
    if (start != plainPoint && std::find(points.begin(), points.end(), start) == points.end())
      points.push_back(start);
  }
  for (const Chain& point : points) {
    chains.push_back(Try(s, point).Steps);
    agree.push_back(CleanReadingsAgree(s, Try(s, point)));
  }
  if (std::find(ends.begin(), ends.end(), plainPoint) == ends.end()) {
    chains.push_back(plain);
    agree.push_back(CleanReadingsAgree(s, Try(s, plainPoint)));
  }
  // Given back, not only emptied, before the whole is rendered.
  std::vector<float>().swap(s.Part);
  std::vector<float>().swap(s.Shaped);

  Whole whole = RenderAndJudge(audio, chains[0], judge, limits);
  if (!whole.Error.empty()) {
    repair.Error = whole.Error;
    return repair;
  }
  repair.ReadingsAgree = agree[0];
  // A chain that did better on the part than on the whole: another, or
  // the plain conversion, may still do better.
  for (std::size_t i = 1; i < chains.size() && whole.Judgement.Score.Verdict != Outcome::Converts; ++i) {
    Release(whole, limits);
    Whole other = RenderAndJudge(audio, chains[i], judge, limits);
    if (other.Error.empty() && Better(other.Judgement.Score, whole.Judgement.Score)) {
      whole = std::move(other);
      repair.ReadingsAgree = agree[i];
    }
  }
  TryTurn(audio, judge, limits, whole);
  TryAdvisedTrims(audio, judge, limits, trims, whole);
  const bool filtered = !FiltersOf(whole.Steps).empty();
  if (whole.Judgement.Score.Verdict == Outcome::Converts && filtered &&
      CrossCheck(audio, judge, limits, whole) == Witnessed::Disagrees) {
    repair.ReadingsAgree = false;
  }
  if (limits.RemakeUnconverted || whole.Judgement.Score.Verdict == Outcome::Converts) Remake(audio, whole);
  Take(std::move(whole), repair);
  if (!repair.ReadingsAgree && repair.Score.Verdict == Outcome::Converts)
    repair.Score.Verdict = Outcome::Suspect;
  return repair;
}

Repair RenderWhole(AudioInput& audio, const Judge& judge, const Chain& chain) {
  Repair repair;
  Whole whole = RenderAndJudge(audio, chain, judge, {});
  Remake(audio, whole);
  Take(std::move(whole), repair);
  return repair;
}

Repair RenderInStep(AudioInput& audio, const Judge& judge, const Chain& chain) {
  Whole whole = RenderAndJudge(audio, chain, judge, {});
  if (whole.Error.empty()) TryTurn(audio, judge, {}, whole);
  Remake(audio, whole);
  Repair repair;
  Take(std::move(whole), repair);
  return repair;
}

}  // namespace cassdec::repair
