/*
 * Keeps the steps of a repair in order and turns each into a description, sox effects or settings
 * for rendering. Rules holds a row of functions for each kind, and the public functions look the
 * row up by StepKind and call through it. A chain built up from empty through With stays sorted by
 * kind, with at most one step of each and no neutral ones. The sox effects have to be appended in
 * that order, since an inversion edits the gain's words and an end trim continues the start's.
 */
#include "repair/step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace cassdec::repair {

// `format` must hold exactly one conversion, for a double; text beyond 63 characters is cut off.
std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

namespace {

// One kind of step: its neutral figure, how it reads, its sox effect and its
// part in rendering.
struct StepRule {
  bool (*Neutral)(const Step& step);
  std::string (*Describe)(const Step& step, int channels);
  // Null where sox cannot do the step: HasSoxEffect tests for this, and SoxCommand then returns no
  // command at all.
  void (*Sox)(const Step& step, int channels, std::vector<std::string>& effects);
  void (*Apply)(const Step& step, Stages& stages);
};

void Append(std::vector<std::string>& effects, std::initializer_list<std::string> words) {
  effects.insert(effects.end(), words);
}

// The effect last written, when it is `name` with one figure.
std::string* LastFigureOf(std::vector<std::string>& effects, const char* name) {
  // The pointer goes into `effects`, so it holds only until the vector grows.
  const std::size_t n = effects.size();
  return n >= 2 && effects[n - 2] == name ? &effects[n - 1] : nullptr;
}

// For Channel, where 0 is the first channel and so a real choice: With replaces such a step but
// does not drop it.
bool Never(const Step&) { return false; }
bool AtZero(const Step& s) { return s.Figure == 0; }
bool AtOne(const Step& s) { return s.Figure == 1; }
bool NotAbove(const Step& s) { return s.Figure <= 0; }
// For TrimTo, where 0 is a real end that keeps nothing; only a negative figure means no trim.
bool BelowZero(const Step& s) { return s.Figure < 0; }

// Rows are found by position, so they must stand in the order of StepKind; a new kind needs its
// row at the same place here.
const StepRule Rules[] = {
    // Channel
    {Never,
     [](const Step& s, int channels) {
       if (channels <= 1) return std::string();
       // Figures count channels from 0, the description and sox from 1: figure 1 reads "channel 2"
       // and gives remix 2.
       return s.Figure == MixOfChannels ? std::string("mix of the channels")
                                        : Printed("channel %.0f", s.Figure + 1);
     },
     [](const Step& s, int channels, std::vector<std::string>& effects) {
       if (channels <= 1) return;
       Append(effects,
              {"remix", s.Figure == MixOfChannels ? std::string("-") : Printed("%.0f", s.Figure + 1)});
     },
     [](const Step& s, Stages& st) { st.Channel = static_cast<int>(s.Figure); }},
    // Offset
    {AtZero, [](const Step& s, int) { return Printed("offset %+.4f removed", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       // dcshift adds its figure, so the offset is negated: 0.0625 becomes -0.062500.
       Append(effects, {"dcshift", Printed("%.6f", -s.Figure)});
     },
     [](const Step& s, Stages& st) { st.Offset = s.Figure; }},
    // Speed
    {AtOne, [](const Step& s, int) { return Printed("speed %.4f", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"speed", Printed("%.6f", s.Figure)});
     },
     [](const Step& s, Stages& st) { st.Speed = s.Figure; }},
    // Highpass
    {NotAbove, [](const Step& s, int) { return Printed("highpass %.0f Hz", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"highpass", "-2", Printed("%g", s.Figure)});
     },
     [](const Step& s, Stages& st) {
       // The three filter kinds share one list, so each entry carries its kind; the 0 fills the
       // width that only a band-pass uses.
       st.Filters.push_back({s.Kind, s.Figure, 0});
     }},
    // Lowpass
    {NotAbove, [](const Step& s, int) { return Printed("lowpass %.0f Hz", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"lowpass", "-2", Printed("%g", s.Figure)});
     },
     [](const Step& s, Stages& st) {
       st.Filters.push_back({s.Kind, s.Figure, 0});
     }},
    // Bandpass
    {NotAbove,
     [](const Step& s, int) {
       return Printed("band-pass %.0f Hz", s.Figure) + Printed(", %.0f Hz wide", s.Width);
     },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"bandpass", Printed("%g", s.Figure), Printed("%gh", s.Width)});
     },
     [](const Step& s, Stages& st) {
       st.Filters.push_back({s.Kind, s.Figure, s.Width});
     }},
    // Gain
    {AtOne, [](const Step& s, int) { return Printed("gain %+.2f dB", 20 * std::log10(s.Figure)); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"vol", Printed("%.6f", s.Figure)});
     },
     [](const Step& s, Stages& st) { st.Gain *= s.Figure; }},
    // Invert: one vol with the gain's, negative.
    {AtZero, [](const Step&, int) { return std::string("polarity inverted"); },
     [](const Step&, int, std::vector<std::string>& effects) {
       // Gain sorts before Invert, so its vol is the last effect here if the chain has one: vol
       // 2.500000 becomes vol -2.500000. The minus is put in front of the printed text, so the
       // gain's figure must be positive, as the log10 in its description needs too.
       if (std::string* gain = LastFigureOf(effects, "vol")) {
         *gain = std::string("-") + *gain;
       } else {
         Append(effects, {"vol", Printed("%.6f", -1)});
       }
     },
     [](const Step&, Stages& st) { st.Gain = -st.Gain; }},
    // Turn: no sox effect turns the polarity part of the way through.
    {NotAbove,
     [](const Step& s, int) {
       return Printed("polarity turned from sample %.0f", s.Figure) +
              " on, where the cycles read half a cycle out of step, which no sox effect does";
     },
     nullptr, [](const Step& s, Stages& st) { st.TurnFrom = static_cast<std::int64_t>(s.Figure); }},
    // TrimFrom
    {NotAbove, [](const Step& s, int) { return Printed("trimmed before sample %.0f", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       Append(effects, {"trim", Printed("%.0fs", s.Figure)});
     },
     [](const Step& s, Stages& st) { st.TrimFrom = static_cast<std::int64_t>(s.Figure); }},
    // TrimTo: one trim with the start's.
    {BelowZero, [](const Step& s, int) { return Printed("trimmed from sample %.0f", s.Figure); },
     [](const Step& s, int, std::vector<std::string>& effects) {
       // The end joins the start's trim, so 1200 and 99000 give trim 1200s =99000s. The = makes
       // sox count the end from the start of the audio, not from the trim's first position.
       if (LastFigureOf(effects, "trim") == nullptr) Append(effects, {"trim", "0s"});
       effects.push_back(Printed("=%.0fs", s.Figure));
     },
     [](const Step& s, Stages& st) { st.TrimTo = static_cast<std::int64_t>(s.Figure); }},
    // Tail: no sox effect writes cycles after the samples.
    {NotAbove,
     [](const Step& s, int) {
       return Printed("a tail of %.0f zero bits", s.Figure) + Printed(" (cycles of %.0f samples)", s.Width) +
              " added after the end, which no sox effect does";
     },
     nullptr,
     [](const Step& s, Stages& st) {
       st.TailBits = static_cast<int>(s.Figure);
       st.TailCycle = s.Width;
     }},
};

