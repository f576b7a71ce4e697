#pragma once

// What the findings' tests ask of an analysis: its codes in one line and a
// finding's figure by name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "info/analysis.h"

namespace cassdec::info::test {

// Each finding's code, with "!" where it bears on the image.
inline std::string Codes(const Analysis& a) {
  std::string codes;
  for (const Finding& f : a.Findings) codes += f.Code + (f.Damage ? "! " : " ");
  return codes;
}

// The figure of that name; a failure of the test where there is none.
inline double FigureOf(const Finding& f, std::string_view name) {
  for (const Figure& figure : f.Figures) {
    if (figure.Name == name) return figure.Value;
  }
  ADD_FAILURE() << "no figure " << name << " in " << f.Code;
  return -1;
}

}  // namespace cassdec::info::test
