/*
 * Turns a merge's report into one JSON object, whether the merge was made or failed, leaving out
 * the keys the report has nothing for.
 */
#include "repair/merge_json.h"

#include "info/json_report.h"

namespace cassdec::repair {

nlohmann::json MergeObject(const MergeReport& r) {
  using nlohmann::json;
  json o;
  json takes = json::array();
  for (std::size_t i = 0; i < r.Takes.size(); ++i) {
    json take = {{"file", info::BytesAsCodePoints(r.Takes[i])}};
    // ReadTake adds a name before it reads the take but its reading only on success, so a failed
    // third take leaves three names and two readings.
    if (i < r.Read.size()) take["read"] = info::BytesAsCodePoints(r.Read[i]);
    takes.push_back(take);
  }
  o["takes"] = takes;
  o["file"] = info::BytesAsCodePoints(r.File);
  o["written"] = r.Written;
  o["stream"] = r.Merged.Stream;
  if (!r.Error.empty()) o["error"] = info::BytesAsCodePoints(r.Error);
  json places = json::array();
  for (const info::MergedPlace& p : r.Merged.Places) {
    json clean = json::array();
    // Takes count from 0 in the merge and from 1 here; a negative Take becomes null below.
    for (const std::int32_t t : p.Clean) clean.push_back(t + 1);
    places.push_back({{"number", p.Number},
                      {"name", PlaceName(r.Merged, p.Number)},
                      {"take", p.Take >= 0 ? json(p.Take + 1) : json(nullptr)},
                      {"why", std::string(info::ChoiceText(p.Why))},
                      {"clean", clean}});
  }
  o["places"] = places;
  json doubt = json::array();
  for (const std::int32_t n : r.Merged.InDoubt()) doubt.push_back(n);
  o["in_doubt"] = doubt;
  // MergeRead fills Result only for a merge that was made. Reading a const json by key requires
  // the key to exist, so JsonObject must supply all three.
  if (r.Written) {
    const json result = info::JsonObject(r.Result);
    o["verdict"] = result["verdict"];
    o["verdict_line"] = result["verdict_line"];
    o["result"] = result["result"];
  }
  return o;
}

}  // namespace cassdec::repair