const StepRule& RuleOf(StepKind kind) { return Rules[static_cast<std::size_t>(kind)]; }

}  // namespace

bool Neutral(const Step& step) { return RuleOf(step.Kind).Neutral(step); }

Chain With(Chain chain, const Step& step) {
  // The binary search needs `chain` sorted by kind. A neutral step removes the one of its kind:
  // Gain 1 put into {Channel 0, Gain 4} leaves {Channel 0}.
  const auto at = std::lower_bound(chain.begin(), chain.end(), step.Kind,
                                   [](const Step& s, StepKind kind) { return s.Kind < kind; });
  if (at != chain.end() && at->Kind == step.Kind) {
    if (Neutral(step)) {
      chain.erase(at);
    } else {
      *at = step;
    }
  } else if (!Neutral(step)) {
    chain.insert(at, step);
  }
  return chain;
}

// `first` and `last` are both included, as in Between, so naming one kind twice removes just that
// step.
Chain Without(Chain chain, StepKind first, StepKind last) {
  std::erase_if(chain, [&](const Step& s) { return s.Kind >= first && s.Kind <= last; });
  return chain;
}

Chain Between(const Chain& chain, StepKind first, StepKind last) {
  Chain steps;
  std::copy_if(chain.begin(), chain.end(), std::back_inserter(steps),
               [&](const Step& s) { return s.Kind >= first && s.Kind <= last; });
  return steps;
}

// The pointer goes into `chain`, so it must not be kept once the chain changes or ends.
const Step* Find(const Chain& chain, StepKind kind) {
  const auto at = std::find_if(chain.begin(), chain.end(), [&](const Step& s) { return s.Kind == kind; });
  return at == chain.end() ? nullptr : &*at;
}

int ChannelOf(const Chain& chain) {
  // Without a Channel step the mix is read, not the first channel.
  const Step* channel = Find(chain, StepKind::Channel);
  return channel == nullptr ? MixOfChannels : static_cast<int>(channel->Figure);
}

std::string Describe(const Step& step, int channels) { return RuleOf(step.Kind).Describe(step, channels); }

bool HasSoxEffect(const Step& step) { return RuleOf(step.Kind).Sox != nullptr; }

void AppendSoxEffect(const Step& step, int channels, std::vector<std::string>& effects) {
  // A step whose Sox is null adds nothing here; SoxCommand turns such chains away before it gets
  // this far.
  if (HasSoxEffect(step)) RuleOf(step.Kind).Sox(step, channels, effects);
}

void Apply(const Step& step, Stages& stages) { RuleOf(step.Kind).Apply(step, stages); }

Stages StagesOf(const Chain& chain) {
  Stages stages;
  // Applying in chain order keeps the filters in that order; what the chain has no step for stays
  // at its default in Stages.
  for (const Step& step : chain) Apply(step, stages);
  return stages;
}

}  // namespace cassdec::repair
