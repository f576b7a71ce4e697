#include "web/row.h"

#include <nlohmann/json.hpp>

#include "front/output_path.h"
#include "info/json_report.h"
#include "info/svg_picture.h"

namespace cassdec::web {
namespace {

using nlohmann::json;

json RowObject(const info::Analysis& a) {
  return {{"analysis", json::parse(info::JsonReport(a))},
          {"image_name", a.ImageBytes ? json(OutputPath(a.Path, PathSeparators)) : json(nullptr)},
          {"svg", info::SvgPicture(a)}};
}

// Names come from the browser; a lone surrogate in one is no UTF-8.
std::string Text(const json& object) { return object.dump(-1, ' ', true, json::error_handler_t::replace); }

}  // namespace

std::string RowJson(const info::Analysis& a) { return Text(RowObject(a)); }

std::string RepairJson(const repair::RepairedRecording& r) {
  const bool copied = !r.Wav.empty();
  return Text({{"file", r.File},
               {"steps", r.Steps},
               {"sox", r.Sox},
               {"error", copied ? json(nullptr) : json(r.Error)},
               {"copy", copied ? RowObject(r.Repaired) : json(nullptr)}});
}

}  // namespace cassdec::web
