#include "repair/vouch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "repair/backing.h"
#include "tape/tape_image.h"

namespace cassdec::repair {
namespace {

// Where the copy's samples lie in the recording read without its steps.
CopyPlace PlaceOf(const Chain& chain) {
  const Step* from = Find(chain, StepKind::TrimFrom);
  const Step* speed = Find(chain, StepKind::Speed);
  return {.From = from != nullptr ? from->Figure : 0, .Scale = speed != nullptr ? speed->Figure : 1};
}

// The chain without its steps of kinds from `first` to `last`; without the
// speed, its trims are moved to the same places of the recording.
Chain OtherMethod(const Chain& chain, std::pair<StepKind, StepKind> kinds) {
  Chain other = Without(chain, kinds.first, kinds.second);
  const Step* speed = Find(chain, StepKind::Speed);
  if (speed == nullptr || Find(other, StepKind::Speed) != nullptr) return other;
  for (Step& step : other) {
    if (step.Kind == StepKind::Turn || step.Kind == StepKind::TrimFrom || step.Kind == StepKind::TrimTo)
      step.Figure = std::round(step.Figure * speed->Figure);
  }
  return other;
}

// The readings of the recording by another method than the chain's: the
// chain without its filters, without its speed (the resampler), without
// its gain, and with the offset removed by a highpass instead of by its
// measured level; at most two, in that order.
std::vector<Chain> OtherMethods(const Chain& chain) {
  std::vector<Chain> others;
  for (const auto& kinds :
       {std::pair{StepKind::Highpass, StepKind::Bandpass}, std::pair{StepKind::Speed, StepKind::Speed},
        std::pair{StepKind::Gain, StepKind::Gain}}) {
    Chain other = OtherMethod(chain, kinds);
    if (other != chain && others.size() < 2) others.push_back(std::move(other));
  }
  if (Find(chain, StepKind::Offset) != nullptr && Find(chain, StepKind::Highpass) == nullptr &&
      others.size() < 2)
    others.push_back(With(Without(chain, StepKind::Offset, StepKind::Offset), {StepKind::Highpass, 10}));
  return others;
}

std::vector<std::uint8_t> BytesOf(const DecodedView& d) {
  const auto bytes = StoredBytes(d.Image);
  return {bytes.begin(), bytes.end()};
}

DecodedView ViewOf(const info::Analysis& a) {
  return {.Bits = *a.Bits, .Image = *a.Image, .Trace = a.Trace, .Failed = a.ExitStatus != 0};
}

// Whether the analysis finds the stream's last byte begun and unread (the
// `unread` finding): the bits after the last byte read are the tape's own.
bool FindsByteUnread(const info::Analysis& a) {
  return std::any_of(a.Findings.begin(), a.Findings.end(),
                     [](const info::Finding& f) { return f.Code == "unread"; });
}

// What the recording's reading `own` says of the copy's bytes: false where
// the copy drops bytes read cleanly or adds bytes where the cycles were
// clean, or takes its last byte for the stub of a cycle past the
// recording's end where neither a tail of the chain nor the recording's
// `unread` finding (`unread`) says that byte was begun; true where each
// bit that differs lies where the recording was in doubt, nothing where
// that does not settle it.
std::optional<bool> AgainstOwnReading(const DecodedView& own, const DecodedView& copy, const Chain& steps,
                                      bool unread) {
  if (DropsCleanBytes(own, copy, PlaceOf(steps)) || AddsCleanBytes(own, copy, PlaceOf(steps))) return false;
  if (Find(steps, StepKind::Tail) == nullptr && !unread && ClosedPastTheEnd(own, copy, PlaceOf(steps)))
    return false;
  if (DiffersOnlyWhereDoubtful(own, copy, PlaceOf(steps))) return true;
  return std::nullopt;
}

}  // namespace

Chain PlainChain() { return {{StepKind::Channel, 0}}; }

Backing BackingOf(AudioInput& audio, const Judge& judge, const info::Analysis& original,
                  const Repair& repair) {
  if (repair.Analysis == nullptr || repair.Analysis->Bits == nullptr) return Backing::Unbacked;
  const DecodedView copy = ViewOf(*repair.Analysis);
  if (HoldsLostStretch(copy)) return Backing::LostSignal;
  if (repair.Steps == PlainChain()) return Backing::Backed;  // the recording's own reading
  std::optional<bool> own;
  if (original.Bits != nullptr && original.Image != nullptr) {
    own = AgainstOwnReading(ViewOf(original), copy, repair.Steps, FindsByteUnread(original));
  } else {
    // Where cassdec does not read the recording's format, its plain
    // conversion is its own reading.
    const Repair plain = RenderWhole(audio, judge, PlainChain());
    if (plain.Error.empty() && plain.Analysis != nullptr && plain.Analysis->Bits != nullptr)
      own = AgainstOwnReading(ViewOf(*plain.Analysis), copy, repair.Steps, FindsByteUnread(*plain.Analysis));
  }
  if (own.has_value()) return *own ? Backing::Backed : Backing::Unbacked;
  const std::vector<std::uint8_t> bytes = BytesOf(copy);
  for (const Chain& other : OtherMethods(repair.Steps)) {
    const Repair witness = RenderWhole(audio, judge, other);
    if (!witness.Error.empty() || witness.Score.Verdict != Outcome::Converts || witness.Analysis == nullptr)
      continue;
    return BytesOf(ViewOf(*witness.Analysis)) == bytes ? Backing::Backed : Backing::Unbacked;
  }
  return Backing::Unbacked;
}

}  // namespace cassdec::repair
