#pragma once

// What the findings' tests ask of an analysis: its codes in one line and a
// finding's figure by name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "info/analysis.h"
#include "tapegen/habits.h"
#include "tapegen/tape.h"

namespace cassdec::info::test {

// A type B tape named `name` of 2,000 bytes: eight blocks.
inline tapegen::Tape BlocksTape(std::string_view name) {
  return {.Header = tapegen::HeaderBlock('B', name, 0, 2000), .Body = tapegen::PseudoRandomBytes(2000)};
}

// A clean recording of the habits' own: half-sine cycles at a sound
// level, a little jitter and hiss, leaders of one length and zeros after
// the last block.
inline tapegen::Habits CleanHabits() {
  tapegen::Habits h;
  h.Form = tapegen::CycleForm::HalfSine;
  h.Amplitude = 80;
  h.Jitter = 1.0;
  h.Noise = 0.5;
  h.End = tapegen::Ending::Zeros;
  return h;
}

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
