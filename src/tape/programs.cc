#include "tape/programs.h"

#include <algorithm>
#include <memory>

#include "signal/bit_stream.h"
#include "signal/demodulate.h"
#include "signal/recording_format.h"
#include "signal/sample_buffer.h"
#include "signal/slicing.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec {
namespace {

bool IsHeaderAt(const BitStream& bits, std::int32_t p) {
  for (std::int32_t k = 0; k < HeaderSignatureSize; ++k) {
    if (ReadByteAt(bits, HeaderFirstBit(p) + 8 * k) != HeaderSignature) return false;
  }
  return true;
}

std::int32_t HeaderWord(const BitStream& bits, std::int32_t p, std::int32_t offset) {
  const std::int32_t at = HeaderFirstBit(p) + 8 * offset;
  return ReadByteAt(bits, at) | ReadByteAt(bits, at + 8) << 8;
}

// Whether bit `bit` is a zero of a leader: a short cycle, but no noise.
bool LeaderZero(const BitStream& bits, const CycleTrace& cycles, std::int32_t bit) {
  const auto i = static_cast<std::size_t>(bit);
  return bits.Bits[i] == 0 && cycles.Count[i] > NoiseCount;
}

// Whether bit `bit`'s cycle follows a gap: more dead-zone samples before
// or between its runs than a cycle of either bit lasts.
bool AfterGap(const BitStream& bits, const CycleTrace& cycles, std::int32_t bit) {
  if (bit + 1 >= bits.N) return false;
  const auto i = static_cast<std::size_t>(bit);
  return cycles.Start[i + 1] - cycles.Start[i] - cycles.Count[i] - 1 > 2 * CycleThreshold;
}

// The first of the leader's zeros that run up to bit `p`, after the last
// gap in them.
std::int32_t LeaderBefore(const BitStream& bits, const CycleTrace& cycles, std::int32_t p) {
  while (p > 0 && LeaderZero(bits, cycles, p - 1) && !AfterGap(bits, cycles, p)) --p;
  return p;
}

// One decoding's worth of bits from a file index on, and where each bit's
// cycle lies in the file.
struct Window {
  std::span<const std::uint8_t> File;
  std::int32_t From = 0;  // the file index of the first sample read
  bool Full = false;      // more cycles follow than the bits hold
  std::unique_ptr<BitStream> Bits = std::make_unique<BitStream>();
  CycleTrace Trace;

