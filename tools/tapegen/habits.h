#pragma once

// The habits of a real tape that the recording format leaves open: how long
// each leader is, what lies between blocks and after the last one, the
// shape and timing of the cycles and the level. Each can be drawn from a
// seed or set by hand; a tape rendered with any of them still follows the
// format, so that a perfect reading gives the tape's image.

#include <cstdint>
#include <string>
#include <vector>

#include "tapegen/signal.h"
#include "tapegen/tape.h"

namespace tapegen {

// What follows the last block or the stream.
enum class Ending { Nothing, Zeros, Ones, Tone, Silence, SilenceWithHiss, Click };
enum class CycleForm { Square, HalfSine, Uneven };
enum class LevelForm { Steady, Envelope, RiseAtBlocks };

struct Habits {
  // Leaders. Each is LeaderBits long, plus or minus up to LeaderVary bits;
  // the header's is HeaderLeaderExtra bits longer. The first WeakCycles of
  // each leader are at WeakLevel of the level, and the MissingCycles before
  // them are silence of their length. A weak cycle whose high half falls in
  // the dead zone turns the reader's pairing of halves from there on, so
  // the draw keeps a weak cycle's peak at 8 or more from the centre.
  int LeaderBits = 64;
  int LeaderVary = 0;
  int HeaderLeaderExtra = 0;
  int WeakCycles = 0;
  double WeakLevel = 0.15;
  int MissingCycles = 0;
  // Between sections: GapBytes (0 to 2) bytes after each one that another
  // follows, the first its check byte (the sum of its bytes), never forming
  // a start byte; and in a share PauseShare of those places the motor stops
  // for PauseMin to PauseMax seconds, in dead-zone hiss or in silence.
  int GapBytes = 0;
  double PauseShare = 0;
  double PauseMin = 0.1;
  double PauseMax = 2;
  bool PauseHiss = false;
  // After the last block or the stream: EndLength bits of zeros or ones,
  // EndLength cycles of a tone of TonePeriod samples, EndSeconds of silence
  // (with dead-zone hiss), or a click of one short cycle amid silence.
  Ending End = Ending::Zeros;
  int EndLength = 8;
  int TonePeriod = 40;
  double EndSeconds = 0.5;
  // Cycles. HighShare of each cycle is its high half (0.5 unless Uneven);
  // each half moves by up to Jitter samples; the speed swings by WowDepth
  // (a share) WowHz times a second; a long cycle is up to LongSpread (a
  // share) longer or shorter, kept clear of the threshold.
  CycleForm Form = CycleForm::HalfSine;
  double HighShare = 0.5;
  double Jitter = 1.0;
  double WowDepth = 0;
  double WowHz = 1;
  double LongSpread = 0;
  // Level: the peak distance from the centre, its slow envelope (down to
  // 1 - EnvelopeDepth over EnvelopeSeconds), or a rise at each leader's
  // start from RiseFrom over RiseCycles cycles.
  LevelForm Level = LevelForm::Steady;
  double Amplitude = 90;
  double EnvelopeDepth = 0.4;
  double EnvelopeSeconds = 5;
  double RiseFrom = 0.3;
  int RiseCycles = 200;
  double Noise = 1.0;
  // The program's own data: in a share ZeroEnds of its 256-byte pieces
  // (each block, and each 256 bytes of a stream) the last 1 to
  // ZeroEndBytes bytes are zeros, as programs' tables, buffers and ends
  // often are. A block's zeros then run into the next leader.
  double ZeroEnds = 0;
  int ZeroEndBytes = 2;
  std::uint32_t Seed = 1;  // of the random stream that renders them
};

// The habits drawn from `seed`, each from its own random stream, so that
// changing how one is drawn leaves the others as they were. For a tape of
// blocks the ending holds at most 16 bits: with more the reader looks for
// another block.
Habits DrawHabits(std::uint32_t seed, Layout layout);

// The habits as "name value" lines, in the names SetHabit takes.
std::string HabitsText(const Habits& habits);

// Sets the habit `name` (as HabitsText names it) from `value`; false when
// there is no such habit or the value does not read.
bool SetHabit(Habits& habits, const std::string& name, const std::string& value);

struct HabitTape {
  Signal Recording;
  // The image a perfect reading gives: the header and body, and for a
  // stream the whole bytes its ending adds, read while two more bits follow.
  std::vector<std::uint8_t> Image;
};

// `original` (its header, body and layout; its leader and tail are the
// habits', and so are the zero bytes that end its data's pieces)
// rendered with `habits`.
HabitTape RenderHabitTape(const Tape& original, const Habits& habits);

}  // namespace tapegen
