/*
 * Draws a set of tape habits from a seed, changes or prints them by name, and renders a tape with
 * them. Rendering first turns the tape into a plan, a list of cycles and quiet stretches beside
 * the bits the cycles carry, and then turns that list into samples. The image a perfect reading
 * gives is worked out from the same plan, never from the samples, so both must come from the same
 * changed tape. Random choices come from numbered streams of one seed, which keeps a change in one
 * group of draws from shifting the others.
 */
#include "tapegen/habits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "tapegen/random.h"

namespace tapegen {
namespace {

constexpr double Rate = 44100;
// Serves both as the length of a body block in the block layout and as the step at which zero ends
// are put into the data.
constexpr std::size_t BlockSize = 256;
// A cycle at least this long is a 1 to the decoder whatever its shape and
// level, one at most this long a 0 (the threshold lies at 24 counted
// samples, and a cycle's first sample and those in the dead zone are not
// counted).
constexpr double LongestShort = 20;
constexpr double ShortestLong = 30;
// The least peak distance from the centre a weak cycle is drawn with.
constexpr double WeakestPeak = 8;

// The stream of habit `which` drawn from `seed`.
Random StreamOf(std::uint32_t seed, std::uint32_t which) {
  // Using which + 1 lets stream 0 mix in a constant too. Numbers 0 to 12 belong to DrawHabits, 100
  // to the plan, 101 to the renderer's noise and 102 to the zero ends; a new use needs a number of
  // its own, or it repeats another's draws.
  std::uint32_t state = seed * 2654435761u ^ (which + 1) * 40503u;
  state = (state ^ (state >> 16)) * 0x45d9f3bu;
  state ^= state >> 16;
  // Setting the lowest bit keeps the starting state from being zero.
  Random random{state | 1u};
  for (int i = 0; i < 8; ++i) random.Next();
  return random;
}

// One cycle of the tape, or a stretch without any.
struct Piece {
  // A Missing piece lasts as long as a 0 cycle but is rendered like silence and adds no bit to the
  // plan.
  enum Kind { Cycle, Missing, Quiet } What = Cycle;
  double Period = 0;  // samples, at the nominal speed; Quiet: its length
  double Level = 1;   // share of the tape's level
  bool Hiss = false;  // Quiet: in dead-zone hiss rather than silence
  bool Rise = false;  // the first cycle of a leader, where the level rises from
  // Also decides to which side of the decoder's threshold Renderer::Cycle holds the length.
  int Bit = 0;
};

// Bits has an entry for each Cycle piece but none for Missing or Quiet ones, so an index into one
// list does not fit the other.
struct Plan {
  std::vector<Piece> Pieces;
  std::vector<std::uint8_t> Bits;  // the bits the cycles carry
  // Set for the stream and data layouts only; the block layout leaves it at 0, and PlannedImage
  // returns before using it there.
  std::size_t StreamBit = 0;       // where the stream's first byte begins, in Bits
};

double PeriodOf(const CycleShape& shape) { return shape.High + shape.Low; }

// Adds the piece and its bit together, which keeps Bits in step with the cycles that will be
// heard.
void PutBit(Plan& plan, int bit, const CycleLengths& lengths, double level = 1, bool rise = false) {
  plan.Pieces.push_back(
      {.Period = PeriodOf(bit != 0 ? lengths.One : lengths.Zero), .Level = level, .Rise = rise, .Bit = bit});
  plan.Bits.push_back(static_cast<std::uint8_t>(bit));
}

void PutByte(Plan& plan, std::uint8_t byte, const CycleLengths& lengths) {
  // The lowest bit goes first: 0x05 is written as 1, 0, 1, 0, 0, 0, 0, 0. HoldsStartByte and
  // PlannedImage put bytes together in the same order.
  for (int k = 0; k < 8; ++k) PutBit(plan, (byte >> k) & 1, lengths);
}

void PutQuiet(Plan& plan, double seconds, bool hiss) {
  plan.Pieces.push_back({.What = Piece::Quiet, .Period = seconds * Rate, .Hiss = hiss});
}

// The leader: missing cycles, weak ones, then the rest, and the start byte.
void PutLeader(Plan& plan, const Habits& h, const CycleLengths& lengths, int bits) {
  // Missing cycles are part of the leader's length, not added to it. With 60 bits, 4 missing and
  // 10 weak, cycles 4 to 13 are weak, 14 to 59 are whole, and the plan gains 56 zero bits before
  // the start byte.
  const int missing = std::min(h.MissingCycles, bits);
  for (int i = 0; i < missing; ++i)
    plan.Pieces.push_back({.What = Piece::Missing, .Period = PeriodOf(lengths.Zero)});
  for (int i = missing; i < bits; ++i)
    PutBit(plan, 0, lengths, i < missing + h.WeakCycles ? h.WeakLevel : 1, i == missing);
  PutByte(plan, StartByte, lengths);
}

// Whether a start byte begins within the first 8 * n bits of `bits`.
bool HoldsStartByte(std::span<const std::uint8_t> bits, std::size_t n) {
  // Tries every bit offset, not just whole bytes, because a start byte could appear across two
  // neighbouring bytes. Bits past the end count as 0.
  for (std::size_t at = 0; at < 8 * n; ++at) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8; ++k)
      if (at + k < bits.size() && bits[at + k] != 0) byte |= static_cast<std::uint8_t>(1u << k);
    if (byte == StartByte) return true;
  }
  return false;
}

