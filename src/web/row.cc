/*
 * Turns an analysis or a repair into the JSON text the page reads; the same row object serves
 * alone and as a repair's `copy`.
 */
#include "web/row.h"

#include <nlohmann/json.hpp>

#include "front/output_path.h"
#include "info/json_report.h"
#include "info/svg_picture.h"
#include "repair/repair_json.h"

namespace cassdec::web {
namespace {

using nlohmann::json;

json RowObject(const info::Analysis& a) {
  // The image's name is derived from the recording's: t.wav gives t.bin.
  return {{"analysis", info::JsonObject(a)},
          {"image_name", a.ImageBytes ? json(OutputPath(a.Path, PathSeparators)) : json(nullptr)},
          {"svg", info::SvgPicture(a)}};
}

// Names come from the browser; a lone surrogate in one is no UTF-8.
std::string Text(const json& object) { return object.dump(-1, ' ', true, json::error_handler_t::replace); }

}  // namespace

std::string RowJson(const info::Analysis& a) { return Text(RowObject(a)); }

std::string RepairJson(const repair::RepairResult& r) {
  json o = repair::RepairObject(r);
  // Tested first, so that a repair without a copy gets null, not a row of an unused analysis.
  o["copy"] = r.Written ? RowObject(r.Repaired) : json(nullptr);
  return Text(o);
}

}  // namespace cassdec::web
