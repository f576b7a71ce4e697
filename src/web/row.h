#pragma once

#include <string>

#include "info/analysis.h"

namespace cassdec::web {

// What the page shows of one recording, as one JSON object: the verdict;
// the lines cassdec prints (standard output, then standard error), each byte
// as the code point of its value; the hints; the image's name and size when
// cassdec would write one; and the picture as SVG text.
std::string RowJson(const info::Analysis& analysis);

}  // namespace cassdec::web
