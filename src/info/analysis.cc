#include "info/analysis.h"

#include <algorithm>
#include <cstdio>

#include "info/level_counts.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tape/header.h"

namespace cassdec::info {
namespace {

// Counts the values slice by slice, and adds them up for the whole.
SignalSummary Summarise(const SampleBuffer& samples, std::vector<Slice>& slices) {
  SignalSummary s;
  slices.clear();
  if (samples.Size <= WavHeaderSize) return s;
  s.Samples = samples.Size - WavHeaderSize;
  std::int64_t sum = 0;
  const std::int64_t count = std::min<std::int64_t>(SliceCount, s.Samples);
  for (std::int64_t i = 0; i < count; ++i) {
    Slice slice;
    slice.First = WavHeaderSize + s.Samples * i / count;
    slice.Samples = WavHeaderSize + s.Samples * (i + 1) / count - slice.First;
    const LevelCounts part = CountLevels(samples.Bytes.get() + slice.First, slice.Samples);
    slice.Mid = slice.Samples - part.High - part.Low;
    s.High += part.High;
    s.Low += part.Low;
    s.Clipped += part.Clipped;
    sum += part.Sum;
    slices.push_back(slice);
  }
  s.Mid = s.Samples - s.High - s.Low;
  s.MeanLevel = static_cast<double>(sum) / static_cast<double>(s.Samples);
  return s;
}

CycleSummary SummariseCycles(const CycleTrace& trace) {
  CycleSummary c;
  for (const std::int32_t count : trace.Count) ++c.Histogram[count];
  c.Cycles = static_cast<std::int64_t>(trace.Count.size());
  std::int64_t shortBest = 0, longBest = 0;
  for (const auto& [count, cycles] : c.Histogram) {
    const bool isLong = count > CycleThreshold;
    if (isLong) c.Long += cycles;
    if (count >= NearThresholdLow && count <= NearThresholdHigh) c.NearThreshold += cycles;
    std::int64_t& best = isLong ? longBest : shortBest;
    if (cycles > best) {
      best = cycles;
      (isLong ? c.LongPeak : c.ShortPeak) = count;
    }
  }
  return c;
}

// Adds each cycle's counted samples to the slices it spans, taking them to
// follow its start.
void AddCyclesToSlices(const CycleTrace& trace, std::vector<Slice>& slices) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < trace.Start.size(); ++i) {
    while (at + 1 < slices.size() && slices[at + 1].First <= trace.Start[i]) ++at;
    std::int64_t from = trace.Start[i];
    std::int64_t left = trace.Count[i];
    for (std::size_t k = at; left > 0 && k < slices.size(); ++k) {
      const std::int64_t part = std::min(left, slices[k].First + slices[k].Samples - from);
      (trace.Count[i] > CycleThreshold ? slices[k].Long : slices[k].Short) += part;
      left -= part;
      from += part;
    }
  }
}

DecodingEnd EndOf(const Failure& failure, const TapeImage& image) {
  if (failure == FailureKind::HeaderStartNotFound) return DecodingEnd::NoHeaderStart;
  if (failure) return DecodingEnd::NoDataStart;
  if (NoHeader(image) || ProgramType(image) == TypeStream) return DecodingEnd::BodyBound;
  return ProgramType(image) == TypeBlocks ? DecodingEnd::NoFurtherBlock : DecodingEnd::NoBody;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

}  // namespace

void AnalyseSamples(SampleBuffer samples, Analysis& a) {
  a.FileSize = samples.Size;
  a.Wav = DescribeWav(std::span(samples.Bytes.get(), static_cast<std::size_t>(samples.Size)), samples.Size);
  a.Accepted = true;
  a.Signal = Summarise(samples, a.Slices);
  a.Bits = std::make_unique<BitStream>();
  a.Image = std::make_unique<TapeImage>();
  const Failure failure = DecodeRecording(
      std::move(samples), *a.Bits, *a.Image, TapeText::Raw,
      [&a](std::string_view line) { a.Stdout.emplace_back(line); }, &a.Trace);
  if (failure) a.Stdout.emplace_back(FailureMessage(*failure));
  a.Cycles = SummariseCycles(a.Trace.Cycles);
  AddCyclesToSlices(a.Trace.Cycles, a.Slices);
  a.End = EndOf(failure, *a.Image);
  a.ExitStatus = failure ? 1 : 0;
}