  void Read(std::int32_t from) {
    From = from;
    Full = DemodulateBits(SamplesFrom(File, from), *Bits, &Trace) == DemodulationEnd::BitStreamFull;
  }
  std::int32_t N() const { return Bits->N; }
  // The file index at which the measuring of bit `bit`'s cycle begins.
  std::int32_t StartOf(std::int32_t bit) const {
    return Trace.Start[static_cast<std::size_t>(bit)] - WavHeaderSize + From;
  }
  bool LeaderZero(std::int32_t bit) const { return cassdec::LeaderZero(*Bits, Trace, bit); }
  bool AfterGap(std::int32_t bit) const { return cassdec::AfterGap(*Bits, Trace, bit); }
  std::int32_t LeaderBefore(std::int32_t p) const { return cassdec::LeaderBefore(*Bits, Trace, p); }
  // The file index of the first run of bit `bit`'s cycle, past the
  // dead-zone samples its measuring skipped.
  // Found from the cycle's end back, so that a long quiet before it is not
  // walked through: its second run, the dead zone between, its first run.
  std::int32_t FirstRunOf(std::int32_t bit) const {
    const std::int32_t start = StartOf(bit);
    const auto level = [this](std::int32_t i) { return SliceSample(File[static_cast<std::size_t>(i)]); };
    if (bit + 1 >= N()) {
      std::int32_t at = start;
      while (at < static_cast<std::int32_t>(File.size()) && level(at) == Level::Mid) ++at;
      return at;
    }
    std::int32_t at = StartOf(bit + 1) - 2;  // the cycle's last sample: the one after it ended it
    const auto skip = [&](Level run) {
      while (at >= start && level(at) == run) --at;
    };
    skip(level(at));
    skip(Level::Mid);
    if (at >= start) skip(level(at));
    return at + 1;
  }
  // A file index that keeps the bits before `bit` and none from it on: in
  // the dead-zone samples before its cycle's first run, the gap where the
  // recording has one, in its middle or at most `margin` samples from the
  // side that the slice keeps (its start for one that ends there, its end
  // for one that begins there), so that a long quiet between programs is
  // in no slice.
  enum class Keeps { Before, After };
  std::int32_t CutBefore(std::int32_t bit, Keeps keeps) const {
    if (bit >= N()) return static_cast<std::int32_t>(File.size());
    constexpr auto Margin = static_cast<std::int32_t>(RecordingRate / 2);
    const std::int32_t start = StartOf(bit);
    const std::int32_t run = FirstRunOf(bit);
    const std::int32_t half = std::min((run - start) / 2, Margin);
    return keeps == Keeps::Before ? start + half : run - half;
  }
};

// The first start byte from `from` up to the search bound that begins a
// program: a header's, or one that a leader precedes. Past the bound, N.
std::int32_t NextProgramStart(const Window& w, std::int32_t from) {
  const BitStream& bits = *w.Bits;
  const std::int32_t bound = SearchBound(bits);
  if (from > bound) return bits.N;
  auto byte = ReadByteAt(bits, from);
  for (std::int32_t p = from; p <= bound; ++p) {
    if (byte == StartByte && (IsHeaderAt(bits, p) || p - w.LeaderBefore(p) >= LeaderBits)) return p;
    byte = static_cast<std::uint8_t>(byte >> 1 | bits.Bits[static_cast<std::size_t>(p) + 8] << 7);
  }
  return bits.N;
}

// The first header's start byte from `from` up to the search bound; past
// it, N.
std::int32_t NextHeader(const Window& w, std::int32_t from) {
  for (std::int32_t p = from; (p = NextProgramStart(w, p)) < w.N(); ++p) {
    if (IsHeaderAt(*w.Bits, p)) return p;
  }
  return w.N();
}

// A body's section search as the body reader makes it: the start byte's
// position, or -1 where there is none before the search bound.
std::int32_t NextSection(const BitStream& bits, std::int32_t from) {
  const StartSearch s = FindStartByte(bits, from);
  return s.Found && s.Position <= SearchBound(bits) ? s.Position : -1;
}

// What one program takes of the bits: the bit its slice cuts before, and
// whether the window held all of it.
struct Extent {
  std::int32_t Cut = 0;
  std::int32_t Sections = 0;
  bool Whole = true;
  // A headed program that holds fewer sections than its header asks for:
  // what follows it without a quiet between, read in step again, is its
  // own, not a program of its own.
  bool Short = false;
  // A program without a header that ends where a start byte follows noise:
  // that one is tried in the other step, and where it is no header there,
  // what follows is this program's own.
  bool Open = false;
};

// Where a leader ends in what may be a start byte read out of step: the
// cycles paired across their halves, the second half of one with the first
// of the next, as the reader pairs them after noise that ended on the wrong
// side. A 1 and a 0 then read as one cycle near the threshold, and the
// start byte as six or so ones: four ones at least after LeaderBits zeros,
// at a place that is no header's start byte. The first such place from
// `from` before `to`, or -1.
std::int32_t NextOutOfStep(const Window& w, std::int32_t from, std::int32_t to) {
  const BitStream& bits = *w.Bits;
  to = std::min(to, SearchBound(bits) + 1);
  std::int32_t zeros = from - w.LeaderBefore(from);
  for (std::int32_t e = from; e < to; ++e) {
    if (w.LeaderZero(e)) {
      ++zeros;
      continue;
    }
    if (zeros >= LeaderBits && (ReadByteAt(bits, e) & 0x0F) == 0x0F && !IsHeaderAt(bits, e)) return e;
    zeros = 0;
  }
  return -1;
}

// Whether a block's start byte at `q` follows a section that ends at
// `after` as the blocks of one program follow each other: a leader of
// LeaderBits zeros at least, which begins within the few bytes a tape puts
// after each block, so that no noise lies between them.
bool Follows(const Window& w, std::int32_t after, std::int32_t q) {
  const std::int32_t leader = w.LeaderBefore(q);
  return q - leader >= LeaderBits && leader - after <= 8 * MaxGapBytes + LeaderSlackBits;
}

// A headed program, from its header's start byte at `p`: the blocks or
// the stream its header asks for, up to the next header.
Extent HeadedExtent(const Window& w, std::int32_t p) {
  const BitStream& bits = *w.Bits;
  const std::uint8_t type = ReadByteAt(bits, HeaderFirstBit(p) + 8 * ProgramTypeOffset);
  const std::int32_t length = HeaderWord(bits, p, ProgramLengthOffset);
  Extent e;
  std::int32_t end = HeaderEndBit(p);
  const auto sampleOf = [&w](std::int32_t bit) { return w.StartOf(std::min(bit, w.N() - 1)); };
  std::int32_t cutShort = -1;  // the leader of a header inside a section
  const auto section = [&](std::int32_t q, std::int32_t bytes) {
    if (q < 0) {
      e.Whole = !w.Full;  // the section may lie past the bits read
      return false;
    }
    if (IsHeaderAt(bits, q)) return false;
    // A leader before it that ends out of step may be the next program's
    // header: the program ends there, and that leader is tried apart.
    for (std::int32_t o = end; (o = NextOutOfStep(w, o, q)) >= 0; ++o) {
      if (ReadByteAt(bits, o) != StartByte) return false;
    }
    end = q + 8 + 8 * bytes;
    ++e.Sections;
    // A section's bytes run on without a leader: a header's start byte
    // behind one, inside them, begins the next program, and this section
    // was cut short before it (a cut or a dropout).
    for (std::int32_t h = q + 8; h < std::min(end, bits.N); ++h) {
      if (ReadByteAt(bits, h) == StartByte && IsHeaderAt(bits, h) && h - w.LeaderBefore(h) >= LeaderBits) {
        cutShort = w.LeaderBefore(h);
        return false;
      }
    }
    return true;
  };
  if (type == TypeBlocks) {
    constexpr auto Tenth = static_cast<std::int32_t>(RecordingRate / 10);  // of a second, in samples
    // The blocks asked for, then any that follow on as the program's own
    // follow each other, and as closely (twice the longest way from one to
    // the next, in bits and in samples, the header's leader included): a
    // misread length does not make a program of its last blocks, while a
    // program after a gap is one of its own.
    std::int32_t nearBits = 2 * (p - w.LeaderBefore(p)) + LeaderBits;
    std::int32_t nearSamples = 2 * (w.StartOf(p) - w.StartOf(w.LeaderBefore(p))) + Tenth;
    for (std::int32_t i = 0;; ++i) {
      const std::int32_t after = end;
      const std::int32_t q = NextSection(bits, end);
      if (i >= BlocksFor(length) && !(q >= 0 && Follows(w, after, q) && q - after <= nearBits &&
                                      w.StartOf(q) - sampleOf(after) <= nearSamples))
        break;
      if (!section(q, DataBlockSize)) break;
      nearBits = std::max(nearBits, 2 * (q - after) + LeaderBits);
      nearSamples = std::max(nearSamples, 2 * (w.StartOf(q) - sampleOf(after)) + Tenth);
    }
    e.Short = e.Sections < BlocksFor(length);
  } else if (type == TypeStream) {
    section(NextSection(bits, end), length);
    e.Short = e.Sections == 0;
  }
  if (cutShort >= 0) {
    e.Cut = cutShort;
    return e;
  }
  if (w.Full && end > StreamBound(bits)) e.Whole = false;
  e.Cut = std::min(CutAfterBody(end), bits.N);
  return e;
}

// Programs lie apart by this many samples of quiet at least (dead zone,
// or cycles too short for a bit): more than a tape pauses between blocks.
inline constexpr std::int32_t ApartSamples = 3 * RecordingRate / 4;

// Whether the leader that begins at bit `leader` follows quiet that sets
// it apart from what lies before.
bool AfterQuiet(const Window& w, std::int32_t leader) {
  std::int32_t k = leader;
  while (k > 0 && w.Trace.Count[static_cast<std::size_t>(k - 1)] <= NoiseCount) --k;
  return w.FirstRunOf(leader) - w.StartOf(k) >= ApartSamples;
}

// Whether noise comes right before the leader that begins at bit `leader`:
// NoiseBefore cycles too short for a bit among the LeaderBits before it,
// where between a tape's blocks none are.
inline constexpr std::int32_t NoiseBefore = 4;

bool AfterNoise(const Window& w, std::int32_t leader) {
  std::int32_t noise = 0;
  for (std::int32_t i = std::max(leader - LeaderBits, 0); i < leader; ++i) {
    noise += w.Trace.Count[static_cast<std::size_t>(i)] <= NoiseCount ? 1 : 0;
  }
  return noise >= NoiseBefore;
}

// Cycles longer than this are no bit of a tape's, even slowed or muffled
// (a 1 lasts about 1.3 times the threshold): a level held off the dead
// zone, as an offset gives a pause.
inline constexpr std::int32_t LongestBit = 4 * CycleThreshold;

bool BitCycle(const Window& w, std::int32_t bit) {
  const std::int32_t count = w.Trace.Count[static_cast<std::size_t>(bit)];
  return count > NoiseCount && count <= LongestBit;
}

// Where the bits of a program without a header end, from `cut` back to
// `from` at most: after its last cycle that is a bit. Its stream or its
// blocks run on without a gap, and a block follows a gap with its leader
// and start byte, so the cycles after the last gap (or a pause held off
// the centre) that are fewer than a leader's bits (a click's, or a few of
// hiss's crossings) are none of its.
// The bit to cut before.
std::int32_t BitsEnd(const Window& w, std::int32_t from, std::int32_t cut) {
  for (;;) {
    while (cut > from && !BitCycle(w, cut - 1)) --cut;
    // The first cycle after the last gap, or after a cycle too long for a
    // bit.
    std::int32_t after = cut - 1;
    while (after > from && !w.AfterGap(after) &&
           w.Trace.Count[static_cast<std::size_t>(after) - 1] <= LongestBit)
      --after;
    if (after <= from) return cut;
    std::int32_t bits = 0;
    for (std::int32_t i = after; i < cut; ++i) bits += BitCycle(w, i);
    if (bits >= LeaderBits) return cut;
    cut = after;
  }
}

// A program without a header, from its start byte at `p`: everything up
// to the next header's leader, a leader that ends in a start byte out of
// step, which may be a header's, or a leader after quiet, less what
// follows its bits (BitsEnd).
Extent HeadlessExtent(const Window& w, std::int32_t p) {
  Extent e;
  std::int32_t next = NextHeader(w, p + 8);
  for (std::int32_t q = p + 8; (q = NextProgramStart(w, q)) < next; ++q) {
    if (AfterQuiet(w, w.LeaderBefore(q))) {
      next = q;
      break;
    }
  }
  for (std::int32_t q = p + 8; (q = NextOutOfStep(w, q, next)) >= 0; ++q) {
    // One that reads as a start byte may still be out of step, where noise
    // comes before its leader: a header read in the other step is tried.
    if (ReadByteAt(*w.Bits, q) != StartByte) {
      next = q;
      break;
    }
    if (AfterNoise(w, w.LeaderBefore(q))) {
      next = q;
      e.Open = true;
      break;
    }
  }
  const std::int32_t limit = next < w.N() ? std::max(w.LeaderBefore(next), p + 8) : w.N();
  e.Cut = BitsEnd(w, p + 8, limit);
  // A stream's byte is read where ten bits follow its start (StreamBound):
  // where the program ends in a byte of data, not a tail of zeros, the two
  // cycles after it are kept too, whatever they are, so that it is read.
  bool tail = true;
  for (std::int32_t i = std::max(e.Cut - 8, p + 8); i < e.Cut; ++i)
    tail = tail && w.Bits->Bits[static_cast<std::size_t>(i)] == 0;
  if (!tail) e.Cut = std::min(e.Cut + 2, limit);
  e.Whole = next < w.N() || !w.Full;
  for (std::int32_t q = p; q < e.Cut; q = NextProgramStart(w, q + 8)) ++e.Sections;
  return e;
}

// The file index where the second run of bit `bit`'s cycle begins: a
// reading from there pairs the cycles' halves the other way.
std::int32_t SecondRunOf(std::span<const std::uint8_t> file, std::int32_t start) {
  const auto size = static_cast<std::int32_t>(file.size());
  const auto level = [&](std::int32_t i) { return SliceSample(file[static_cast<std::size_t>(i)]); };
  while (start < size && level(start) == Level::Mid) ++start;
  const Level first = start < size ? level(start) : Level::Mid;
  while (start < size && level(start) == first) ++start;
  while (start < size && level(start) == Level::Mid) ++start;
  return start;
}

}  // namespace

