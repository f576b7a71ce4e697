// The rules on the file's format and its signal: format, level, offset,
// speed.

#include <cmath>

#include "front/commands.h"
#include "info/analysis.h"
#include "info/finding_rules.h"
#include "info/finding_text.h"
#include "info/text_report.h"
#include "signal/recording_format.h"

namespace cassdec::info {

// Both tests are needed: the refusal gives the reason for the finding, and the description
// supplies the channels, rate and bits that the message quotes. A refused file without a
// description gets no finding here.
void FormatRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (!RefusedForFormat(a) || !a.Wav) return;
  const WavDescription& w = *a.Wav;
  Finding& f =
      out.Add("cassdec refuses " + std::to_string(w.Channels) + " channel" + (w.Channels == 1 ? "" : "s") +
              ", " + std::to_string(w.Rate) + " Hz, " + std::to_string(w.BitsPerSample) +
              " bits: convert it to " + std::string(RecordingFormatText) + ", then run cassdec on the copy.");
  f.Figures = {{"channels", w.Channels}, {"rate", static_cast<double>(w.Rate)}, {"bits", w.BitsPerSample}};
  f.Commands = ConversionCommands(a.Path);
}

namespace {

// A clean recording at a sound level (peaks 50 or more from the centre,
// half-sine, square or uneven cycles, with an envelope) holds 2 to 3% of
// its cycles' samples in the dead zone, the few next to a crossing; one
// turned down to a tenth holds 5 to 15%, to a twentieth 13 to 40%. From one
// in DeadZoneShare on, the recording is too quiet: its cycles count short
// by what the dead zone holds.
constexpr std::int64_t DeadZoneShare = 20;

// The samples where the signal is: the data's own cycles where there are
// any, else the slices that hold cycles.
SignalSamples SamplesWhereTheSignalIs(const Facts& facts) {
  const SignalSamples inData = SamplesOfDataCycles(facts);
  return inData.Samples > 0 ? inData : SamplesWithCycles(facts.A);
}

bool TooQuiet(const SignalSamples& with) {
  return with.Samples > 0 && with.Mid * DeadZoneShare >= with.Samples;
}

}  // namespace

void LevelRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const SignalSummary& s = a.Signal;
  const SignalSamples with = SamplesWhereTheSignalIs(facts);
  if (with.Samples == 0 && s.Samples > 0 && s.Mid == s.Samples) {
    out.Add("Every sample lies in the dead zone (" + DeadZoneText() + "): the recording is silent.")
        .Figures = {{"dead_zone_share", 1.0}};
  } else if (TooQuiet(with)) {
    // Advice: cycles that keep to their own side of the threshold give
    // their bits, however quiet; the findings on the cycles say where not.
    const double share = static_cast<double>(with.Mid) / static_cast<double>(with.Samples);
    Finding& f = out.Add(Percent(share) + " of the samples where the signal is lie in the dead zone (" +
                         DeadZoneText() +
                         "): the recording is too quiet, and its cycles count short by those samples. Raise "
                         "its level, for example with sox's gain -n.");
    f.Figures = {{"dead_zone_share", share}};
    f.Commands = SoxAdvice(a.Path, "-gain.wav", {}, {"gain", "-n"});
  }
  if (s.Samples > 0 && s.Clipped * 50 >= s.Samples) {
    const double share = static_cast<double>(s.Clipped) / static_cast<double>(s.Samples);
    out.Add(Percent(share) + " of the samples are clipped at 0 or 255: record again at a lower level.")
        .Figures = {{"clipped_share", share}};
  }
}

void OffsetRule(const Facts& facts, RuleOutput& out) {
  const SignalSummary& s = facts.A.Signal;
  const std::int64_t sides = s.High + s.Low;
  // The share above the centre must lie strictly between a quarter and three quarters to pass: of
  // 1000 samples, 750 above already make a finding. The minimum of 1000 also keeps the division
  // below from a zero total.
  if (sides < 1000 || (s.High * 4 < sides * 3 && s.High * 4 > sides)) return;
  const double high = static_cast<double>(s.High) / static_cast<double>(sides);
  // The message gives the larger side's share, while the figure keeps the share above the centre,
  // so 0.2 there reads as 80% below.
  out.Add(Percent(high > 0.5 ? high : 1 - high) + " of the samples outside the dead zone lie " +
          (high > 0.5 ? "above" : "below") +
          " the centre: the signal is off-centre. Remove the offset, for example with sox's highpass 10.")
      .Figures = {{"high_share", high}};
}

void SpeedRule(const Facts& facts, RuleOutput& out) {
  const CycleSummary& c = facts.A.Cycles;
  if (c.Cycles < 100 || c.ShortPeak < 0 || c.LongPeak < 0) return;
  // A quiet recording's counts are short by the samples its dead zone
  // holds, which is no speed: the level finding's gain comes first.
  if (TooQuiet(SamplesWhereTheSignalIs(facts))) return;
  const double shortRatio = static_cast<double>(c.ShortPeak) / ShortCycleCount;
  const double longRatio = static_cast<double>(c.LongPeak) / LongCycleCount;
  // Both peaks must move the same way: a lone peak off its place is no speed.
  const double factor = (shortRatio + longRatio) / 2;
  const bool slow = shortRatio >= 1.1 && longRatio >= 1.1;
  const bool fast = shortRatio <= 0.9 && longRatio <= 0.9;
  if (!slow && !fast) return;
  const std::string by = Fixed(factor, 2);
  Finding& f =
      out.Add("Cycles " + Fixed(100 * std::abs(factor - 1), 0) + "% " + (slow ? "long" : "short") +
              " (short peak " + std::to_string(c.ShortPeak) + ", long peak " + std::to_string(c.LongPeak) +
              " samples, against " + std::to_string(ShortCycleCount) + " and " +
              std::to_string(LongCycleCount) + "): " + (slow ? "speed up" : "slow down") + " by " + by + ".");
  f.Figures = {{"factor", factor}, {"short_peak", c.ShortPeak}, {"long_peak", c.LongPeak}};
  f.Commands = SoxAdvice(facts.A.Path, "-speed.wav", {}, {"speed", by});
}

}  // namespace cassdec::info
