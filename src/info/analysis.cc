/*
 * Builds the finished analysis of one recording from its bytes. A file first passes the admission
 * checks; then its programs are listed where a sink pointer is given, a view of one program is
 * resolved to sample bounds, and the samples are summarised, decoded and their cycles spread over
 * the slices. The findings come last because they are computed from the filled analysis, and they
 * are computed again when the output is refused afterwards. A file refused early, or one that
 * shrank, gets a short analysis without any decoding.
 */
#include "info/analysis.h"

#include <algorithm>
#include <cstdio>

#include "front/admit.h"
#include "front/output_path.h"
#include "info/level_counts.h"
#include "info/programs.h"
#include "info/slice_cycles.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::info {
namespace {

// Adds the counts of `n` samples from `first` to the summary.
void AddLevels(const SampleBuffer& samples, std::int64_t first, std::int64_t n, SignalSummary& s,
               std::int64_t& sum, Slice* slice) {
  const LevelCounts part = CountLevels(samples.Bytes.get() + first, n);
  if (slice != nullptr) slice->Mid = n - part.High - part.Low;
  s.High += part.High;
  s.Low += part.Low;
  s.Clipped += part.Clipped;
  sum += part.Sum;
}

// Counts the values slice by slice over the view, and adds them up for the
// whole recording; outside the view they are counted in one go.
SignalSummary Summarise(const SampleBuffer& samples, const Window& view, std::vector<Slice>& slices) {
  SignalSummary s;
  slices.clear();
  // With nothing after the header all counts stay zero, and the mean below is not divided by zero.
  if (samples.Size <= WavHeaderSize) return s;
  s.Samples = samples.Size - WavHeaderSize;
  const std::int64_t first = std::clamp<std::int64_t>(view.First, WavHeaderSize, samples.Size);
  // The end is clamped to no less than the start, so a view past the file or a reversed one
  // becomes an empty stretch, and the stretches before, in and after the view still cover each
  // sample exactly once.
  const std::int64_t end = std::clamp<std::int64_t>(view.End, first, samples.Size);
  std::int64_t sum = 0;
  AddLevels(samples, WavHeaderSize, first - WavHeaderSize, s, sum, nullptr);
  const std::int64_t shown = end - first;
  // No more slices than samples, so that none is empty.
  const std::int64_t count = std::min<std::int64_t>(SliceCount, shown);
  for (std::int64_t i = 0; i < count; ++i) {
    Slice slice;
    // A slice ends where the next begins because both bounds use the same rounding, so there is no
    // gap or overlap. With 1000 samples in 600 slices the bounds are 0, 1, 3, 5, 6 and so on,
    // giving sizes 1, 2, 2, 1.
    slice.First = first + shown * i / count;
    slice.Samples = first + shown * (i + 1) / count - slice.First;
    AddLevels(samples, slice.First, slice.Samples, s, sum, &slice);
    slices.push_back(slice);
  }
  AddLevels(samples, end, samples.Size - end, s, sum, nullptr);
  s.Mid = s.Samples - s.High - s.Low;
  s.MeanLevel = static_cast<double>(sum) / static_cast<double>(s.Samples);
  return s;
}

CycleSummary SummariseCycles(const CycleTrace& trace) {
  CycleSummary c;
  CountTally tally;
  for (const std::int32_t count : trace.Count) tally.Add(count);
  c.Histogram = tally.Histogram();
  c.Cycles = static_cast<std::int64_t>(trace.Count.size());
  std::int64_t shortBest = 0, longBest = 0;
  for (const auto& [count, cycles] : c.Histogram) {
    const bool isLong = count > CycleThreshold;
    if (isLong) c.Long += cycles;
    // Near overlaps both sides of the threshold. With near counts of 23 to 26 the threshold is 24,
    // so a count of 25 adds to Long and to NearThreshold, while 23 adds to NearThreshold alone.
    if (KindOfCount(count) == CycleKind::Near) c.NearThreshold += cycles;
    std::int64_t& best = isLong ? longBest : shortBest;
    // The histogram runs from low to high counts and a tie does not replace the best, so the
    // lowest of equally frequent counts becomes the peak.
    if (cycles > best) {
      best = cycles;
      (isLong ? c.LongPeak : c.ShortPeak) = count;
    }
  }
  return c;
}

DecodingEnd EndOf(const Failure& failure, const TapeImage& image) {
  // The failure is settled before the image is looked at, so the program type decides only after a
  // decoding that succeeded.
  if (failure == FailureKind::HeaderStartNotFound) return DecodingEnd::NoHeaderStart;
  if (failure) return DecodingEnd::NoDataStart;
  if (NoHeader(image) || ProgramType(image) == TypeStream) return DecodingEnd::BodyBound;
  return ProgramType(image) == TypeBlocks ? DecodingEnd::NoFurtherBlock : DecodingEnd::NoBody;
}

// Describes, slices, demodulates and decodes a whole file that cassdec
// admits, as cassdec would, filling everything up to the output stage. Its
// first bytes are `head` (the header at least); only those of `samples`
// from WavHeaderSize on are read.
void Measure(SampleBuffer samples, std::span<const std::uint8_t> head, Analysis& a) {
  a.FileSize = samples.Size;
  a.Wav = DescribeWav(head, samples.Size);
  a.Accepted = true;
  a.Signal = Summarise(samples, a.View, a.Slices);
  a.Bits = std::make_unique<BitStream>();
  a.Image = std::make_unique<TapeImage>();
  // The samples stay, for the cycles past the capacity, until this returns.
  const std::span<const std::uint8_t> file(samples.Bytes.get(), static_cast<std::size_t>(samples.Size));
  const Failure failure = DecodeRecording(
      SamplesFrom(file, WavHeaderSize), *a.Bits, *a.Image, TapeText::Raw,
      [&a](std::string_view line) { a.Stdout.emplace_back(line); }, &a.Trace);
  // The refusal goes after the lines the decoding has already reported, which keeps Stdout in the
  // order of printing.
  if (failure) {
    a.Refused = RefusalOf(*failure);
    a.Stdout.push_back(RefusalLine(*a.Refused, a.Path));
  }
  a.Cycles = SummariseCycles(a.Trace.Cycles);
  // Needs the slices that Summarise laid out above.
  AddCyclesToSlices(a.Trace.Cycles, a.Slices);
  // Past and Ending exclude each other: with the bits full the demodulation stopped for lack of
  // room, so its further cycles are followed instead of looking for the one the samples end in.
  // The member not set here keeps its default.
  if (a.Trace.End == DemodulationEnd::BitStreamFull) {
    a.Past = CyclesPast(file, a.Trace.Cycles, a.View, a.Slices);
  } else {
    a.Ending = EndingCycleOf(file, a.Trace.Cycles);
  }
  if (a.Trace.HeaderStart >= 0) {
    // The end positions are one past the last bit, hence the minus one here and for the sections.
    std::vector<std::int32_t> lastBits = {HeaderEndBit(a.Trace.HeaderStart) - 1};
    for (const BodySection& section : a.Trace.Sections) lastBits.push_back(SectionEndBit(section) - 1);
    a.SectionEnds = SectionEndCycles(file, a.Trace.Cycles, *a.Bits, lastBits);
  }
  a.End = EndOf(failure, *a.Image);
  a.ExitStatus = failure ? 1 : 0;
}

}  // namespace