std::int32_t NextLeaderStart(const BitStream& bits, const CycleTrace& cycles, std::int32_t from) {
  for (std::int32_t p = std::max(from, 0); p <= SearchBound(bits); ++p) {
    if (ReadByteAt(bits, p) == StartByte && p - LeaderBefore(bits, cycles, p) >= LeaderBits) return p;
  }
  return -1;
}

std::vector<ProgramPlace> FindPrograms(std::span<const std::uint8_t> file) {
  std::vector<ProgramPlace> places;
  const auto size = static_cast<std::int32_t>(file.size());
  if (size <= WavHeaderSize) return places;
  Window w;
  w.File = file;
  // A leader that ends out of step is read again with its cycles' halves
  // paired the other way: a trial, kept where a start byte then ends the
  // leader, and otherwise read again as it was.
  bool trial = false;
  std::int32_t restore = 0;   // the file index to read from as before
  std::int32_t until = 0;     // the file index by which the start byte must begin
  bool wasStart = false;      // a start byte ended the leader before
  std::int32_t settled = -1;  // places out of step up to this file index were tried
  bool shortBefore = false;   // the last program placed may go on (Extent::Short, Extent::Open)
  for (std::int32_t from = WavHeaderSize; from < size;) {
    w.Read(from);
    const BitStream& bits = *w.Bits;
    if (trial) {
      const std::int32_t p = NextProgramStart(w, 0);
      // A header's start byte there is kept; a start byte of no header
      // only where there was none before.
      const bool kept = p < bits.N && w.StartOf(p) <= until && (IsHeaderAt(bits, p) || !wasStart);
      settled = until;
      trial = false;
      if (!kept) {
        from = restore;
        continue;
      }
    }
    std::int32_t floor = 0;  // the bits before it belong to a program already placed
    std::int32_t restart = -1;
    for (std::int32_t p = NextProgramStart(w, 0);; p = NextProgramStart(w, floor)) {
      for (std::int32_t q = floor; (q = NextOutOfStep(w, q, std::min(p + 1, bits.N))) >= 0; ++q) {
        if (w.StartOf(q) <= settled) continue;
        const std::int32_t leader = std::max(w.LeaderBefore(q), floor);
        // Somewhat past where the start byte begins either way.
        trial = true;
        restore = w.StartOf(leader);
        until = w.StartOf(std::min(q + 8, bits.N - 1));
        wasStart = ReadByteAt(bits, q) == StartByte;
        from = SecondRunOf(file, w.StartOf(leader));
        break;
      }
      if (trial || p >= bits.N) break;
      const bool headed = IsHeaderAt(bits, p);
      Extent e = headed ? HeadedExtent(w, p) : HeadlessExtent(w, p);
      const std::int32_t leader = std::max(w.LeaderBefore(p), floor);
      if (!e.Whole && leader > 0) {
        restart = leader;  // read again from its leader, with the whole program in view
        break;
      }
      if (!headed && shortBefore && !AfterQuiet(w, leader)) {
        // The rest of a damaged program, in step again, or what follows a
        // program without a header where no header was found after noise:
        // its own.
        ProgramPlace& before = places.back();
        before.Sections += e.Sections;
        if (!e.Whole) {
          before.Cut = true;
          e.Cut = bits.N - 1;
        }
        before.End = w.CutBefore(e.Cut, Window::Keeps::Before);
        shortBefore = e.Open;
        floor = std::max(e.Cut, p + 1);
        if (before.Cut) {
          restart = e.Cut;
          break;
        }
        continue;
      }
      ProgramPlace place;
      place.First =
          leader == 0 && from == WavHeaderSize ? WavHeaderSize : w.CutBefore(leader, Window::Keeps::After);
      place.StartByte = w.StartOf(p);
      place.Headed = headed;
      place.Name.fill(' ');
      for (std::int32_t i = 0; headed && i < ProgramNameSize; ++i) {
        place.Name[static_cast<std::size_t>(i)] =
            ReadByteAt(bits, HeaderFirstBit(p) + 8 * (ProgramNameOffset + i));
      }
      place.Sections = e.Sections;
      if (!e.Whole) {
        // Longer than one decoding holds: cut where the bits end.
        place.Cut = true;
        e.Cut = bits.N - 1;
      }
      place.End = w.CutBefore(e.Cut, Window::Keeps::Before);
      places.push_back(place);
      shortBefore = headed ? e.Short : e.Open;
      floor = std::max(e.Cut, p + 1);
      if (place.Cut) {
        restart = e.Cut;
        break;
      }
    }
    if (trial) continue;
    if (!w.Full) break;
    if (restart < 0) {
      // A program's leader and header may begin in the last bits read.
      restart = std::max(floor, bits.N - HeaderEndBit(LeaderBits) - 16);
    }
    from = w.StartOf(restart);
  }
  return places;
}

}  // namespace cassdec
