/*
 * Turns an Analysis into the plain text lines of a report, without changing it. Each section
 * function appends to one shared vector, so the order of the calls in TextReport is the order on
 * the page. The small helpers give all sections the same columns, digit groups and places, and the
 * text of paths, messages and printed lines goes through EscapedText on its way out.
 */
#include "info/text_report.h"

#include <algorithm>
#include <cstdio>

#include "front/commands.h"
#include "front/output_path.h"
#include "front/text.h"
#include "info/findings.h"
#include "signal/demodulate.h"
#include "signal/recording_format.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/report.h"

namespace cassdec::info {
namespace {

// Decimal digits grouped by thousands: 1,234,567.
std::string Grouped(std::int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come, this one included, are a multiple of three:
    // in 1234567 before the 2 (six left) and before the 5 (three left). The test on i keeps 123
    // from becoming ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// A percentage with one decimal, so 1 of 8 reads 12.5%. A whole of zero gives 0.0% instead of a
// division by zero.
std::string Share(std::int64_t part, std::int64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// Pads the indented label to 18 columns so that the values line up; a label of 16 characters or
// more still keeps one space before its value. An empty label gives 18 spaces, which
// ProgramsSection uses to set further lines under the first value.
std::string Entry(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(std::max<std::size_t>(line.size() + 1, 18), ' ');
  return line + value;
}

// Where a bit lies: its position, its sample and the time of that sample.
std::string Place(const Analysis& a, std::int32_t bit) {
  const std::int32_t sample = SampleOfBit(a, bit);
  std::string place = "bit " + Grouped(bit);
  // A negative sample means that the bit has no known place in the recording, and the bit number
  // then stands alone.
  if (sample >= 0) place += ", sample " + Grouped(sample) + ", " + TimeOf(sample);
  return place;
}

void FileSection(const Analysis& a, std::vector<std::string>& out) {
  out.push_back("File: " + EscapedText(a.Path));
  if (a.FileSize >= 0) out.push_back(Entry("size", Grouped(a.FileSize) + " bytes"));
  if (!a.Wav) return;
  const WavDescription& w = *a.Wav;
  if (!a.Kind.Name.empty()) {
    // Its bytes read as WAV fields would be figures of nothing.
    out.push_back(Entry("format", std::string(a.Kind.Phrase) + ", not WAV (no RIFF WAVE tags)"));
  } else {
    out.push_back(Entry("format", "tag " + std::to_string(w.FormatTag) + ", " + std::to_string(w.Channels) +
                                      (w.Channels == 1 ? " channel, " : " channels, ") +
                                      std::to_string(w.Rate) + " Hz, " + std::to_string(w.BitsPerSample) +
                                      " bits" + (w.Riff ? "" : " (no RIFF WAVE tags)")));
  }
  // A negative offset marks a file without a data chunk, so offset and size are not printed.
  if (w.DataOffset >= 0) {
    out.push_back(Entry("data chunk",
                        "samples at byte " + Grouped(w.DataOffset) + ", " + Grouped(w.DataSize) + " bytes"));
  } else {
    out.push_back(Entry("data chunk", "none found"));
  }
  if (a.Accepted) {
    // The count comes from SamplesOutsideData, not from the offsets above: an accepted recording
    // is read from the fixed header size on, wherever its data chunk lies.
    out.push_back(Entry("outside data", Grouped(SamplesOutsideData(w, a.FileSize)) + " bytes from byte " +
                                            std::to_string(WavHeaderSize) +
                                            " on, read as samples all the same"));
    return;
  }
  // front() needs at least one line, so an analysis that is described but not accepted must
  // already hold its refusal in Stdout.
  out.push_back(Entry("cassdec", "refuses it: " + a.Stdout.front()));
  // Only a refusal of the format gets conversion commands; for the others the reason above is the
  // last line of the section.
  if (a.Refused == Refusal::InvalidFormat) {
    out.push_back("  Convert it to " + std::string(RecordingFormatText) + ", then run cassdec on the copy:");
    const std::vector<std::string> commands = ConversionCommands(a.Path);
    for (const std::string& command : commands) out.push_back("    " + command);
    if (commands.empty())
      out.push_back("    (its name holds bytes shown as \\xNN: rename it for the commands)");
  }
}

void SignalSection(const Analysis& a, std::vector<std::string>& out) {
  const SignalSummary& s = a.Signal;
  out.push_back("Signal:");
  out.push_back(Entry("duration", TimeOf(s.Samples) + " (" + Grouped(s.Samples) + " samples)"));
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.1f", s.MeanLevel);
  out.push_back(Entry("levels", "high " + Share(s.High, s.Samples) + ", dead zone " +
                                    Share(s.Mid, s.Samples) + ", low " + Share(s.Low, s.Samples) +
                                    "; mean level " + mean));
  out.push_back(Entry("clipped", Share(s.Clipped, s.Samples) + " at 0 or 255"));
  // Whether the capacity was reached is taken from how the demodulation ended, not from comparing
  // the cycle count with BitCapacity.
  out.push_back(Entry(
      "bits", Grouped(a.Cycles.Cycles) + " cycles measured and decoded; capacity of " + Grouped(BitCapacity) +
                  " bits " + (a.Trace.End == DemodulationEnd::BitStreamFull ? "reached" : "not reached")));
}

void CycleSection(const Analysis& a, std::vector<std::string>& out) {
  const CycleSummary& c = a.Cycles;
  out.push_back("Cycles (count in samples; more than " + std::to_string(CycleThreshold) + " is a 1):");
  // The calls of begin() and rbegin() below need at least one entry.
  if (c.Histogram.empty()) {
    out.push_back("  none");
    return;
  }
  // One row per count up to 60, then one for all longer ones.
  constexpr std::int32_t LastRow = 60;
  // Row i stands for the count first + i, which the marker below relies on. Counts missing from
  // the histogram therefore still get a row, with 0.
  std::vector<std::pair<std::string, std::int64_t>> rows;
  std::int64_t longer = 0;
  const std::int32_t first = c.Histogram.begin()->first;
  // Where even the shortest count is above LastRow, the loop below adds nothing and the row of
  // longer ones is the only one.
  const std::int32_t last = std::min(c.Histogram.rbegin()->first, LastRow);
  for (std::int32_t count = first; count <= last; ++count) {
    const auto it = c.Histogram.find(count);
    char label[16];
    std::snprintf(label, sizeof label, "%5d", count);
    rows.emplace_back(label, it == c.Histogram.end() ? 0 : it->second);
  }
  // upper_bound starts behind LastRow itself, so the cycles of count 60 are not added a second
  // time.
  for (auto it = c.Histogram.upper_bound(LastRow); it != c.Histogram.end(); ++it) longer += it->second;
  if (longer > 0) rows.emplace_back(" >" + std::to_string(LastRow), longer);
  // Starting at 1 keeps the division for the bar width from dividing by zero.
  std::int64_t widest = 1;
  for (const auto& row : rows) widest = std::max(widest, row.second);
  const std::string marker = "  ----- threshold " + std::to_string(CycleThreshold) + " -----";
  // The marker is printed once: ahead of all rows when even the shortest count is above the
  // threshold, otherwise before the first row above it. Without such a row it is left out.
  bool marked = first > CycleThreshold;
  if (marked) out.push_back(marker);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::int32_t count = first + static_cast<std::int32_t>(i);
    if (!marked && count > CycleThreshold) {
      out.push_back(marker);
      marked = true;
    }
    // Rounds up, so that a rare count still shows: with a widest row of 1,000, a row of 1 gets one
    // mark, 500 gets 20, 1,000 gets 40 and 0 gets none.
    const auto width = static_cast<std::size_t>((rows[i].second * 40 + widest - 1) / widest);
    std::string bar(width, '#');
    // The longest bar of 40 marks and one space, so the figures start in one column.
    bar.resize(41, ' ');
    out.push_back("  " + rows[i].first + " |" + bar + Grouped(rows[i].second));
  }
  // A negative peak stands for one that was not found.
  std::string peaks = "short peak " + (c.ShortPeak >= 0 ? std::to_string(c.ShortPeak) : "none") +
                      ", long peak " + (c.LongPeak >= 0 ? std::to_string(c.LongPeak) : "none") + "; " +
                      Share(c.NearThreshold, c.Cycles) + " of cycles count " + NearThresholdText();
  out.push_back("  " + peaks);
}

// Says why the decoding stopped. It reads a.Bits without a check, so it may be called only for an
// analysis that holds the bits.
std::string EndText(const Analysis& a) {
  const std::int32_t n = a.Bits->N;
  switch (a.End) {
    case DecodingEnd::NoHeaderStart:
      // A search bound below zero is shown as bit 0.
      return "no header start byte up to bit " + Grouped(std::max(SearchBound(*a.Bits), 0)) +
             ", the last that can hold one";
    case DecodingEnd::NoDataStart:
      return "no data start byte from " + Place(a, a.Trace.Cursor) + " up to bit " +
             Grouped(SearchBound(*a.Bits));
    case DecodingEnd::BodyBound:
      return "the stream ran to ten bits before the end of the " + Grouped(n) + " bits";
    case DecodingEnd::NoFurtherBlock:
      return "no further block fits in the " + Grouped(n) + " bits";
    case DecodingEnd::NoBody:
      return "this type has no body";
    case DecodingEnd::NotRun:
      break;
  }
  return "";
}

void TapeSection(const Analysis& a, std::vector<std::string>& out) {
  out.push_back("Tape:");
  // Leaves before the image is dereferenced below; without a header only the reason for the end
  // can be told.
  if (!a.HeaderRead()) {
    out.push_back(Entry("start byte", "none found"));
    out.push_back(Entry("ended", EndText(a)));
    return;
  }
  const TapeImage& image = *a.Image;
  out.push_back(Entry("start byte", Place(a, a.Trace.HeaderStart)));
  // Without a signature the type, name and start fields are not read as such, and only the length
  // word at the DATA offset is shown.
  if (NoHeader(image)) {
    out.push_back(
        Entry("header", "no signature: read as DATA, length " + Hex4(Word16At(image, DataLengthOffset))));
  } else {
    std::string fields = "type " + EscapedBytes(std::span(&image.Bytes[ProgramTypeOffset], 1)) + ", name \"" +
                         EscapedBytes(std::span(&image.Bytes[ProgramNameOffset], ProgramNameSize)) +
                         "\", start " + Hex4(Word16At(image, ProgramStartOffset)) + ", length " +
                         Hex4(Word16At(image, ProgramLengthOffset));
    out.push_back(Entry("header", fields));
  }
  // The signature is tested first, because the type byte counts only in a signed header. Sections
  // of a block tape are numbered from 1; any other is called a stream.
  const bool blocks = !NoHeader(image) && ProgramType(image) == TypeBlocks;
  int number = 0;
  for (const BodySection& section : a.Trace.Sections) {
    const std::string label = blocks ? "block " + std::to_string(++number) : "stream";
    out.push_back(Entry(label, Place(a, section.Bit) + ", " + Grouped(section.Bytes) + " bytes"));
  }
  out.push_back(Entry("ended", EndText(a)));
}

// A program's header as the report gives it: type, name, and for a stream
// its start and length.
std::string ProgramHeaderText(const Program& p) {
  if (!p.Header) return "no start byte";
  const std::array<std::uint8_t, 20>& h = *p.Header;
  // Joins two bytes with the low one first: D0 followed by 07 gives 07D0, which is 2,000.
  const auto word = [&h](std::int32_t at) {
    return static_cast<std::uint16_t>(h[static_cast<std::size_t>(at)] | h[static_cast<std::size_t>(at) + 1]
                                                                            << 8);
  };
  if (!p.Signed()) return "no header: read as DATA";
  std::string text = "type " + EscapedBytes(std::span(&h[ProgramTypeOffset], 1)) + ", name \"" +
                     EscapedBytes(std::span(&h[ProgramNameOffset], ProgramNameSize)) + "\"";
  if (h[ProgramTypeOffset] == TypeStream) {
    text += ", start " + Hex4(word(ProgramStartOffset)) + ", length " + Hex4(word(ProgramLengthOffset));
  }
  return text;
}

// Every program of a recording of several, each with its verdict and
// findings as its slice, a recording of its own, gets them.
void ProgramsSection(const Analysis& a, std::vector<std::string>& out) {
  // The same limit decides in FindingsSection whether a finding names its program, so the two must
  // change together.
  if (a.Programs.size() < 2) return;
  out.push_back("Programs: " + std::to_string(a.Programs.size()) +
                ", each judged as the recording of its own that --split writes:");
  for (const Program& p : a.Programs) {
    // The places count from the start of the file; less the WAV header they are sample numbers,
    // which TimeOf takes.
    const std::int64_t first = p.Place.First - WavHeaderSize;
    const std::int64_t end = p.Place.End - WavHeaderSize;
    // Signed() guards the dereference, so it must hold only for a program that has a header.
    const bool blocks = p.Signed() && (*p.Header)[ProgramTypeOffset] == TypeBlocks;
    std::string sections = std::to_string(p.Sections.size()) + (blocks ? " block" : " section");
    if (p.Sections.size() != 1) sections += "s";
    // Replaces the count of sections altogether: a program without its header is described by the
    // start bytes found.
    if (!p.Place.Headed) sections = "its header lost, " + std::to_string(p.Place.Sections) + " start bytes";
    out.push_back(Entry(std::to_string(p.Number), TimeOf(first) + " to " + TimeOf(end) + " (samples " +
                                                      Grouped(first) + " to " + Grouped(end) + "), " +
                                                      ProgramHeaderText(p) + ", " + sections));
    out.push_back(Entry("", EscapedText(p.VerdictLine)));
    out.push_back(Entry("", "slice " + EscapedText(p.File)));
    for (const Finding& f : p.Findings) {
      std::string line = "- " + f.Code + (f.Damage ? " (damage): " : ": ") + EscapedText(f.Message);
      if (f.Sample >= 0) line += " [sample " + Grouped(f.Sample) + ", " + TimeOf(f.Sample) + "]";
      out.push_back(Entry("", line));
    }
  }
}

// Lists all standard output before all standard error, so the order in which the two were mixed is
// not kept.
void ResultSection(const Analysis& a, std::vector<std::string>& out) {
  std::string title = "Result: cassdec exits with status " + std::to_string(a.ExitStatus);
  title += a.ImageBytes ? ", writing an image of " + Grouped(*a.ImageBytes) + " bytes" : ", writing nothing";
  out.push_back(title + "; it prints:");
  for (const std::string& line : a.Stdout) out.push_back("  | " + EscapedText(line));
  for (const std::string& line : a.Stderr)
    out.push_back("  | " + EscapedText(line) + "   (on standard error)");
}

// Each finding, damage first marked as such, with where it applies and the
// commands that mend it.
void FindingsSection(const Analysis& a, std::vector<std::string>& out) {
  if (a.Findings.empty()) return;
  out.push_back("Findings:");
  for (const Finding& f : a.Findings) {
    std::string line = "  - " + f.Code + (f.Damage ? " (damage): " : ": ") + EscapedText(f.Message);
    // A negative bit marks a finding that belongs to no single place.
    if (f.Bit >= 0) line += " [" + Place(a, f.Bit) + "]";
    if (f.Program > 0 && a.Programs.size() > 1) line += " (program " + std::to_string(f.Program) + ")";
    out.push_back(line);
    for (const std::string& command : f.Commands) out.push_back("      " + command);
  }
}

}  // namespace

// Goes through the same section as the full report, so the two give the same lines.
std::vector<std::string> ResultLines(const Analysis& a) {
  std::vector<std::string> out;
  ResultSection(a, out);
  return out;
}

std::vector<std::string> TextReport(const Analysis& a) {
  std::vector<std::string> out;
  out.push_back("Verdict: " + EscapedText(VerdictLine(a)));
  FileSection(a, out);
  // The sections in between read the bits and the image without checks, so they run only after a
  // decoding. File, Result and Findings are called either way.
  if (a.Decoded()) {
    SignalSection(a, out);
    CycleSection(a, out);
    TapeSection(a, out);
    ProgramsSection(a, out);
  }
  ResultSection(a, out);
  FindingsSection(a, out);
  return out;
}

}  // namespace cassdec::info