// The bytes between a section and the next leader: its check byte, then
// one more, each changed until no start byte begins among them.
std::vector<std::uint8_t> GapBytesAfter(std::span<const std::uint8_t> section, int count, Random& random) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t sum = 0;
  // The check byte is the section's sum modulo 256: bytes 200 and 100 add up to 300 and give 44.
  for (const std::uint8_t byte : section) sum = static_cast<std::uint8_t>(sum + byte);
  bytes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    bytes.push_back(i == 0 ? sum : static_cast<std::uint8_t>(random.Unit() * 256));
  // After 64 redraws, which replace the check byte as well, all bytes become 0, so the loop ends
  // as long as StartByte is not itself 0. With a count of 0 there is nothing to test and the empty
  // list returns at once.
  for (int tries = 0;; ++tries) {
    std::vector<std::uint8_t> bits;
    for (const std::uint8_t byte : bytes)
      for (int k = 0; k < 8; ++k) bits.push_back((byte >> k) & 1);
    // Without these, a start byte made of the last gap bits and the first zeros of the leader
    // would not be looked for.
    bits.insert(bits.end(), 8, 0);  // the next leader
    if (!HoldsStartByte(bits, bytes.size())) return bytes;
    for (auto& byte : bytes) byte = tries < 64 ? static_cast<std::uint8_t>(random.Unit() * 256) : 0;
  }
}

