#pragma once

// A merge as JSON, the one shape that cassinfo --merge --json gives as its
// "merge" object and the page reads.

#include <nlohmann/json.hpp>

#include "repair/merge_recording.h"

namespace cassdec::repair {

// {"takes": each take's "file" and how it was "read", "file": the merged
// recording's name, "written": whether it was made, "stream": whether its
// places are stretches of a stream, "places": each place's "number" (0 for
// the header), "name" as the report gives it, the "take" chosen (from 1) or
// null, "why" and the "clean" takes, "in_doubt": the places no take
// settles, and where it was made its "verdict", "verdict_line" and
// "result" as in cassinfo --json; "error" where it was not}.
nlohmann::json MergeObject(const MergeReport& report);

}  // namespace cassdec::repair
