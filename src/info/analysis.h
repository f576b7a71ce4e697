#pragma once

// What cassinfo finds out about one recording: the file, the signal, the
// cycles, the tape, what cassdec would do with it, the findings and so the
// verdict, as one finished value. Everything here is computed from the
// core's own stages, from the file's bytes and its name alone: no file is
// opened and no platform code runs.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "front/answer.h"
#include "info/ending_cycle.h"
#include "info/file_kind.h"
#include "info/findings.h"
#include "signal/bit_stream.h"
#include "signal/recording_format.h"
#include "signal/sample_buffer.h"
#include "signal/slicing.h"
#include "signal/wav_chunks.h"
#include "signal/wav_header.h"
#include "tape/decode_recording.h"
#include "tape/programs.h"
#include "tape/tape_image.h"

namespace cassdec::info {

// How the samples slice, and their levels.
struct SignalSummary {
  std::int64_t Samples = 0;
  std::int64_t High = 0;
  std::int64_t Mid = 0;
  std::int64_t Low = 0;
  std::int64_t Clipped = 0;  // at 0 or 255
  double MeanLevel = 0;
};

// One stretch of the recording, for the picture: its samples, how many of
// them lie in the dead zone, and how many the cycles in it count, by the
// kind of cycle (see KindOfCount).
struct Slice {
  std::int64_t First = 0;  // index of its first sample in the file
  std::int64_t Samples = 0;
  std::int64_t Mid = 0;
  std::int64_t Noise = 0;
  std::int64_t Short = 0;
  std::int64_t Near = 0;
  std::int64_t Long = 0;
};

// The part of the recording that the picture and the listings show: the
// samples from index First up to, not including, End. With a Program, the
// slice of that program (numbered from 1): Analyse sets First and End to
// it once the programs are listed, or, where the recording holds no such
// program, to an empty view past the end.
struct Window {
  std::int64_t First = 0;
  std::int64_t End = std::numeric_limits<std::int64_t>::max();
  std::int32_t Program = 0;
  bool Whole() const { return Program == 0 && First == 0 && End == std::numeric_limits<std::int64_t>::max(); }
  bool Contains(std::int64_t sample) const { return sample >= First && sample < End; }
};

inline constexpr int SliceCount = 600;

// Cycles tallied by their count: the usual counts in a table, the rare long
// ones in a map, so that tallying a whole side stays a few instructions a
// cycle.
struct CountTally {
  std::array<std::int64_t, 256> Usual{};
  std::map<std::int32_t, std::int64_t> Rare;
  void Add(std::int32_t count) {
    if (count >= 0 && count < static_cast<std::int32_t>(Usual.size())) {
      ++Usual[static_cast<std::size_t>(count)];
    } else {
      ++Rare[count];
    }
  }
  // Count -> cycles, for the counts that occur.
  std::map<std::int32_t, std::int64_t> Histogram() const;
};

// The cycles that became bits, by the count compared with the threshold.
struct CycleSummary {
  std::map<std::int32_t, std::int64_t> Histogram;  // count -> cycles
  std::int64_t Cycles = 0;
  std::int64_t Long = 0;           // counts above the threshold: ones
  std::int32_t ShortPeak = -1;     // the most frequent count at or below the threshold; -1 for none
  std::int32_t LongPeak = -1;      // the most frequent count above it
  std::int64_t NearThreshold = 0;  // counts from NearThresholdLow to NearThresholdHigh
};

// Counts within two samples of the threshold's edge, which lies between
// CycleThreshold and the next count: a small speed error flips their bits.
inline constexpr std::int32_t NearThresholdLow = CycleThreshold - 1;
inline constexpr std::int32_t NearThresholdHigh = CycleThreshold + 2;

// "23 to 26": the counts near the threshold, for the reports.
std::string NearThresholdText();

// What a cycle's count makes of it: too short for either bit, a 0, a bit
// that a small speed error flips, or a 1.
enum class CycleKind { Noise, Short, Near, Long };
constexpr CycleKind KindOfCount(std::int32_t count) {
  if (count <= NoiseCount) return CycleKind::Noise;
  if (count >= NearThresholdLow && count <= NearThresholdHigh) return CycleKind::Near;
  return count > CycleThreshold ? CycleKind::Long : CycleKind::Short;
}

// The cycles past those cassdec decodes, where its bits were full: for the
// picture, demodulated on from where its capacity ends, as if it held more.
struct PastCapacity {
  std::int64_t First = -1;  // the file index where the capacity ends; -1 where the bits were not full
  std::map<std::int32_t, std::int64_t> Histogram;  // count -> cycles, of those that start in the view
};

// Why decoding stopped where it did.
enum class DecodingEnd {
  NotRun,          // the file was not decoded
  NoHeaderStart,   // no start byte before the search bound
  NoDataStart,     // a body's start byte is missing
  BodyBound,       // a stream ran to ten bits before the end
  NoFurtherBlock,  // no block can follow the last one
  NoBody,          // a type with no body
};

// One program of a recording: where it lies and what its slice, analysed
// as a recording of its own, gives. Positions are the whole recording's:
// file indices, and its findings' samples.
struct Program {
  std::int32_t Number = 0;  // from 1, in order
  ProgramPlace Place;
  std::string File;  // the slice's name beside the recording, as --split writes it
  // The first bytes of the header block its slice's decoding read (type,
  // name, start and length), where it found a start byte.
  std::optional<std::array<std::uint8_t, 20>> Header;
  std::vector<BodySection> Sections;  // as its slice's decoding read them
  Verdict Judged = Verdict::Fails;
  std::string VerdictLine;
  std::vector<Finding> Findings;
  // What cassdec does with the slice.
  std::vector<std::string> Stdout;
  std::vector<std::string> Stderr;
  int ExitStatus = 1;
  std::optional<std::int32_t> ImageBytes;
  // Whether its slice's header block has the signature.
  bool Signed() const;
};

struct Analysis {
  std::string Path;  // the name it was analysed under: the file's path, or the page's file name
  std::int64_t FileSize = -1;
  std::optional<WavDescription> Wav;  // once the header could be read
  FileKind Kind;                      // of a refused file that is no WAV, when known (FileKindOf)
  bool Accepted = false;              // cassdec takes the format
  std::string Error;                  // why the file could not be analysed; empty when it was

