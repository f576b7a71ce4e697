/*
 * Runs OutputPath over tables of inputs and expected results, with the separators given outright
 * so that both platforms' rules are tested on either host.
 */
#include "front/output_path.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

struct Case {
  const char* Input;
  const char* Output;
};

// A backslash is an ordinary character here, so "old.dir\tape" is cut at its dot and gives
// "old.bin".
TEST(OutputPath, PosixSeparators) {
  for (const Case& c :
       {Case{"tape.wav", "tape.bin"}, Case{"side.a.wav", "side.a.bin"}, Case{"tape", "tape.bin"},
        Case{"tape.", "tape.bin"}, Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"/x/.hidden", "/x/.bin"},
        Case{"t.bin", "t.bin"}, Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"},
        Case{"old.dir\\tape", "old.bin"}, Case{"", ".bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "/"), c.Output) << c.Input;
  }
}

// The colon ends a directory part too: "d.x:tape" keeps its dot.
TEST(OutputPath, WindowsSeparators) {
  for (const Case& c :
       {Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"}, Case{"old.dir\\tape", "old.dir\\tape.bin"},
        Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"d:tape", "d:tape.bin"},
        Case{"d.x:tape", "d.x:tape.bin"}, Case{"tape.", "tape.bin"}, Case{"tape", "tape.bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "\\/:"), c.Output) << c.Input;
  }
}

}  // namespace
}  // namespace cassdec
