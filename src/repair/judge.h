#pragma once

// How a candidate repair is judged: by decoding its 8-bit WAV bytes with the
// converter's own stages. The search only compares ranks; what ranks a
// candidate is the judge's business, so a finer judgement plugs in as
// another Judge.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "info/analysis.h"
#include "signal/bit_stream.h"
#include "signal/sample_buffer.h"
#include "tape/decode_recording.h"
#include "tape/failure.h"
#include "tape/tape_image.h"

namespace cassdec::repair {

enum class Outcome { Fails, Suspect, Converts };  // worst first

struct Rank {
  Outcome Verdict = Outcome::Fails;
  bool MeetsLength = false;     // the body holds what the header's length asks for
  bool RegularSpacing = false;  // the blocks follow each other at even distances
  std::int64_t Progress = 0;    // body bytes read whole, up to what the length asks for
  std::int64_t Doubtful = 0;    // cycles inside the data too short for either bit or near the threshold
  std::int64_t Clean = 0;       // where no header was found: cycles that are clearly a 0 or a 1
};

// Whether `a` ranks above `b`: the verdict, then the length met, then even
// spacing, then more of the body read less a byte for each doubtful cycle,
// then fewer doubtful cycles, then more clean ones (which tells apart
// candidates that find no tape at all).
bool Better(const Rank& a, const Rank& b);

// A candidate is judged on the first part of the recording, where being cut
// short is no fault, or on the whole of it.
enum class Extent { Part, Whole };

// A WAV file's bytes through DecodeRecording, with the trace of where each
// part came from; nothing is printed.
struct Decoded {
  std::unique_ptr<BitStream> Bits = std::make_unique<BitStream>();
  std::unique_ptr<TapeImage> Image = std::make_unique<TapeImage>();
  RecordingTrace Trace;
  Failure Failed;
};
Decoded DecodeWav(std::span<const std::uint8_t> wav);

// cassinfo's analysis of a WAV file's bytes named `name`, the findings
// included: one decoding, as DecodeWav's.
info::Analysis AnalyseWav(std::span<const std::uint8_t> wav, const std::string& name);

// How many decodings DecodeWav and AnalyseWav have made in this process.
std::int64_t DecodingsMade();

// What the search reads of a candidate's decoding.
struct DecodedView {
  const BitStream& Bits;
  const TapeImage& Image;
  const RecordingTrace& Trace;
  bool Failed;
};

// A candidate judged: its rank, and the one decoding the rank was drawn
// from, which the search reads again rather than decoding the bytes twice.
// The decoder's own result, or cassinfo's analysis where the judge made
// one (which holds the same parts).
struct Judged {
  Rank Score;
  std::unique_ptr<Decoded> Decoding;
  std::unique_ptr<info::Analysis> Analysis;
};
DecodedView ViewOf(const Judged& judged);

using Judge = std::function<Judged(std::span<const std::uint8_t> wav, Extent extent)>;

// The rank of a decoding: a whole recording converts when decoding
// succeeds, the body meets the header's length and no cycle inside the data
// is doubtful, and is suspect when decoding succeeds otherwise or the tape
// has no header to tell. A part converts once its header with signature is
// read.
Rank RankOf(const DecodedView& decoded, Extent extent);

// The judge of the decoder's own result, ranked as above. Bytes too short
// or too long for a WAV file rank lowest, undecoded.
Judged JudgeByDecoding(std::span<const std::uint8_t> wav, Extent extent);

// The bytes of a WAV file as the samples the decoder reads, where they lie:
// it never writes them, and gives them back by doing nothing. They must
// outlive the buffer.
SampleBuffer BorrowedSamples(std::span<const std::uint8_t> wav);

// Whether the bytes fit a WAV file that the decoder reads.
bool DecodableSize(std::span<const std::uint8_t> wav);

}  // namespace cassdec::repair
