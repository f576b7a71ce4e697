#include "front/output_path.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

struct Case {
  const char* Input;
  const char* Output;
};

TEST(OutputPath, PosixSeparators) {
  for (const Case& c :
       {Case{"tape.wav", "tape.bin"}, Case{"side.a.wav", "side.a.bin"}, Case{"tape", "tape.bin"},
        Case{"tape.", "tape.bin"}, Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"/x/.hidden", "/x/.bin"},
        Case{"t.bin", "t.bin"}, Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"},
        Case{"old.dir\\tape", "old.bin"}, Case{"", ".bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "/"), c.Output) << c.Input;
  }
}

TEST(OutputPath, WindowsSeparators) {
  for (const Case& c :
       {Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"}, Case{"old.dir\\tape", "old.dir\\tape.bin"},
        Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"d:tape", "d:tape.bin"},
        Case{"d.x:tape", "d.x:tape.bin"}, Case{"tape.", "tape.bin"}, Case{"tape", "tape.bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "\\/:"), c.Output) << c.Input;
  }
}

TEST(CopyPath, KeepsAnExtensionOtherThanWavSoThatCopiesDoNotCollide) {
  for (const Case& c : {Case{"s48.wav", "s48-44k8.wav"}, Case{"S48.WAV", "S48-44k8.wav"},
                        Case{"s48.flac", "s48-flac-44k8.wav"}, Case{"s48.aiff", "s48-aiff-44k8.wav"},
                        Case{"dir/s.a.ogg", "dir/s.a-ogg-44k8.wav"}, Case{"s48", "s48-44k8.wav"},
                        Case{"s48.", "s48-44k8.wav"}, Case{"old.dir/tape", "old.dir/tape-44k8.wav"},
                        Case{"s48.wave", "s48-wave-44k8.wav"}}) {
    EXPECT_EQ(CopyPath(c.Input, "/", "-44k8.wav"), c.Output) << c.Input;
  }
}

}  // namespace
}  // namespace cassdec
