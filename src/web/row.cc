/*
 * Builds the JSON texts the page shows for a recording, a repair and a merge. RowObject gathers a
 * recording's analysis, image name, picture, slices and take. The repair and merge texts start
 * from the members their own modules give and add that same row for the recording they wrote. Each
 * text leaves through one dump that escapes what is not ASCII.
 */
#include "web/row.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "front/output_path.h"
#include "info/json_report.h"
#include "info/merge.h"
#include "info/svg_picture.h"
#include "repair/merge_json.h"
#include "repair/repair_json.h"
#include "signal/wav_header.h"

namespace cassdec::web {
namespace {

using nlohmann::json;

// The slice holds the recording's bytes from First to End behind a header
// of its own, as info::SliceWav makes it.
json SliceObject(const info::Program& p) {
  std::array<std::uint8_t, WavHeaderSize> header{};
  // End is exclusive: a program from 1000 to 1500 gets a header for 500 bytes of data.
  WriteWavHeader(header, static_cast<std::uint32_t>(p.Place.End - p.Place.First));
  return {{"name", LastName(p.File, PathSeparators)},
          {"first", p.Place.First},
          {"end", p.Place.End},
          {"from", info::TimeOf(p.Place.First - WavHeaderSize)},
          {"to", info::TimeOf(p.Place.End - WavHeaderSize)},
          {"wav_header", header}};
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    // The high four bits come first, so 0x4A becomes "4a" and each byte gives two digits.
    hex += Digits[b >> 4];
    hex += Digits[b & 15];
  }
  return hex;
}

json TakeObject(const info::Analysis& a) {
  if (!a.Accepted) return a.Refused == Refusal::InvalidFormat ? json{{"tape", nullptr}} : json(nullptr);
  const std::vector<std::uint8_t> key = info::TapeKeyOf(a);
  // An accepted recording still gives null when its key is empty or it holds several programs.
  if (key.empty() || repair::SeveralPrograms(a)) return nullptr;
  return {{"tape", HexOf(key)}};
}

json RowObject(const info::Analysis& a) {
  json slices = json::array();
  for (const info::Program& p : a.Programs) slices.push_back(SliceObject(p));
  return {{"analysis", info::JsonObject(a)},
          {"image_name", a.ImageBytes ? json(OutputPath(a.Path, PathSeparators)) : json(nullptr)},
          {"svg", info::SvgPicture(a)},
          {"slices", slices},
          {"take", TakeObject(a)}};
}

// Names come from the browser; a lone surrogate in one is no UTF-8.
std::string Text(const json& object) { return object.dump(-1, ' ', true, json::error_handler_t::replace); }

}  // namespace

std::string RowJson(const info::Analysis& a) { return Text(RowObject(a)); }

std::string RepairJson(const repair::RepairResult& r) {
  json o = repair::RepairObject(r);
  // The key is set either way, to null when nothing was written.
  o["copy"] = r.Written ? RowObject(r.Repaired) : json(nullptr);
  return Text(o);
}

std::string MergeJson(const repair::MergeReport& m) {
  json o = repair::MergeObject(m);
  o["copy"] = m.Written ? RowObject(m.Result) : json(nullptr);
  return Text(o);
}

}  // namespace cassdec::web