Plan PlanTape(const Tape& tape, const Habits& h) {
  Plan plan;
  Random random = StreamOf(h.Seed, 100);
  const CycleLengths& lengths = tape.Lengths;
  std::vector<std::uint8_t> body = tape.Body;
  // Rounds up to whole blocks and fills with zeros: 300 bytes become 512. An empty body stays
  // empty, which leaves the header as the only section.
  if (tape.BodyLayout == Layout::Blocks) body.resize((body.size() + BlockSize - 1) / BlockSize * BlockSize);
  std::vector<std::vector<std::uint8_t>> sections;
  if (tape.BodyLayout == Layout::Data) {
    sections.push_back(ExpectedImage(tape));
  } else {
    sections.push_back(tape.Header);
    if (tape.BodyLayout == Layout::Stream) {
      sections.push_back(body);
    } else {
      for (std::size_t at = 0; at < body.size(); at += BlockSize)
        sections.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at),
                              body.begin() + static_cast<std::ptrdiff_t>(at + BlockSize));
    }
  }
  // For each section the order is leader, data, gap bytes and perhaps a pause. The random draws
  // follow that order from one stream, so moving one changes the rest of the tape for a given
  // seed.
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const int vary = h.LeaderVary > 0 ? random.IntBetween(-h.LeaderVary, h.LeaderVary) : 0;
    const int extra = s == 0 ? h.HeaderLeaderExtra : 0;
    // However far the variation shortens it, a leader keeps at least one bit.
    PutLeader(plan, h, lengths, std::max(1, h.LeaderBits + vary + extra));
    // Must come after the leader and before the data, so that it points at the first bit behind
    // the start byte.
    if (s + 1 == sections.size() && tape.BodyLayout != Layout::Blocks) plan.StreamBit = plan.Bits.size();
    for (const std::uint8_t byte : sections[s]) PutByte(plan, byte, lengths);
    // The last section has no gap bytes or pause; the ending chosen below follows it directly.
    if (s + 1 == sections.size()) break;
    for (const std::uint8_t byte : GapBytesAfter(sections[s], h.GapBytes, random))
      PutByte(plan, byte, lengths);
    if (h.PauseShare > 0 && random.Unit() < h.PauseShare)
      PutQuiet(plan, random.Between(h.PauseMin, h.PauseMax), h.PauseHiss);
  }
  switch (h.End) {
    case Ending::Nothing:
      break;
    case Ending::Zeros:
    case Ending::Ones:
      for (int i = 0; i < h.EndLength; ++i) PutBit(plan, h.End == Ending::Ones ? 1 : 0, lengths);
      break;
    case Ending::Tone:
      for (int i = 0; i < h.EndLength; ++i) {
        // The tone counts as bits to a reader, so it is planned as such. The renderer then holds
        // it to that side: a period of 24 is a 0 and is drawn no longer than 20 samples, while 28
        // is a 1 and is drawn at least 30 long.
        const int bit = h.TonePeriod > 24 ? 1 : 0;
        plan.Pieces.push_back({.Period = static_cast<double>(h.TonePeriod), .Bit = bit});
        plan.Bits.push_back(static_cast<std::uint8_t>(bit));
      }
      break;
    case Ending::Silence:
    case Ending::SilenceWithHiss:
      PutQuiet(plan, h.EndSeconds, h.End == Ending::SilenceWithHiss);
      break;
    case Ending::Click:
      PutQuiet(plan, 0.05, false);
      // A single short cycle between two silences of 2205 samples each; it still counts as one 0
      // bit.
      plan.Pieces.push_back({.Period = 6, .Bit = 0});
      plan.Bits.push_back(0);
      PutQuiet(plan, 0.05, false);
      break;
  }
  return plan;
}

// The image a perfect reading of the planned bits gives.
std::vector<std::uint8_t> PlannedImage(const Tape& tape, const Plan& plan) {
  std::vector<std::uint8_t> image = ExpectedImage(tape);
  // In the block layout, what follows the last block adds nothing to the image.
  if (tape.BodyLayout == Layout::Blocks) return image;
  const std::size_t streamBytes = tape.BodyLayout == Layout::Data ? image.size() : tape.Body.size();
  const std::size_t n = plan.Bits.size();
  // Bits after the stream's own data are read on as further bytes, but one counts only if at least
  // 10 bits remain from where it begins. An ending of 64 bits thus adds 7 bytes, one of 10 bits
  // adds 1, and one of 9 adds none.
  for (std::size_t at = plan.StreamBit + 8 * streamBytes; at + 10 <= n; at += 8) {
    std::uint8_t byte = 0;
    for (std::size_t k = 0; k < 8; ++k)
      if (at + k < n && plan.Bits[at + k] != 0) byte |= static_cast<std::uint8_t>(1u << k);
    image.push_back(byte);
  }
  return image;
}

// Holds references to the habits and the signal, so both must outlive it. T is a fractional
// position while the samples are whole, and the next sample's index is the signal's size; nothing
// else may add samples while pieces are being rendered.
struct Renderer {
  const Habits& H;
  Signal& Out;
  Random Noise;
  double T = 0;  // where the next half cycle begins
  // Large enough that the level counts as fully risen until a leader's first cycle resets it.
  int SinceRise = 1 << 30;

