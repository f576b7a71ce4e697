#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "info/analysis.h"

namespace cassdec::info {

// The analysis as one line of JSON. Tape bytes and cassdec's output lines
// are not text: each byte becomes the code point of the same value (0xC9 is
// U+00C9). All non-ASCII characters are escaped, so the line is ASCII.
std::string JsonReport(const Analysis& analysis);

// The same as a JSON value, for a report that holds it.
nlohmann::json JsonObject(const Analysis& analysis);

// Bytes as a string of the code points of their values.
std::string BytesAsCodePoints(std::string_view bytes);

// An object as one line of ASCII, as --json prints each.
std::string JsonLine(const nlohmann::json& object);

}  // namespace cassdec::info