std::map<std::int32_t, std::int64_t> CountTally::Histogram() const {
  // Add sends 0 to 255 to the table and other counts to the map, so the two share no key and
  // emplace cannot drop a tally.
  std::map<std::int32_t, std::int64_t> histogram = Rare;
  for (std::size_t count = 0; count < Usual.size(); ++count) {
    if (Usual[count] > 0) histogram.emplace(static_cast<std::int32_t>(count), Usual[count]);
  }
  return histogram;
}

namespace {

// cassdec's answer where it cannot write the image it decoded.
void RefuseOutput(Refusal refusal, Analysis& a) {
  a.Refused = refusal;
  // This line names the path of the image, where a refusal by the decoding names the recording.
  a.Stdout.push_back(RefusalLine(refusal, OutputPath(a.Path, PathSeparators)));
  a.ExitStatus = 1;
  a.ImageBytes.reset();
}

}  // namespace

namespace {

// The view of a program: its slice, or nothing where there is none.
void ViewProgram(Analysis& a) {
  if (static_cast<std::size_t>(a.View.Program) > a.Programs.size()) {
    // Summarise clamps both bounds to the file's size, so no slice is made while the totals still
    // cover the whole recording.
    a.View.First = a.View.End = std::numeric_limits<std::int64_t>::max();
    return;
  }
  const ProgramPlace& place = a.Programs[static_cast<std::size_t>(a.View.Program - 1)].Place;
  a.View.First = place.First;
  a.View.End = place.End;
}

// Analyses the file whose first bytes are `head` (the header at least) and
// whose samples are those of `bytes` from WavHeaderSize on; with `slices`,
// its programs are listed too.
Analysis AnalyseFile(SampleBuffer bytes, std::span<const std::uint8_t> head, std::string name,
                     const Window& view, const OutputStage& output, const SliceSink* slices) {
  // Admit takes the name by value and gets a copy here, so it is still there to be moved below.
  if (std::optional<Analysis> refused = Admit(name, head, bytes.Size)) return std::move(*refused);
  Analysis a;
  a.Path = std::move(name);
  a.View = view;
  // The order matters: the programs must be known before ViewProgram looks one up, and both steps
  // come before Measure, which takes the buffer over and slices by the final view.
  if (slices != nullptr) {
    a.Programs =
        ProgramsOf(std::span(bytes.Bytes.get(), static_cast<std::size_t>(bytes.Size)), a.Path, *slices);
  }
  if (a.View.Program > 0) ViewProgram(a);
  Measure(std::move(bytes), head, a);
  if (!a.Refused) {
    // LastIndex is inclusive: a last index of 127 makes 128 bytes.
    a.ImageBytes = a.Image->LastIndex + 1;
    if (std::optional<Refusal> refused = output ? output() : std::nullopt) RefuseOutput(*refused, a);
  }
  a.Findings = FindingsFor(a);
  return a;
}

}  // namespace

