/*
 * Turns an analysis into one JSON object and prints that object as a single ASCII line. JsonObject
 * builds the whole tree from the analysis, which it only reads, and takes findings, positions and
 * programs from the helpers above it; JsonReport hands the result to JsonLine. The JSON library
 * throws when it prints a string that is not valid UTF-8, so text read from a tape or a command
 * goes through BytesAsCodePoints first. Most values that could not be measured are written as
 * null, so a reader can tell them from zero.
 */
#include "info/json_report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "front/text.h"
#include "info/blocks.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/header.h"

namespace cassdec::info {
namespace {

using nlohmann::json;

// Whether `text` is well-formed UTF-8.
bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t character = 0;
    // ASCII bytes are stepped over here; Utf8Sequence is asked only about bytes from 0x80 up. A
    // length of 0 has to end the loop, since removing nothing would repeat it forever. Empty text
    // passes.
    const std::size_t length = static_cast<unsigned char>(text[0]) < 0x80 ? 1 : Utf8Sequence(text, character);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

json Lines(const std::vector<std::string>& lines) {
  json list = json::array();
  for (const std::string& line : lines) list.push_back(BytesAsCodePoints(line));
  return list;
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    // Room for two digits and the terminating zero. The leading zero is kept, so byte i stands at
    // characters 2i and 2i + 1: 0x0A gives "0A".
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

// The bit is reported even when SampleOfBit finds no sample for it; then sample and seconds are
// both null. Callers may add further keys to the object returned.
json Position(const Analysis& a, std::int32_t bit) {
  const std::int32_t sample = SampleOfBit(a, bit);
  return {{"bit", bit},
          {"sample", sample >= 0 ? json(sample) : json(nullptr)},
          {"seconds", sample >= 0 ? json(static_cast<double>(sample) / RecordingRate) : json(nullptr)}};
}

json Header(const Analysis& a) {
  // This test comes before the image is dereferenced. Without a signature only a length is given,
  // and it is read from a different offset than a signed header's.
  if (!a.HeaderRead()) return nullptr;
  const TapeImage& image = *a.Image;
  if (NoHeader(image)) return {{"signature", false}, {"length", Word16At(image, DataLengthOffset)}};
  const auto* name = &image.Bytes[ProgramNameOffset];
  return {{"signature", true},
          {"type", BytesAsCodePoints({reinterpret_cast<const char*>(&image.Bytes[ProgramTypeOffset]), 1})},
          {"name", BytesAsCodePoints({reinterpret_cast<const char*>(name), ProgramNameSize})},
          {"name_hex", Hex(name, ProgramNameSize)},
          {"start", Word16At(image, ProgramStartOffset)},
          {"length", Word16At(image, ProgramLengthOffset)}};
}

const char* EndName(DecodingEnd end) {
  switch (end) {
    case DecodingEnd::NotRun:
      return "not_run";
    case DecodingEnd::NoHeaderStart:
      return "no_header_start_byte";
    case DecodingEnd::NoDataStart:
      return "no_data_start_byte";
    case DecodingEnd::BodyBound:
      return "body_bound";
    case DecodingEnd::NoFurtherBlock:
      return "no_further_block";
    case DecodingEnd::NoBody:
      return "no_body";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new enumerator lacks a name.
  return "";
}

// A figure as a whole number where it is one.
json FigureValue(double value) {
  // 9e15 lies below 2^53 (about 9.007e15), so the cast is exact and cannot overflow. 3.0 is
  // written as 3 and 2.5 stays as it is. NaN fails the equality and infinity the bound, so neither
  // reaches the cast.
  if (std::nearbyint(value) == value && std::abs(value) < 9e15) return static_cast<std::int64_t>(value);
  return value;
}

json FindingObject(const Finding& f) {
  json o = {{"code", f.Code}, {"message", BytesAsCodePoints(f.Message)}, {"damage", f.Damage}};
  // Bit, sample and block count from 0 and are left out when negative; program is left out at 0 as
  // well. The three lists below are written even when empty.
  if (f.Bit >= 0) o["bit"] = f.Bit;
  if (f.Sample >= 0) {
    o["sample"] = f.Sample;
    o["seconds"] = static_cast<double>(f.Sample) / RecordingRate;
  }
  if (f.Block >= 0) o["block"] = f.Block;
  if (f.Program > 0) o["program"] = f.Program;
  json blocks = json::array();
  for (const std::int32_t block : f.Blocks) blocks.push_back(block);
  o["blocks"] = blocks;
  json figures = json::object();
  // Figures are keyed by name, so of two with the same name the later one stays.
  for (const Figure& figure : f.Figures) figures[figure.Name] = FigureValue(figure.Value);
  o["figures"] = figures;
  json commands = json::array();
  for (const std::string& command : f.Commands) commands.push_back(BytesAsCodePoints(command));
  o["commands"] = commands;
  return o;
}

// The body bytes read before section `i`.
std::int32_t BodyBytesBefore(const Analysis& a, std::size_t i) {
  // With sections of 256 and 100 bytes, i = 2 gives 356 and i = 0 gives 0. `i` must not exceed the
  // number of sections.
  std::int32_t bytes = 0;
  for (std::size_t k = 0; k < i; ++k) bytes += a.Trace.Sections[k].Bytes;
  return bytes;
}

json Seconds(std::int64_t sample) { return static_cast<double>(sample) / RecordingRate; }

json ProgramObject(const Program& p) {
  json o = {{"number", p.Number}, {"file", BytesAsCodePoints(p.File)}, {"headed", p.Place.Headed}};
  // A program's place is held as indexes into the file, WAV header included. Taking the header's
  // size off makes the first sample after it number 0.
  const std::int64_t first = p.Place.First - WavHeaderSize;
  const std::int64_t end = p.Place.End - WavHeaderSize;
  o["first_sample"] = first;
  o["end_sample"] = end;
  o["first_seconds"] = Seconds(first);
  o["end_seconds"] = Seconds(end);
  o["start_byte_sample"] = p.Place.StartByte - WavHeaderSize;
  // Three cases: null where no header was kept, only a false signature where it is unsigned, and
  // the full fields otherwise. Unlike the recording's own header, an unsigned one carries no
  // length here.
  if (!p.Header) {
    o["header"] = nullptr;
  } else if (!p.Signed()) {
    o["header"] = {{"signature", false}};
  } else {
    const std::array<std::uint8_t, 20>& h = *p.Header;
    // Low byte first: 0x34 followed by 0x12 gives 0x1234, or 4660. The bytes are promoted to int
    // before the shift, so the high byte is not lost.
    const auto word = [&h](std::size_t at) { return h[at] | h[at + 1] << 8; };
    const auto* name = &h[ProgramNameOffset];
    o["header"] = {{"signature", true},
                   {"type", BytesAsCodePoints({reinterpret_cast<const char*>(&h[ProgramTypeOffset]), 1})},
                   {"name", BytesAsCodePoints({reinterpret_cast<const char*>(name), ProgramNameSize})},
                   {"name_hex", Hex(name, ProgramNameSize)},
                   {"start", word(ProgramStartOffset)},
                   {"length", word(ProgramLengthOffset)}};
  }
  json blocks = json::array();
  for (const BodySection& section : p.Sections) blocks.push_back({{"bytes", section.Bytes}});
  o["blocks"] = blocks;
  o["start_bytes"] = p.Place.Sections;
  o["result"] = {{"exit_status", p.ExitStatus},
                 {"stdout", Lines(p.Stdout)},
                 {"stderr", Lines(p.Stderr)},
                 {"image_bytes", p.ImageBytes ? json(*p.ImageBytes) : json(nullptr)}};
  o["verdict"] = VerdictName(p.Judged);
  o["verdict_line"] = BytesAsCodePoints(p.VerdictLine);
  json findings = json::array();
  for (const Finding& f : p.Findings) findings.push_back(FindingObject(f));
  o["findings"] = findings;
  return o;
}

}  // namespace

std::string BytesAsCodePoints(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 are already UTF-8. Others become two bytes, the top two bits in the first
    // and the low six in the second: 0xC9 gives 0xC3 0x89. Text that is already UTF-8 would be
    // encoded a second time, so IsUtf8 is asked first where that matters.
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

std::string JsonReport(const Analysis& a) { return JsonLine(JsonObject(a)); }

// An indent of -1 keeps everything on one line, and the last argument escapes all non-ASCII
// characters. Line breaks inside strings are escaped too, so they cannot split the line.
std::string JsonLine(const json& object) { return object.dump(-1, ' ', true); }

json JsonObject(const Analysis& a) {
  json o;
  // A name that is UTF-8 stays readable; any other is given byte by byte.
  o["file"] = IsUtf8(a.Path) ? a.Path : BytesAsCodePoints(a.Path);
  // The hex tells apart names that look alike above: a lone byte 0xE9 and the UTF-8 pair 0xC3 0xA9
  // both show as U+00E9.
  if (!IsUtf8(a.Path))
    o["file_hex"] = Hex(reinterpret_cast<const std::uint8_t*>(a.Path.data()), a.Path.size());
  if (!a.Error.empty()) o["error"] = BytesAsCodePoints(a.Error);
  o["size"] = a.FileSize >= 0 ? json(a.FileSize) : json(nullptr);
  o["accepted"] = a.Accepted;
  if (a.Wav) {
    const WavDescription& w = *a.Wav;
    o["format"] = {{"tag", w.FormatTag},
                   {"channels", w.Channels},
                   {"rate", w.Rate},
                   {"bits", w.BitsPerSample},
                   {"riff", w.Riff}};
    // Added after the object is assigned, since that assignment replaces whatever the key held.
    if (!a.Kind.Name.empty()) o["format"]["kind"] = a.Kind.Name;
    o["data_chunk"] =
        w.DataOffset >= 0 ? json{{"offset", w.DataOffset}, {"bytes", w.DataSize}} : json(nullptr);
  } else {
    o["format"] = nullptr;
    o["data_chunk"] = nullptr;
  }
  // The bits and the image are dereferenced in this branch, so it must stay behind this test. The
  // other branch writes the same top-level keys, so a reader finds them in either case.
  if (a.Decoded()) {
    const SignalSummary& s = a.Signal;
    o["samples"] = s.Samples;
    o["levels"] = {
        {"high", s.High}, {"mid", s.Mid}, {"low", s.Low}, {"clipped", s.Clipped}, {"mean", s.MeanLevel}};
    o["cycles"] = a.Cycles.Cycles;
    json histogram = json::object();
    // JSON keys are strings, and the library sorts them as text: "10" comes before "9".
    for (const auto& [count, cycles] : a.Cycles.Histogram) histogram[std::to_string(count)] = cycles;
    o["histogram"] = histogram;
    o["near_threshold"] = a.Cycles.NearThreshold;
    o["bits"] = a.Bits->N;
    o["capacity_reached"] = a.Trace.End == DemodulationEnd::BitStreamFull;
    o["start_byte"] = a.HeaderRead() ? Position(a, a.Trace.HeaderStart) : json(nullptr);
    o["header"] = Header(a);
    json blocks = json::array();
    const std::vector<BlockDetail> details = BlockDetails(a);
    for (std::size_t i = 0; i < a.Trace.Sections.size(); ++i) {
      const BodySection& section = a.Trace.Sections[i];
      json block = Position(a, section.Bit);
      block["bytes"] = section.Bytes;
      // Details are matched to sections by index. A section beyond the last detail keeps its
      // position, bytes and hex but has no leader or doubt.
      if (i < details.size()) {
        const BlockDetail& d = details[i];
        block["number"] = d.Number;
        block["real"] = d.Real;
        block["leader"] = Position(a, d.LeaderBit);
        block["leader"]["zeros"] = d.LeaderBits;
        block["start_byte"] = Position(a, d.StartByte);
        block["doubt"] = {{"noise", d.Noise},
                          {"merged", d.Merged},
                          {"near", d.Near},
                          {"flipped", d.Flipped},
                          {"dead_zone", d.DeadStretches}};
      }
      // Section bytes lie back to back in the image after the header block. After sections of 256
      // and 100 bytes, the third starts at HeaderBlockSize + 356.
      const std::int32_t first = HeaderBlockSize + (i == 0 ? 0 : BodyBytesBefore(a, i));
      block["hex"] =
          Hex(&a.Image->Bytes[static_cast<std::size_t>(first)], static_cast<std::size_t>(section.Bytes));
      blocks.push_back(block);
    }
    o["blocks"] = blocks;
    o["ended"] = {{"bit", a.Trace.Cursor}, {"reason", EndName(a.End)}};
  } else {
    for (const char* key :
         {"samples", "levels", "cycles", "histogram", "near_threshold", "bits", "start_byte", "header"}) {
      o[key] = nullptr;
    }
    // These two keep their types, a boolean and an array, where the other keys become null.
    o["capacity_reached"] = false;
    o["blocks"] = json::array();
    o["ended"] = nullptr;
  }
  o["result"] = {{"exit_status", a.ExitStatus},
                 {"stdout", Lines(a.Stdout)},
                 {"stderr", Lines(a.Stderr)},
                 {"image_bytes", a.ImageBytes ? json(*a.ImageBytes) : json(nullptr)}};
  o["verdict"] = VerdictName(VerdictOf(a));
  o["verdict_line"] = BytesAsCodePoints(VerdictLine(a));
  json findings = json::array();
  for (const Finding& f : a.Findings) findings.push_back(FindingObject(f));
  o["findings"] = findings;
  json programs = json::array();
  for (const Program& p : a.Programs) programs.push_back(ProgramObject(p));
  o["programs"] = programs;
  return o;
}

}  // namespace cassdec::info
