#pragma once

// What the measurements of a recording point to, and the verdict on its
// conversion: whether cassdec's image can be trusted.

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signal/slicing.h"

namespace cassdec::info {

struct Analysis;

// A measured figure that a finding rests on, by name.
struct Figure {
  Figure(std::string name, double value) : Name(std::move(name)), Value(value) {}
  template <std::integral Count>
  Figure(std::string name, Count value) : Name(std::move(name)), Value(static_cast<double>(value)) {}
  std::string Name;
  double Value = 0;
};

struct Finding {
  std::string Code;     // stable: format, level, offset, speed, noise, ...
  std::string Message;  // for a person, one sentence or two
  bool Damage = false;  // the image is probably wrong or incomplete; otherwise advice
  // Where it applies, as far as it has a place; -1 for none.
  std::int32_t Bit = -1;
  std::int32_t Sample = -1;
  std::int32_t Block = -1;           // 0 for the header block, 1 for the first block or the stream
  std::vector<std::int32_t> Blocks;  // every block it concerns, in order, Block first
  // On a recording of several programs, the one it concerns (from 1), or
  // 0 for none of them.
  std::int32_t Program = 0;
  std::vector<Figure> Figures;
  std::vector<std::string> Commands;  // shell commands that mend it, if any
};

enum class Verdict { Converts, Suspect, Fails };

// The codes, in the order the findings are given: what the tape's
// structure shows first, then the cycles, then the signal; every finding
// has one of them. They come from the table of rules in findings.cc.
extern const std::span<const std::string_view> FindingCodes;

using ::cassdec::NoiseCount;  // cycles too short for a bit the tape meant

// The findings that the measurements of an analysed file call for, damage
// and advice, in the order of FindingCodes. The verdict's reason is the
// first damage among them.
std::vector<Finding> FindingsFor(const Analysis& analysis);

// converts, suspect or fails, from cassdec's result and the findings.
Verdict VerdictOf(const Analysis& analysis);
std::string_view VerdictName(Verdict verdict);

// The verdict with its reason: "suspect: the header announces ...".
std::string VerdictLine(const Analysis& analysis);

}  // namespace cassdec::info
