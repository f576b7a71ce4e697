#pragma once

#include <string>

#include "info/analysis.h"

namespace cassdec::web {

// What the page shows of one recording, as one JSON object: `analysis`,
// the object cassinfo --json gives (verdict, findings, the lines cassdec
// prints, the image's size); `image_name`, the name cassdec gives the image,
// or null without one; `svg`, the picture.
std::string RowJson(const info::Analysis& analysis);

}  // namespace cassdec::web