  Window View;  // what the slices cover
  SignalSummary Signal;
  std::vector<Slice> Slices;  // the samples in the view, in at most SliceCount equal stretches
  CycleSummary Cycles;
  RecordingTrace Trace;
  PastCapacity Past;   // the cycles after the trace's, in the slices and in Past.Histogram
  EndingCycle Ending;  // the cycle the samples end in, where the reader ran to their end
  std::vector<SectionEndCycle> SectionEnds;  // the header's and each section's last cycle read as a one
  std::unique_ptr<BitStream> Bits;
  std::unique_ptr<TapeImage> Image;
  DecodingEnd End = DecodingEnd::NotRun;

  // What cassdec would print on standard output and on standard error
  // (lines without terminators), its exit status and the image's size, and
  // why it would write no image.
  std::vector<std::string> Stdout;
  std::vector<std::string> Stderr;
  int ExitStatus = 1;
  std::optional<std::int32_t> ImageBytes;
  std::optional<Refusal> Refused;

  std::vector<Finding> Findings;
  // Every program on the recording, however long, each judged on its own:
  // one for a recording of one program.
  std::vector<Program> Programs;

  bool Decoded() const { return End != DecodingEnd::NotRun; }
  // Whether the view asks for a program that the recording does not hold.
  bool ProgramMissing() const {
    return View.Program > 0 && Accepted && static_cast<std::size_t>(View.Program) > Programs.size();
  }
  // Whether the header block was read: a start byte was found.
  bool HeaderRead() const { return Decoded() && End != DecodingEnd::NoHeaderStart; }
};

// What cassdec's output stage answers when it comes to write the image:
// nothing when it would write it, otherwise why not (OutputIsInput,
// CannotWrite).
using OutputStage = std::function<std::optional<Refusal>()>;

// Analyses the recording whose bytes are all in `bytes`, named `name`, as
// cassdec would: the checks it makes before it reads the samples, the
// samples described, sliced over `view`, demodulated and decoded, and the
// findings. Where the decoding gives an image, `output` is asked what
// writing it would answer; without it the image is taken to be written.
//
// It also lists every program on the recording (Programs), each judged on
// its own; with `slices`, each program's analysis and its slice are handed
// to it as they are analysed.
struct SliceFile;
using SliceSink = std::function<void(const Analysis&, const SliceFile&)>;
Analysis Analyse(SampleBuffer bytes, std::string name, const Window& view = {},
                 const OutputStage& output = {}, const SliceSink& slices = {});

// One program's slice as a recording of its own, without a copy of its
// samples: the canonical WAV header, then the samples where they lie in the
// whole recording's bytes (after the recording's header, so that at least
// WavHeaderSize bytes precede them there).
struct SliceFile {
  std::array<std::uint8_t, WavHeaderSize> Header{};
  std::span<const std::uint8_t> Samples;
  std::int32_t First = 0;  // the file index in the recording of its first sample
  // The slice as one file: the header, then the samples.
  std::vector<std::uint8_t> Joined() const;
};

// As Analyse, for one program's slice, analysed where its samples lie: its
// programs are not listed.
Analysis AnalyseSlice(const SliceFile& slice, std::string name);

// `a`, analysed as if its image were written, with what cassdec answers
// where the output stage refuses it after all: for a file written elsewhere
// than the one analysed, such as a repaired copy.
Analysis WithOutputRefused(Analysis a, Refusal refusal);

// The checks cassdec makes on a file before it reads the samples, from the
// file's first bytes `head` (all it has, up to HeadSize) and its size: too
// short for the header (a short read), a format it refuses, too large. The
// analysis of the refused file, or nothing when cassdec reads it on.
std::optional<Analysis> Admit(std::string name, std::span<const std::uint8_t> head, std::int64_t size);

// The analysis of a file that cassdec refuses before it reads its samples
// (NotFound, CannotOpen, InvalidFormat, TooLarge, IoFailure), of `size`
// bytes where known. `head` holds its first bytes where they were read (up
// to HeadSize): they describe a file refused for its format or size. `io`
// is the failure of an IoFailure.
Analysis RefusedFile(std::string name, Refusal refusal, std::int64_t size = -1,
                     std::span<const std::uint8_t> head = {}, IoStatus io = IoOk);

// The analysis of a file that shrank while its samples were read, from what
// was `measured` of it: that is not the file's, and cassdec stops with a
// short read. Its name, its size and whether its format was taken stay.
Analysis ShrunkFile(Analysis measured);

// The sample index at which bit `bit` was measured, or -1 past the bits.
std::int32_t SampleOfBit(const Analysis& analysis, std::int32_t bit);

// The bit position of each byte of the image, in order.
std::vector<std::int32_t> BitsOfImageBytes(const Analysis& analysis);

// The time of a sample as mm:ss.mmm.
std::string TimeOf(std::int64_t sample);

}  // namespace cassdec::info