  double LevelAt(double t) const {
    if (H.Level == LevelForm::Envelope) {
      const double phase = 2 * std::numbers::pi * t / (H.EnvelopeSeconds * Rate);
      // The level is 1 at the start, lowest half way through and 1 again at the end of each
      // period: with a depth of 0.4 over 4 seconds it is 0.6 at 2 seconds.
      return 1 - H.EnvelopeDepth * (0.5 - 0.5 * std::cos(phase));
    }
    if (H.Level == LevelForm::RiseAtBlocks)
      return H.RiseFrom + (1 - H.RiseFrom) * std::min(1.0, SinceRise / static_cast<double>(H.RiseCycles));
    return 1;
  }

  void Half(double length, double sign, double level) {
    const double end = T + length;
    // Fills whole samples up to the fractional end, so rounding does not add up over a long tape.
    // From T = 0, a half of 7.5 samples writes 8 and the next one of 7.5 writes 7, 15 in all.
    for (std::size_t next = Out.Samples.size(); static_cast<double>(next) < end; ++next) {
      const double phase = std::clamp((static_cast<double>(next) - T + 0.5) / length, 0.0, 1.0);
      const double shape = H.Form == CycleForm::Square ? 1.0 : std::sin(std::numbers::pi * phase);
      const double value = 128 + sign * H.Amplitude * level * shape + H.Noise * Noise.Next();
      Out.Samples.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)));
    }
    T = end;
  }

  void Quiet(double length, bool hiss) {
    const double end = T + length;
    for (std::size_t next = Out.Samples.size(); static_cast<double>(next) < end; ++next)
      Out.Samples.push_back(hiss ? static_cast<std::uint8_t>(128 + std::lround(Noise.Next())) : 128);
    T = end;
  }

  void Cycle(const Piece& piece) {
    // Reset before LevelAt is asked, so that the leader's first cycle is drawn at RiseFrom itself.
    if (piece.Rise) SinceRise = 0;
    double period = piece.Period;
    if (piece.Bit != 0 && H.LongSpread > 0) period *= 1 + H.LongSpread * Noise.Next();
    // The sine term is a change of speed, hence the division: a faster moment shortens the cycle.
    period /= 1 + H.WowDepth * std::sin(2 * std::numbers::pi * H.WowHz * T / Rate);
    const double share = H.Form == CycleForm::Uneven ? H.HighShare : 0.5;
    double high = std::max(1.0, period * share + H.Jitter * Noise.Next());
    double low = std::max(1.0, period * (1 - share) + H.Jitter * Noise.Next());
    // The format's side of the threshold, whatever the habits did to it.
    const double total = high + low;
    const double bound = piece.Bit != 0 ? std::max(total, ShortestLong) : std::min(total, LongestShort);
    // Scales both halves by the same factor, which keeps their ratio. A 1 with halves of 12 and 16
    // samples totals 28 and is stretched by 30/28 to about 12.9 and 17.1.
    high *= bound / total;
    low *= bound / total;
    const double level = piece.Level * LevelAt(T);
    Half(high, 1, level);
    Half(low, -1, level);
    ++SinceRise;
  }
};

// Accepts text that is one number and nothing after it: "12x" also fills `rest`, so sscanf returns
// 2 and the text is refused, leaving the value as it was. The number passes through a double, so
// "2.7" becomes 2 for an int, and any number but 0 is true for a bool.
template <typename T>
bool Read(const std::string& text, T& value) {
  double d = 0;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%lf%c", &d, &rest) != 1) return false;
  value = static_cast<T>(d);
  return true;
}

// The position of a name is the enum's value, both here and in the two tables below, so names and
// enumerators must keep the same order.
constexpr const char* EndingNames[] = {"nothing", "zeros",        "ones", "tone",
                                       "silence", "silence-hiss", "click"};
constexpr const char* FormNames[] = {"square", "half-sine", "uneven"};
constexpr const char* LevelNames[] = {"steady", "envelope", "rise"};

