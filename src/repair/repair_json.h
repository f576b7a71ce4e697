#pragma once

// A repair as JSON, the one shape that cassinfo --repair --json gives as
// the "repair" member of a file's object and the page reads.

#include <nlohmann/json.hpp>

#include "repair/repair_recording.h"

namespace cassdec::repair {

// {"file": the copy's name, "written": whether the copy was made, "steps":
// each step as the report writes it, "sox": the words of the equivalent sox
// command or null, "verdict": the verdict on the copy ("fails" without
// one), "result": what cassdec gives for the copy, as in cassinfo --json, or
// null, "error": why there is no copy, or null}.
nlohmann::json RepairObject(const RepairResult& repair);

}  // namespace cassdec::repair
