/*
 * Decodes a candidate's WAV bytes and condenses the result into a Rank that can be compared.
 * JudgeByDecoding runs the decoder, ViewOf presents its result or an analysis in one shape, RankOf
 * scores that view from the trace, and Better orders two scores. DecodeWav and AnalyseWav share a
 * process-wide count of decodings.
 */
#include "repair/judge.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <tuple>

#include "info/analysis.h"
#include "info/findings.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/decode_recording.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::repair {

SampleBuffer BorrowedSamples(std::span<const std::uint8_t> wav) {
  SampleBuffer borrowed;
  // The buffer takes a mutable pointer, hence the cast; its release function does nothing because
  // the caller keeps ownership.
  borrowed.Bytes = {const_cast<std::uint8_t*>(wav.data()),
                    SampleRelease{.Unmap = [](std::uint8_t*, std::size_t) {}, .Length = wav.size()}};
  // Bytes beyond MaxWavFileSize are left out of the buffer's size without notice, so callers check
  // DecodableSize first where that matters.
  borrowed.Size = static_cast<std::int32_t>(std::min<std::size_t>(wav.size(), MaxWavFileSize));
  return borrowed;
}

namespace {
// Atomic, so decodings running on several threads are all counted.
std::atomic<std::int64_t> Decodings{0};
}  // namespace

std::int64_t DecodingsMade() { return Decodings.load(); }

Decoded DecodeWav(std::span<const std::uint8_t> wav) {
  ++Decodings;
  Decoded d;
  d.Failed = DecodeRecording(
      BorrowedSamples(wav), *d.Bits, *d.Image, TapeText::MaskControls, [](std::string_view) {}, &d.Trace);
  return d;
}

info::Analysis AnalyseWav(std::span<const std::uint8_t> wav, const std::string& name) {
  ++Decodings;
  return info::Analyse(BorrowedSamples(wav), name);
}

DecodedView ViewOf(const Judged& j) {
  // An analysis that holds bits takes precedence; otherwise Decoding must not be null. The view
  // refers into whichever is used, so it must not outlive the Judged.
  if (j.Analysis != nullptr && j.Analysis->Bits != nullptr) {
    const info::Analysis& a = *j.Analysis;
    return {.Bits = *a.Bits, .Image = *a.Image, .Trace = a.Trace, .Failed = a.ExitStatus != 0};
  }
  const Decoded& d = *j.Decoding;
  return {.Bits = *d.Bits, .Image = *d.Image, .Trace = d.Trace, .Failed = d.Failed.has_value()};
}

bool DecodableSize(std::span<const std::uint8_t> wav) {
  return wav.size() >= static_cast<std::size_t>(WavHeaderSize) &&
         wav.size() <= static_cast<std::size_t>(MaxWavFileSize);
}

namespace {

// A cycle too short for either bit, or one whose bit a small speed error
// flips.
bool Doubtful(std::int32_t count) {
  const info::CycleKind kind = info::KindOfCount(count);
  return kind == info::CycleKind::Noise || kind == info::CycleKind::Near;
}

}  // namespace

bool Better(const Rank& a, const Rank& b) {
  // A doubtful cycle costs about the byte it is in.
  return std::tuple(a.Verdict, a.MeetsLength, a.RegularSpacing, a.Progress - a.Doubtful, -a.Doubtful,
                    a.Clean) > std::tuple(b.Verdict, b.MeetsLength, b.RegularSpacing, b.Progress - b.Doubtful,
                                          -b.Doubtful, b.Clean);
}

Judged JudgeByDecoding(std::span<const std::uint8_t> wav, Extent extent) {
  Judged j;
  // Bytes of an unusable size still get an empty Decoded, so that ViewOf has something to refer
  // to, and keep the default, lowest rank.
  j.Decoding = std::make_unique<Decoded>(DecodableSize(wav) ? DecodeWav(wav) : Decoded{});
  if (DecodableSize(wav)) j.Score = RankOf(ViewOf(j), extent);
  return j;
}

Rank RankOf(const DecodedView& d, Extent extent) {
  Rank rank;
  const RecordingTrace& trace = d.Trace;
  const BitStream* bits = &d.Bits;
  const TapeImage* image = &d.Image;
  const bool failure = d.Failed;
  // Without a header the verdict stays Fails, and the clean cycles are the one figure that
  // separates such candidates.
  if (trace.HeaderStart < 0) {
    for (std::int32_t bit = 0; bit < bits->N; ++bit) {
      rank.Clean += Doubtful(trace.Cycles.Count[static_cast<std::size_t>(bit)]) ? 0 : 1;
    }
    return rank;
  }
  // Inside the data: the header block and each section read, not the
  // searches between them.
  const auto doubtful = [&](std::int64_t from, std::int64_t bytes) {
    // Clipped to the bits decoded, as a section may run past the end: 4 bytes from bit 100 cover
    // bits 100 to 131.
    for (std::int64_t bit = from; bit < std::min<std::int64_t>(from + 8 * bytes, bits->N); ++bit) {
      rank.Doubtful += Doubtful(trace.Cycles.Count[static_cast<std::size_t>(bit)]) ? 1 : 0;
    }
  };
  doubtful(trace.HeaderStart, HeaderBlockSize + 1);
  for (const BodySection& s : trace.Sections) doubtful(s.Bit, s.Bytes);
  const std::int64_t asked = AskedBodyBytes(*image);
  std::int64_t whole = 0;  // bytes of the sections read from decoded bits only
  for (const BodySection& s : trace.Sections) {
    if (SectionEndBit(s) <= bits->N) whole += s.Bytes;
  }
  // Bytes beyond the length asked for earn nothing: 5,000 read of 4,096 asked count as 4,096. A
  // negative length sets no cap.
  rank.Progress = asked < 0 ? whole : std::min(whole, asked);
  rank.RegularSpacing = RoughlyEvenlySpaced(trace.Sections);
  const std::int64_t body = image->LastIndex + 1 - HeaderBlockSize;
  // A part returns before the decoder's failure is looked at, since a recording cut short may well
  // fail to decode.
  if (extent == Extent::Part) {
    rank.MeetsLength = asked >= 0 && whole >= asked;
    rank.Verdict = NoHeader(*image) ? Outcome::Suspect : Outcome::Converts;
    return rank;
  }
  rank.MeetsLength = BodyMeetsLength(*image, static_cast<std::int32_t>(body));
  if (failure) {
    rank.Verdict = Outcome::Fails;
  } else {
    // A single doubtful cycle is enough to make a whole recording suspect, even when its length is
    // right.
    rank.Verdict = rank.MeetsLength && rank.Doubtful == 0 ? Outcome::Converts : Outcome::Suspect;
  }
  return rank;
}

}  // namespace cassdec::repair
