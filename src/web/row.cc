#include "web/row.h"

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/output_path.h"
#include "info/json_report.h"
#include "info/svg_picture.h"

namespace cassdec::web {

std::string RowJson(const info::Analysis& a) {
  using nlohmann::json;
  json row = {{"analysis", json::parse(info::JsonReport(a))},
              {"image_name", a.ImageBytes ? json(OutputPath(a.Path, PathSeparators)) : json(nullptr)},
              {"svg", info::SvgPicture(a)}};
  // The name comes from the browser; a lone surrogate in it is no UTF-8.
  return row.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace cassdec::web