std::vector<std::string> HintsFor(const Analysis& a) {
  std::vector<std::string> hints;
  if (!a.Decoded()) return hints;
  const SignalSummary& s = a.Signal;
  const CycleSummary& c = a.Cycles;
  // A good recording has a few percent of its samples at the crossings; a
  // long silence before or after a tape that converts is no fault.
  if (s.Samples > 0 && s.Mid * 4 >= s.Samples && a.ExitStatus != 0) {
    hints.push_back(Percent(s.Mid, s.Samples) + " of the samples lie in the dead zone (" +
                    std::to_string(DeadZoneLowest) + " to " + std::to_string(DeadZoneHighest) +
                    "): the recording is silent or too quiet. "
                    "Raise its level, for example with sox's gain -n.");
  }
  if (s.Samples > 0 && s.Clipped * 50 >= s.Samples) {
    hints.push_back(Percent(s.Clipped, s.Samples) +
                    " of the samples are clipped at 0 or 255: record again at a lower level.");
  }
  if (const std::int64_t sides = s.High + s.Low;
      sides >= 1000 && (s.High * 4 >= sides * 3 || s.High * 4 <= sides)) {
    hints.push_back(
        std::string("Most samples outside the dead zone lie ") + (s.High * 2 > sides ? "above" : "below") +
        " the centre: the signal is off-centre. Remove the offset, for example with sox's highpass 10.");
  }
  if (c.Cycles >= 100 && c.NearThreshold * 10 >= c.Cycles) {
    hints.push_back(
        Percent(c.NearThreshold, c.Cycles) + " of the cycles count " + NearThresholdText() +
        " samples, within two of the threshold: a small speed error "
        "flips their bits. If the deck ran fast or slow, correct the speed, for example with sox's "
        "speed.");
  }
  std::int64_t noise = 0;
  for (auto it = c.Histogram.begin(); it != c.Histogram.end() && it->first <= NoiseCount; ++it)
    noise += it->second;
  if (c.Cycles >= 100 && noise * 10 >= c.Cycles) {
    hints.push_back(
        Percent(noise, c.Cycles) +
        " of the cycles count 5 samples or fewer, too short for either bit: noise or a dropout where "
        "the tape lost its signal. See where with --svg or --list=cycles, and record that part again.");
  }
  if (c.Cycles >= 100 && c.Long == 0) {
    hints.push_back("No cycle counts more than " + std::to_string(CycleThreshold) +
                    " samples, so there are no ones: the recording may be too fast.");
  } else if (c.Cycles >= 100 && c.Long == c.Cycles) {
    hints.push_back("No cycle counts " + std::to_string(CycleThreshold) +
                    " samples or fewer, so there are no zeros: the recording may be too slow.");
  }
  if (a.End == DecodingEnd::NoHeaderStart && SearchBound(*a.Bits) >= 0) {
    hints.push_back(
        "The recording holds " + std::to_string(a.Bits->N) +
        " bits but no start byte: it may not be a tape of this kind, or its speed or level is off.");
  }
  return hints;
}

std::string NearThresholdText() {
  return std::to_string(NearThresholdLow) + " to " + std::to_string(NearThresholdHigh);
}

std::int32_t SampleOfBit(const Analysis& a, std::int32_t bit) {
  const std::vector<std::int32_t>& starts = a.Trace.Cycles.Start;
  return bit >= 0 && static_cast<std::size_t>(bit) < starts.size() ? starts[static_cast<std::size_t>(bit)]
                                                                   : -1;
}

std::vector<std::int32_t> BitsOfImageBytes(const Analysis& a) {
  std::vector<std::int32_t> bits;
  if (!a.HeaderRead()) return bits;
  for (std::int32_t i = 0; i < HeaderBlockSize; ++i) bits.push_back(a.Trace.HeaderStart + 8 * (i + 1));
  for (const BodySection& section : a.Trace.Sections) {
    for (std::int32_t i = 0; i < section.Bytes; ++i) bits.push_back(section.Bit + 8 * i);
  }
  return bits;
}

std::string TimeOf(std::int64_t sample) {
  const std::int64_t ms = sample * 1000 / static_cast<std::int64_t>(SampleRate);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

}  // namespace cassdec::info
