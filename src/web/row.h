#pragma once

#include <string>

#include "info/analysis.h"
#include "repair/merge_recording.h"
#include "repair/repair_recording.h"

namespace cassdec::web {

// What the page shows of one recording, as one JSON object: `analysis`,
// the object cassinfo --json gives (verdict, findings, the lines cassdec
// prints, the image's size); `image_name`, the name cassdec gives the image,
// or null without one; `svg`, the picture; and `slices`, for each of its
// programs, what the page needs to make the program's slice a file of its
// own: `name`, the slice's last name; `first` and `end`, the file indices
// of the recording's bytes it holds; `from` and `to`, their times; and
// `wav_header`, the bytes that go before them; and `take`, what a merge of
// takes makes of it: null where it cannot be a take (cassdec refuses it
// other than for its format, no header was read, or it holds several
// programs, each of which is a take of its own), else `tape`, the bytes of
// its header that say which tape it is (info::TapeKeyOf) as hex, or null for
// a recording in another format, whose header is read once it is converted.
std::string RowJson(const info::Analysis& analysis);

// What the page shows of a repair, as one JSON object: the members of
// cassinfo --repair --json's "repair" object (RepairObject), and `copy`,
// the row of the copy as RowJson gives it, or null without one.
std::string RepairJson(const repair::RepairResult& repaired);

// What the page shows of a merge, as one JSON object: the members of
// cassinfo --merge --json's "merge" object (MergeObject), and `copy`, the
// row of the merged recording as RowJson gives it, or null without one.
std::string MergeJson(const repair::MergeReport& merged);

}  // namespace cassdec::web
