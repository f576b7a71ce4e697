/*
 * Turns numbers and block indices into the short phrases that messages are built from. The
 * functions keep no state; BlockList picks the names, partly through BlockName, and ListOf joins
 * them.
 */
#include "info/finding_text.h"

#include <cstdio>

#include "info/analysis.h"
#include "tape/header.h"

namespace cassdec::info {
namespace {

// "block 3", or "the header" for block 0.
std::string BlockName(std::int32_t block) {
  return block == 0 ? "the header" : "block " + std::to_string(block);
}

// "1, 3 and 4".
std::string ListOf(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last separator is " and ", so one item gets none and two read "1 and 2".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

std::string Fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string DeadZoneText() {
  return std::to_string(DeadZoneLowest) + " to " + std::to_string(DeadZoneHighest);
}

std::string Cycles(std::int64_t n) { return std::to_string(n) + (n == 1 ? " cycle" : " cycles"); }

std::string BlockList(const Analysis& a, const std::vector<std::int32_t>& blocks) {
  // Without a signature, or with a type other than blocks, the body is named as one piece.
  const bool stream = a.HeaderRead() && (NoHeader(*a.Image) || ProgramType(*a.Image) != TypeBlocks);
  std::vector<std::string> names;
  for (const std::int32_t block : blocks) {
    // Of 11 blocks, eight are named and the ninth item is "3 more".
    if (names.size() == 8) {
      names.push_back(std::to_string(blocks.size() - 8) + " more");
      break;
    }
    names.push_back(block == 0 ? "the header" : stream ? "the body" : BlockName(block));
  }
  return ListOf(names);
}

}  // namespace cassdec::info
