/*
 * Builds the JSON of a repair, taking name, verdict and result from the report on the copy's own
 * analysis.
 */
#include "repair/repair_json.h"

#include "info/json_report.h"

namespace cassdec::repair {

using nlohmann::json;

json RepairObject(const RepairResult& r) {
  // Null without a copy; each lookup below is guarded by Written, so null is never indexed.
  json copy = r.Written ? info::JsonObject(r.Repaired) : json(nullptr);
  return {{"file", r.Written ? copy["file"] : json(info::BytesAsCodePoints(r.File))},
          {"written", r.Written},
          {"steps", r.Steps},
          {"sox", r.Sox.empty() ? json(nullptr) : json(r.Sox)},
          {"verdict", r.Written ? copy["verdict"] : json("fails")},
          {"result", r.Written ? copy["result"] : json(nullptr)},
          {"error", r.Written ? json(nullptr) : json(info::BytesAsCodePoints(r.Error))}};
}

}  // namespace cassdec::repair