Analysis Analyse(SampleBuffer bytes, std::string name, const Window& view, const OutputStage& output,
                 const SliceSink& slices) {
  const std::span<const std::uint8_t> file(bytes.Bytes.get(), static_cast<std::size_t>(bytes.Size));
  // The sink's address is passed even when the sink is empty, so this entry point lists the
  // programs in either case.
  return AnalyseFile(std::move(bytes), file, std::move(name), view, output, &slices);
}

std::vector<std::uint8_t> SliceFile::Joined() const {
  std::vector<std::uint8_t> wav(Header.begin(), Header.end());
  wav.insert(wav.end(), Samples.begin(), Samples.end());
  return wav;
}

Analysis AnalyseSlice(const SliceFile& slice, std::string name) {
  // A view of the recording's bytes whose samples, from WavHeaderSize on,
  // are the slice's; the header is read from the slice's own.
  const std::span<const std::uint8_t> samples(slice.Samples.data() - WavHeaderSize,
                                              slice.Samples.size() + WavHeaderSize);
  return AnalyseFile(SamplesFrom(samples, WavHeaderSize), slice.Header, std::move(name), {}, {}, nullptr);
}

Analysis WithOutputRefused(Analysis a, Refusal refusal) {
  RefuseOutput(refusal, a);
  // The findings in `a` were made for an image that was written, so they are replaced to match the
  // refusal.
  a.Findings = FindingsFor(a);
  return a;
}

