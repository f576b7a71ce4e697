#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tape/tape_image.h"

namespace cassdec {

// Receives one line of output, without its line terminator.
using LineSink = std::function<void(std::string_view)>;

// How the tape's own bytes are shown: as they are, or with control
// characters replaced by '.' so that a name cannot drive a terminal.
enum class TapeText { Raw, MaskControls };

// Four upper-case hexadecimal digits, zero-padded.
std::string Hex4(std::uint16_t value);

// Prints what the tape holds: type and name, start and length for type 'O',
// or the length of a tape without a header.
void PrintHeaderReport(const TapeImage& image, TapeText text, const LineSink& print);

}  // namespace cassdec
