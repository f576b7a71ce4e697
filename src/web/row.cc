#include "web/row.h"

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/output_path.h"
#include "info/json_report.h"
#include "info/svg_picture.h"

namespace cassdec::web {

std::string RowJson(const info::Analysis& a) {
  using nlohmann::json;
  json report = json::array();
  for (const auto* lines : {&a.Stdout, &a.Stderr}) {
    for (const std::string& line : *lines) report.push_back(info::BytesAsCodePoints(line));
  }
  json notes = json::array();
  for (const info::Finding& finding : a.Findings) notes.push_back(info::BytesAsCodePoints(finding.Message));
  json row = {{"verdict", info::VerdictName(info::VerdictOf(a))},
              {"report", report},
              {"notes", notes},
              {"image_name", nullptr},
              {"image_bytes", nullptr},
              {"svg", info::SvgPicture(a)}};
  if (a.ImageBytes) {
    row["image_name"] = OutputPath(a.Path, PathSeparators);
    row["image_bytes"] = *a.ImageBytes;
  }
  // The name comes from the browser; a lone surrogate in it is no UTF-8.
  return row.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace cassdec::web