std::optional<Analysis> Admit(std::string name, std::span<const std::uint8_t> head, std::int64_t size) {
  // This check has to come first, since taking the fixed-size header below requires that many
  // bytes.
  if (head.size() < static_cast<std::size_t>(WavHeaderSize)) {
    return RefusedFile(std::move(name), Refusal::IoFailure, size, {}, IoShortRead);
  }
  if (const std::optional<Refusal> refused = AdmitRecording(head.first<WavHeaderSize>(), size)) {
    return RefusedFile(std::move(name), *refused, size, head);
  }
  return std::nullopt;
}

Analysis RefusedFile(std::string name, Refusal refusal, std::int64_t size, std::span<const std::uint8_t> head,
                     IoStatus io) {
  Analysis a;
  a.Path = std::move(name);
  a.FileSize = size;
  a.Refused = refusal;
  if (refusal == Refusal::InvalidFormat || refusal == Refusal::TooLarge) {
    // Analyse passes the whole file as `head`, so it is cut to HeadSize to describe the same bytes
    // whether the caller had read all of it or just the beginning.
    a.Wav = DescribeWav(head.first(std::min(head.size(), HeadSize)), size);
    if (!a.Wav->Riff) a.Kind = FileKindOf(head);
  }
  if (OnStandardError(refusal)) {
    a.Error = IoFailureText(io);
    // Stderr takes the text before the bracketed note is added, so it holds just what cassdec
    // prints and the explanation appears in Error alone.
    a.Stderr.push_back("cassdec: " + a.Error);
    if (io == IoShortRead) a.Error += " (the file is shorter than a 44-byte WAV header)";
  } else {
    a.Error = RefusalLine(refusal, a.Path, io);
    a.Stdout.push_back(a.Error);
  }
  a.Findings = FindingsFor(a);
  return a;
}

Analysis ShrunkFile(Analysis measured) {
  // Starting from an empty analysis drops the levels, cycles and programs measured so far;
  // ExitStatus stays 1 and End stays NotRun by default.
  Analysis a;
  a.Path = std::move(measured.Path);
  a.FileSize = measured.FileSize;
  a.Accepted = measured.Accepted;  // the header was read before the mapping
  a.Refused = Refusal::IoFailure;
  a.Error = IoFailureText(IoShortRead);
  a.Stderr.push_back("cassdec: " + a.Error);
  a.Findings = FindingsFor(a);
  return a;
}

std::string NearThresholdText() {
  return std::to_string(NearThresholdLow) + " to " + std::to_string(NearThresholdHigh);
}

std::int32_t SampleOfBit(const Analysis& a, std::int32_t bit) {
  // Bit n was made by cycle n, so the table of cycle starts is indexed by the bit itself.
  const std::vector<std::int32_t>& starts = a.Trace.Cycles.Start;
  return bit >= 0 && static_cast<std::size_t>(bit) < starts.size() ? starts[static_cast<std::size_t>(bit)]
                                                                   : -1;
}

std::vector<std::int32_t> BitsOfImageBytes(const Analysis& a) {
  std::vector<std::int32_t> bits;
  if (!a.HeaderRead()) return bits;
  // Bytes within a block lie eight bits apart, so header byte 2 begins 16 bits after the first.
  // Between blocks the positions jump, as leaders and start bytes are not part of the image.
  for (std::int32_t i = 0; i < HeaderBlockSize; ++i)
    bits.push_back(HeaderFirstBit(a.Trace.HeaderStart) + 8 * i);
  for (const BodySection& section : a.Trace.Sections) {
    for (std::int32_t i = 0; i < section.Bytes; ++i) bits.push_back(section.Bit + 8 * i);
  }
  return bits;
}

std::string TimeOf(std::int64_t sample) {
  // Multiplying before dividing keeps the milliseconds, rounded down. 83456 ms becomes 01:23.456;
  // minutes are not carried into hours, so one hour reads 60:00.000.
  const std::int64_t ms = sample * 1000 / std::int64_t{RecordingRate};
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace cassdec::info
