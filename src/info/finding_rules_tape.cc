// The rules on the tape's structure: length, spacing, signature, start,
// trailing, unread, shifted, capacity.

#include <algorithm>
#include <cstdlib>

#include "front/commands.h"
#include "info/analysis.h"
#include "info/finding_rules.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"
#include "tape/programs.h"
#include "tape/report.h"

namespace cassdec::info {
namespace {

// A type B tape's blocks, against those its header's length asks for.
void BlocksLength(const Analysis& a, std::int32_t length, RuleOutput& out) {
  const std::vector<BodySection>& sections = a.Trace.Sections;
  const std::int32_t wanted = BlocksFor(length);
  const auto read = static_cast<std::int32_t>(sections.size());
  if (read < wanted) {
    Finding& f = out.Add(
        "The header announces " + Hex4(length) + " bytes (" + std::to_string(wanted) +
            " blocks), the body holds " + Hex4(read * DataBlockSize) + " (" +
            (wanted - read == 1 ? "block " + std::to_string(wanted)
                                : "blocks " + std::to_string(read + 1) + " to " + std::to_string(wanted)) +
            " missing).",
        true);
    PlaceAt(a, f, a.Trace.Cursor);
    f.Block = read + 1;
    f.Figures = {{"announced", length}, {"blocks_wanted", wanted}, {"blocks_read", read}};
  } else if (read > wanted) {
    Finding& f = out.Add("The header announces " + Hex4(length) + " bytes (" + std::to_string(wanted) +
                             " blocks), the body holds " + std::to_string(read) + " blocks (" +
                             (read - wanted == 1 ? "block " + std::to_string(read) + " is"
                                                 : "the last " + std::to_string(read - wanted) + " are") +
                             " extra).",
                         true);
    PlaceAt(a, f, sections[static_cast<std::size_t>(wanted)].Bit);
    f.Block = wanted + 1;
    f.Figures = {{"announced", length}, {"blocks_wanted", wanted}, {"blocks_read", read}};
  }
  // The last block read whole past the decoded bits holds zeros there: a
  // byte of which any bit lies past the end counts as one. Where a single
  // bit lies past it and the recording ends inside that bit's cycle, after
  // a first run as long as a zero's (a lowpass drew its last run past the
  // end, or the recording stopped there), that bit is the zero the image
  // holds.
  if (!sections.empty() && a.Trace.Cursor > a.Bits->N) {
    const std::int32_t bits = a.Trace.Cursor - a.Bits->N;
    const std::int32_t bytes = (bits + 7) / 8;
    const auto count = [](std::int32_t n, const char* unit) {
      return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    const bool zero = bits == 1 && a.Ending.IsZero();
    Finding& f = out.Add("Block " + std::to_string(read) + " runs " +
                             (bits < 8 ? count(bits, "bit") : count(bytes, "byte")) +
                             " past the end of the recording: the image holds zeros there." +
                             (zero ? " The recording ends inside that bit's cycle, after a first half as "
                                     "long as a zero's: the bit is a zero, as the image holds it."
                                   : ""),
                         !zero);
    PlaceAt(a, f, a.Bits->N - 1);
    f.Block = read;
    f.Figures = {{"bytes_past_end", bytes}};
  }
}

// A type O tape's stream, against the bytes its header's length asks for.
void StreamLength(const Analysis& a, std::int32_t length, RuleOutput& out) {
  const BodySection& stream = a.Trace.Sections.front();
  const std::int32_t bytes = stream.Bytes;
  if (StreamMeetsLength(bytes, length)) return;
  Finding& f = out.Add("The header announces " + Hex4(length) + " bytes, the stream holds " + Hex4(bytes) +
                           (bytes < length ? ": it ends early." : ": far more than the program."),
                       true);
  PlaceAt(a, f, stream.Bit + 8 * std::min(bytes, length));
  f.Block = 1;
  f.Figures = {{"announced", length}, {"read", bytes}};
}

// A type with no body, and yet the tape goes on for a block's worth of
// bits or more: the type byte was most likely misread, as when a bit slips
// early in the header.
void BodilessLength(const Analysis& a, std::uint8_t type, RuleOutput& out) {
  const std::int32_t end = HeaderEndBit(a.Trace.HeaderStart);
  const std::int32_t after = TapeBitsFrom(a, end);
  if (after < 8 + 8 * DataBlockSize) return;
  Finding& f =
      out.Add("The header's type (byte " + Hex4(type).substr(2) +
                  ") has no body, so the image holds the header alone, yet " + std::to_string(after) +
                  " more bits of tape follow it: the type byte is probably misread (bits slipped "
                  "in the header).",
              true);
  PlaceAt(a, f, end);
  f.Figures = {{"type", type}, {"bits_after", after}};
}

// The tone a deck writes after the tape, begun before the last byte the
// header's length asks for: bits were lost on the way there, and the body
// ran on into the tone for as many. A program's own ones stay within the
// recording's spread of long cycles; the tone's lie past it.
void ToneInsideBody(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const std::int32_t end = ExpectedEnd(a);
  if (a.Trace.Sections.empty() || end < 0 || facts.EndingFrom > end - ToneInsideBits) return;
  const std::int32_t inside = end - facts.EndingFrom;
  Finding& f =
      out.Add("The tone after the tape begins " + std::to_string(inside) +
                  " bits before the end of what the header's length asks for: bits were lost "
                  "inside the body (a cut or a dropout), and its last bytes were read from the tone.",
              true);
  PlaceAt(a, f, facts.EndingFrom);
  f.Block = static_cast<std::int32_t>(a.Trace.Sections.size());
  f.Figures = {{"tone_from", facts.EndingFrom}, {"body_end", end}, {"bits_inside", inside}};
}

}  // namespace

void LengthRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (!a.HeaderRead() || NoHeader(*a.Image)) return;
  const std::int32_t length = ProgramLength(*a.Image);
  const std::uint8_t type = ProgramType(*a.Image);
  if (type == TypeBlocks) {
    BlocksLength(a, length, out);
  } else if (type == TypeStream) {
    if (!a.Trace.Sections.empty()) StreamLength(a, length, out);
  } else {
    BodilessLength(a, type, out);
  }
  if (type == TypeBlocks || type == TypeStream) ToneInsideBody(facts, out);
}

void SpacingRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (!a.HeaderRead() || NoHeader(*a.Image) || ProgramType(*a.Image) != TypeBlocks) return;
  const std::vector<BodySection>& sections = a.Trace.Sections;
  if (sections.empty()) return;
  // The first leader out of place; what follows it is judged from it.
  const LeaderSpacing spacing = LeadersOf(*a.Bits, a.Trace.HeaderStart, sections);
  if (spacing.Uneven < 0) return;
  const auto i = static_cast<std::size_t>(spacing.Uneven);
  const BlockLeader& leader = spacing.Leaders[i];
  // The distances from each block's first bit to the next one's, as the
  // figures give them: the one ending at this block and the median.
  std::vector<std::int32_t> gaps;
  for (std::size_t k = 1; k < sections.size(); ++k) gaps.push_back(sections[k].Bit - sections[k - 1].Bit);
  const std::int32_t gap =
      i > 0 ? sections[i].Bit - sections[i - 1].Bit : sections[0].Bit - HeaderFirstBit(a.Trace.HeaderStart);
  std::int32_t usual = gap;
  if (!gaps.empty()) {
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    usual = gaps[gaps.size() / 2];
  }
  const auto block = static_cast<std::int32_t>(i + 1);
  const std::string before = i == 0 ? "the header" : "block " + std::to_string(block - 1);
  if (spacing.Early(i)) {
    // The section before ran into this leader: which side of the leader's
    // start a cut fell on, inside the section or at its end, cannot be told.
    const std::int32_t early = spacing.EarlyBits(leader);
    const std::string gapBytes = spacing.GapBytes == 0   ? ""
                                 : spacing.GapBytes == 1 ? " and the byte that follows each block"
                                                         : " and the " + std::to_string(spacing.GapBytes) +
                                                               " bytes that follow each block";
    Finding& f = out.Add("The leader of block " + std::to_string(block) + " begins " + std::to_string(early) +
                         " bits before the end of " + before + gapBytes + ": bits were lost inside " +
                         before + " (a cut or a dropout), or the recording was cut at its end.");
    PlaceAt(a, f, leader.Begins);
    f.Block = block - 1;
    f.Figures = {{"gap", gap},
                 {"usual_gap", usual},
                 {"leader_early", early},
                 {"ones_between", 0},
                 {"gap_bytes", spacing.GapBytes}};
    return;
  }
  const std::int32_t between = leader.Begins - leader.After;
  Finding& f = out.Add("Between the end of " + before + " and the leader of block " + std::to_string(block) +
                       " lie " + std::to_string(between) + " bits, " + std::to_string(leader.Ones) +
                       " of them ones, where at most a byte or two belong: a block was lost there, or " +
                       before + " was found where there is none.");
  PlaceAt(a, f, leader.After);
  f.Block = block;
  f.Figures = {{"gap", gap},
               {"usual_gap", usual},
               {"leader_early", 0},
               {"ones_between", leader.Ones},
               {"gap_bytes", spacing.GapBytes}};
}

void SignatureRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (!a.HeaderRead() || !NoHeader(*a.Image)) return;
  const std::int32_t start = a.Trace.HeaderStart;
  const int signatureBytes = SignatureBytes(a);
  const std::int32_t later = SignatureFrom(a, start + 1);
  std::string message = "A start byte and 256 bytes were found at " + TimeOf(SampleOfBit(a, start)) +
                        " but no signature (" + std::to_string(signatureBytes) +
                        " of its 4 bytes): the body was read as plain data.";
  // A tape's start byte follows a leader of zeros; one found without it
  // was found in noise.
  const bool leader = LeaderBefore(a, start);
  // Ones before it are a tape's data that the search passed over: the
  // header's own start byte was lost.
  const std::int32_t ones = OnesBefore(a, start);
  const bool passed = ones >= PassedOnes;
  // Plain data runs on after its first 256 bytes without a leader: one and
  // a start byte there begin a block, or a stream, of a tape whose header
  // was misread or lost.
  const std::int32_t inside = NextLeaderStart(*a.Bits, a.Trace.Cycles, HeaderEndBit(start));
  const bool damage = signatureBytes > 0 || later >= 0 || !leader || passed || inside >= 0;
  if (later >= 0) {
    message += " A header with its signature follows at " + TimeOf(SampleOfBit(a, later)) +
               ": the start byte was found in what comes before the tape.";
  } else if (signatureBytes > 0) {
    message += " The header is damaged or bits slipped.";
  } else if (!leader) {
    message += " No leader of zeros comes before it: it was probably read from noise.";
  } else if (passed) {
    message += " The " + std::to_string(start) + " bits before it hold " + std::to_string(ones) +
               " ones: the header's own start byte was probably lost, and this is a block's.";
  } else if (inside >= 0) {
    message += " A leader and a start byte follow at " + TimeOf(SampleOfBit(a, inside)) +
               ", as a block or a stream begins: this may be a tape whose header was misread or lost.";
  }
  Finding& f = out.Add(message, damage);
  PlaceAt(a, f, start);
  f.Figures = {{"signature_bytes", signatureBytes}, {"ones_before", ones}};
  if (later >= 0) f.Figures.push_back({"signed_start_byte", later});
  if (inside >= 0) f.Figures.push_back({"start_byte_inside", inside});
}

void StartRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (a.End != DecodingEnd::NoHeaderStart || SearchBound(*a.Bits) < 0) return;
  out.Add("The recording holds " + std::to_string(a.Bits->N) +
          " bits but no start byte: it may not be a tape of this kind, or its speed or level is off.")
      .Figures = {{"bits", a.Bits->N}};
}

void TrailingRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const std::int32_t end = ExpectedEnd(a);
  if (end < 0) return;
  const bool failed = a.ExitStatus != 0 && a.End == DecodingEnd::NoDataStart;
  const bool stream = ProgramType(*a.Image) == TypeStream;
  // A stream's tail of zeros past its length is what a tape ends with, and
  // ones or a steady tone are what a machine writes after it: a perfect
  // recording gives those bytes too. Noise there was added to the stream.
  const StreamTail tail =
      stream ? TailOf(facts, end, SectionEndBit(a.Trace.Sections.back())) : StreamTail::Zeros;
  const bool added = stream ? tail != StreamTail::Zeros : facts.Regions.back().First >= end;
  if (!failed && !added) return;
  // Cut where the tail after the last byte wanted ends, or where the
  // signal after it stops being a tail of zeros.
  const std::int32_t cut = CutAfter(a, end);
  const std::int32_t sample = SampleOfBit(a, cut);
  if (sample < 0) return;
  const std::int64_t keep = sample - (a.Wav && a.Wav->DataOffset >= 0 ? a.Wav->DataOffset : WavHeaderSize);
  const bool tape = stream && !failed && tail == StreamTail::Tape;
  const std::string trim =
      "Trim the recording at " + TimeOf(sample) + " (sample " + std::to_string(keep) + ")";
  Finding& f = out.Add(
      tape ? "Everything the header's length asks for was read; what follows it on the tape, ones or a "
             "steady tone, is in the image as a perfect recording gives it. " +
                 trim + " to keep the program alone."
           : std::string("Everything the header's length asks for was read; what follows ") +
                 (failed   ? "made decoding fail"
                  : stream ? "was added to the stream"
                           : "added a block") +
                 ". " + trim + ".",
      !failed && !tape);
  PlaceAt(a, f, cut);
  f.Figures = {{"trim_samples", static_cast<double>(keep)}};
  f.Commands = SoxAdvice(a.Path, "-trimmed.wav", {}, {"trim", "0", std::to_string(keep) + "s"});
}

void UnreadRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const LostByte lost = StreamLastByteLost(facts);
  if (lost.Unread < 0) return;
  const bool header = !NoHeader(*a.Image);
  Finding& f = out.Add(
      "The recording ends " + std::to_string(lost.Unread) +
      " bits after the stream's last byte read, or falls " +
      "silent there, and a byte is read only where ten bits follow its start: " +
      (header ? "the last byte the header's length asks for was not read, and the image lacks it."
              : "those bits, of the tape's own cycles and no tail of zeros, are most likely the program's "
                "last byte, which the image lacks.") +
      " Record the tape again with a moment of what follows it, or add a few cycles of zeros after the "
      "end of the recording, as --repair does.");
  PlaceAt(a, f, lost.Bit);
  f.Block = static_cast<std::int32_t>(a.Trace.Sections.size());
  f.Figures = {{"unread_bits", lost.Unread}, {"short_peak", facts.DataPeaks.Short}};
}

void ShiftedRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  const StreamFraming framing = StreamFramingOf(facts);
  if (framing.Off == 0) return;
  const std::string off = std::to_string(framing.Off) + (framing.Off == 1 ? " bit" : " bits");
  Finding& f =
      out.Add((framing.Tone ? "The tone after the stream begins " + off + " past a whole byte of it"
                            : "The stream's signal ends " + off + " past a whole byte of it") +
              ", where a stream is whole bytes and what follows it begins after its last: a number of bits "
              "that is no whole number of bytes was lost inside the stream (a cut or a dropout) or added "
              "to it, and the bytes after that place were read out of step.");
  // Where the recording ends inside the stream's last cycle, the signal
  // ends past the last bit read and past the recording: the finding lies
  // on that bit.
  PlaceAt(a, f, SampleOfBit(a, framing.Bit) >= 0 ? framing.Bit : a.Bits->N - 1);
  f.Block = static_cast<std::int32_t>(a.Trace.Sections.size());
  f.Figures = {{"bits_past_byte", framing.Off},
               {"stream_bit", a.Trace.Sections.back().Bit},
               {"end_bit", framing.Bit},
               {"tone", framing.Tone ? 1 : 0}};
}

void CapacityRule(const Facts& facts, RuleOutput& out) {
  const Analysis& a = facts.A;
  if (a.Trace.End != DemodulationEnd::BitStreamFull) return;
  // The cut matters where the image still needed bits from past it.
  const bool cut = !a.HeaderRead() || NoHeader(*a.Image) || ExpectedEnd(a) < 0;
  Finding& f = out.Add("The recording holds more cycles than the " + std::to_string(BitCapacity) +
                           " bits cassdec decodes; it stopped at " + TimeOf(SampleOfBit(a, a.Bits->N - 1)) +
                           (cut ? ", before the tape's end: the image is incomplete. Split the recording."
                                : ", after everything the header asks for."),
                       cut);
  PlaceAt(a, f, a.Bits->N - 1);
  f.Figures = {{"bits", a.Bits->N}};
}

}  // namespace cassdec::info
