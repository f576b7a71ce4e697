#pragma once

// The steps of a repair. A chain is a list of steps, kept in the order they
// are applied (the order of StepKind): the channel taken, the offset
// removed, the speed, the filters, the gain, the polarity, the trims; then
// the samples are quantised to 8 bits, and a tail may follow them. A step at
// its neutral figure is left
// out of a chain. Each kind of step is one line of one table (step.cc): how
// it reads to the user, the sox effect it writes and what it does to the
// signal.

#include <cstdint>
#include <string>
#include <vector>

#include "repair/audio_input.h"

namespace cassdec::repair {

enum class StepKind : std::uint8_t {
  Channel,   // Figure: the channel taken, or MixOfChannels
  Offset,    // Figure: subtracted from every sample (full scale 1)
  Speed,     // Figure: played this many times faster, then sampled at 44,100 Hz
  Highpass,  // Figure: Hz
  Lowpass,   // Figure: Hz
  Bandpass,  // Figure: the centre in Hz; Width: Hz
  Gain,      // Figure: multiplies every sample
  Invert,    // Figure: 1 where the polarity is inverted
  Turn,      // Figure: output samples from this one on (counted before the trims) have it turned again
  TrimFrom,  // Figure: output samples before this one are dropped
  TrimTo,    // Figure: and those from this one on
  Tail,      // Figure: zero bits added after the last sample; Width: their cycle, in samples
};

struct Step {
  StepKind Kind = StepKind::Channel;
  double Figure = 0;
  double Width = 0;
  auto operator<=>(const Step&) const = default;
};

using Chain = std::vector<Step>;

// `value` written by the printf `format`, which takes one double.
std::string Printed(const char* format, double value);

// Whether the step does nothing at its figure.
bool Neutral(const Step& step);

// `chain` with `step` in its place: replacing the step of its kind, or
// removing it where the step is neutral.
Chain With(Chain chain, const Step& step);

// `chain` without its steps of kinds from `first` to `last`.
Chain Without(Chain chain, StepKind first, StepKind last);

// The chain's step of a kind; null when it has none.
const Step* Find(const Chain& chain, StepKind kind);

// The channel the chain takes: MixOfChannels without a Channel step.
int ChannelOf(const Chain& chain);

// The steps from `first` to `last` of the chain, in its order.
Chain Between(const Chain& chain, StepKind first, StepKind last);

// One step as the user reads it: "speed 0.8333", "gain +12.40 dB"; empty
// where the user is told nothing (the channel of a mono recording).
std::string Describe(const Step& step, int channels);

// Whether sox has an effect that does what the step does: none adds the
// cycles of a tail, and none turns the polarity from a sample on.
bool HasSoxEffect(const Step& step);

// Appends the step's sox effect, with its figures, to the effects written
// so far for a recording of `channels` channels; nothing for a step that
// has none.
void AppendSoxEffect(const Step& step, int channels, std::vector<std::string>& effects);

// What the steps do to a signal, gathered for rendering it: each step sets
// its own part (Apply), and the renderer runs them in the chain's order.
struct Stages {
  int Channel = MixOfChannels;
  double Offset = 0;
  double Speed = 1;
  struct FilterStage {
    StepKind Kind;
    double Hz, Width;
  };
  std::vector<FilterStage> Filters;
  double Gain = 1;             // with the polarity's sign
  std::int64_t TurnFrom = -1;  // output sample from which the polarity is turned; -1 for none
  std::int64_t TrimFrom = 0;
  std::int64_t TrimTo = -1;  // -1 keeps them all
  int TailBits = 0;          // zero bits after the last sample kept
  double TailCycle = 0;      // their cycle, in samples
};
void Apply(const Step& step, Stages& stages);
Stages StagesOf(const Chain& chain);

}  // namespace cassdec::repair