template <typename E, std::size_t N>
bool ReadName(const std::string& text, const char* const (&names)[N], E& value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      value = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

// Within a stream, the order and number of draws fix what a seed gives. A new draw belongs at the
// end of its stream or in a new one, or existing seeds change their tapes.
Habits DrawHabits(std::uint32_t seed, Layout layout) {
  Habits h;
  h.Seed = seed;
  Random leader = StreamOf(seed, 0);
  constexpr int Varies[] = {0, 2, 16, 40};
  h.LeaderVary = Varies[leader.Below(4)];
  // Raised further down where too little would stay whole. With a variation of 40, 16 missing and
  // 16 weak cycles it becomes at least 96: the shortest leader then has 56 cycles, of which 24 are
  // at full level.
  h.LeaderBits = leader.IntBetween(48, 160);
  Random header = StreamOf(seed, 1);
  if (header.Below(2) == 1) h.HeaderLeaderExtra = header.IntBetween(64, 4000);
  Random start = StreamOf(seed, 2);
  switch (start.Below(3)) {
    case 1:
      h.WeakCycles = start.IntBetween(4, 40);
      h.WeakLevel = start.Between(0.05, 0.3);
      break;
    case 2:
      h.MissingCycles = start.IntBetween(2, 16);
      h.WeakCycles = start.IntBetween(0, 16);
      h.WeakLevel = start.Between(0.05, 0.3);
      break;
    default:
      break;
  }
  // Enough of each leader stays whole for the start byte to follow zeros.
  h.LeaderBits = std::max(h.LeaderBits, h.LeaderVary + h.MissingCycles + h.WeakCycles + 24);
  Random gap = StreamOf(seed, 3);
  // Zero stands twice, so about half of the seeds have no gap bytes.
  constexpr int Gaps[] = {0, 0, 1, 2};
  h.GapBytes = Gaps[gap.Below(4)];
  Random pause = StreamOf(seed, 4);
  if (pause.Below(2) == 1) {
    h.PauseShare = pause.Between(0.1, 1);
    h.PauseMax = pause.Between(0.1, 2);
    h.PauseHiss = pause.Below(2) == 1;
  }
  Random end = StreamOf(seed, 5);
  h.End = static_cast<Ending>(end.Below(7));
  // Length, tone and seconds are drawn whichever ending was picked, so each has a value ready if
  // the ending is later set by hand.
  h.EndLength = end.IntBetween(8, layout == Layout::Blocks ? 16 : 64);
  // Two periods on each side of 24: 12 and 20 are planned as 0 bits, 40 and 48 as 1 bits.
  constexpr int Tones[] = {12, 20, 40, 48};
  h.TonePeriod = Tones[end.Below(4)];
  h.EndSeconds = end.Between(0.05, 1);
  Random form = StreamOf(seed, 6);
  h.Form = static_cast<CycleForm>(form.Below(3));
  if (h.Form == CycleForm::Uneven)
    h.HighShare = form.Below(2) == 1 ? form.Between(0.35, 0.45) : form.Between(0.55, 0.65);
  h.Jitter = StreamOf(seed, 7).Between(0, 1.5);
  Random wow = StreamOf(seed, 8);
  if (wow.Below(2) == 1) {
    h.WowDepth = wow.Between(0.01, 0.03);
    h.WowHz = wow.Between(0.5, 10);
  }
  Random spread = StreamOf(seed, 9);
  if (spread.Below(2) == 1) h.LongSpread = spread.Between(0.05, 0.2);
  Random level = StreamOf(seed, 10);
  h.Level = static_cast<LevelForm>(level.Below(3));
  h.Amplitude = level.Between(50, 110);
  h.EnvelopeDepth = level.Between(0.1, 0.5);
  h.EnvelopeSeconds = level.Between(2, 10);
  h.RiseFrom = level.Between(0.5, 0.9);
  h.RiseCycles = level.IntBetween(50, 400);
  h.Noise = StreamOf(seed, 11).Between(0, 1.5);
  Random zeros = StreamOf(seed, 12);
  if (zeros.Below(2) == 1) {
    h.ZeroEnds = zeros.Between(0.2, 0.8);
    h.ZeroEndBytes = zeros.IntBetween(1, 8);
  }
  // A weak cycle keeps both halves out of the dead zone: where a high half
  // is lost the reader pairs each low half with the next high one from
  // there on, and across a change of bit those pairs are neither bit.
  const double lowest = h.Level == LevelForm::Envelope       ? 1 - h.EnvelopeDepth
                        : h.Level == LevelForm::RiseAtBlocks ? h.RiseFrom
                                                             : 1;
  // Has to follow the draws of amplitude and level form, since it depends on the quietest point
  // they allow. At amplitude 50 and an envelope depth of 0.5 the level is at least 8 / 25 = 0.32;
  // at a steady 100 it is 0.08.
  h.WeakLevel = std::max(h.WeakLevel, WeakestPeak / (h.Amplitude * lowest));
  return h;
}

// Uses the names SetHabit accepts, so a new habit needs a line in both. Numbers keep six
// significant digits: 0.123456789 prints as 0.123457.
std::string HabitsText(const Habits& h) {
  std::string text;
  const auto line = [&text](const char* name, const std::string& value) {
    text += name;
    text += ' ';
    text += value;
    text += '\n';
  };
  const auto num = [](double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return std::string(buffer);
  };
  line("leader-bits", num(h.LeaderBits));
  line("leader-vary", num(h.LeaderVary));
  line("header-leader-extra", num(h.HeaderLeaderExtra));
  line("weak-cycles", num(h.WeakCycles));
  line("weak-level", num(h.WeakLevel));
  line("missing-cycles", num(h.MissingCycles));
  line("gap-bytes", num(h.GapBytes));
  line("pause-share", num(h.PauseShare));
  line("pause-min", num(h.PauseMin));
  line("pause-max", num(h.PauseMax));
  line("pause-hiss", num(h.PauseHiss ? 1 : 0));
  line("end", EndingNames[static_cast<int>(h.End)]);
  line("end-length", num(h.EndLength));
  line("tone-period", num(h.TonePeriod));
  line("end-seconds", num(h.EndSeconds));
  line("form", FormNames[static_cast<int>(h.Form)]);
  line("high-share", num(h.HighShare));
  line("jitter", num(h.Jitter));
  line("wow-depth", num(h.WowDepth));
  line("wow-hz", num(h.WowHz));
  line("long-spread", num(h.LongSpread));
  line("level", LevelNames[static_cast<int>(h.Level)]);
  line("amplitude", num(h.Amplitude));
  line("envelope-depth", num(h.EnvelopeDepth));
  line("envelope-seconds", num(h.EnvelopeSeconds));
  line("rise-from", num(h.RiseFrom));
  line("rise-cycles", num(h.RiseCycles));
  line("noise", num(h.Noise));
  line("zero-ends", num(h.ZeroEnds));
  line("zero-end-bytes", num(h.ZeroEndBytes));
  line("seed", num(h.Seed));
  return text;
}

// Returns false for an unknown name, an unreadable value or one out of range. Range checks run
// after the value is stored, so habits should not be used further once this has returned false.
bool SetHabit(Habits& h, const std::string& name, const std::string& value) {
  if (name == "leader-bits") return Read(value, h.LeaderBits);
  if (name == "leader-vary") return Read(value, h.LeaderVary);
  if (name == "header-leader-extra") return Read(value, h.HeaderLeaderExtra);
  if (name == "weak-cycles") return Read(value, h.WeakCycles);
  if (name == "weak-level") return Read(value, h.WeakLevel);
  if (name == "missing-cycles") return Read(value, h.MissingCycles);
  if (name == "gap-bytes") return Read(value, h.GapBytes) && h.GapBytes >= 0 && h.GapBytes <= 2;
  if (name == "pause-share") return Read(value, h.PauseShare);
  if (name == "pause-min") return Read(value, h.PauseMin);
  if (name == "pause-max") return Read(value, h.PauseMax);
  if (name == "pause-hiss") return Read(value, h.PauseHiss);
  if (name == "end") return ReadName(value, EndingNames, h.End);
  if (name == "end-length") return Read(value, h.EndLength);
  if (name == "tone-period") return Read(value, h.TonePeriod) && h.TonePeriod >= 2;
  if (name == "end-seconds") return Read(value, h.EndSeconds);
  if (name == "form") return ReadName(value, FormNames, h.Form);
  // Strictly between 0 and 1, so that both halves of an uneven cycle get a share of the period.
  if (name == "high-share") return Read(value, h.HighShare) && h.HighShare > 0 && h.HighShare < 1;
  if (name == "jitter") return Read(value, h.Jitter);
  if (name == "wow-depth") return Read(value, h.WowDepth);
  if (name == "wow-hz") return Read(value, h.WowHz);
  if (name == "long-spread") return Read(value, h.LongSpread);
  if (name == "level") return ReadName(value, LevelNames, h.Level);
  if (name == "amplitude") return Read(value, h.Amplitude);
  if (name == "envelope-depth") return Read(value, h.EnvelopeDepth);
  // LevelAt divides by this, as it does by RiseCycles, so neither may be 0.
  if (name == "envelope-seconds") return Read(value, h.EnvelopeSeconds) && h.EnvelopeSeconds > 0;
  if (name == "rise-from") return Read(value, h.RiseFrom);
  if (name == "rise-cycles") return Read(value, h.RiseCycles) && h.RiseCycles > 0;
  if (name == "noise") return Read(value, h.Noise);
  if (name == "zero-ends") return Read(value, h.ZeroEnds) && h.ZeroEnds >= 0 && h.ZeroEnds <= 1;
  if (name == "zero-end-bytes")
    return Read(value, h.ZeroEndBytes) && h.ZeroEndBytes >= 1 && h.ZeroEndBytes <= 256;
  if (name == "seed") return Read(value, h.Seed);
  return false;
}

namespace {

// The tape with its data's zero ends (Habits::ZeroEnds) put in.
Tape WithZeroEnds(const Tape& tape, const Habits& habits) {
  Tape out = tape;
  if (habits.ZeroEnds <= 0) return out;
  Random random = StreamOf(habits.Seed, 102);
  std::vector<std::uint8_t>& data = out.Body;
  // Visits the end of each block and last the end of the data: 600 bytes give 256, 512 and 600,
  // after which `end` becomes 0 and the loop stops. An empty body never enters it.
  for (std::size_t end = std::min(data.size(), BlockSize); end > 0;
       end = end == data.size() ? 0 : std::min(data.size(), end + BlockSize)) {
    if (random.Unit() >= habits.ZeroEnds) continue;
    // Limited to the block's own bytes, so the zeros never reach back into the block before: for
    // the end at 600 at most 600 % 256 = 88, for a full block at most 256.
    const auto zeros =
        std::min<std::size_t>(static_cast<std::size_t>(random.IntBetween(1, habits.ZeroEndBytes)),
                              end % BlockSize == 0 ? BlockSize : end % BlockSize);
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(end - zeros),
              data.begin() + static_cast<std::ptrdiff_t>(end), 0);
  }
  return out;
}

}  // namespace

HabitTape RenderHabitTape(const Tape& original, const Habits& habits) {
  // Comes first, so that the plan and the image both see the data with its zeros in place.
  const Tape tape = WithZeroEnds(original, habits);
  const Plan plan = PlanTape(tape, habits);
  HabitTape out;
  // The noise has its own stream, so its draws do not disturb those made while planning.
  Renderer renderer{.H = habits, .Out = out.Recording, .Noise = StreamOf(habits.Seed, 101)};
  for (const Piece& piece : plan.Pieces) {
    if (piece.What == Piece::Cycle) {
      renderer.Cycle(piece);
    } else {
      // Missing cycles come this way as well and, with Hiss left false, are flat silence.
      renderer.Quiet(piece.Period, piece.Hiss);
    }
  }
  out.Recording.Mid(4);
  out.Image = PlannedImage(tape, plan);
  return out;
}

}  // namespace tapegen
