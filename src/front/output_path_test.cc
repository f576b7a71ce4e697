/*
 * Tables of inputs and expected paths fix the naming rules. The separators are passed explicitly,
 * so the POSIX and the Windows rules are both checked on every host, and the paths are only
 * strings: no file is opened or made.
 */
#include "front/output_path.h"

#include <gtest/gtest.h>

#include <string>

namespace cassdec {
namespace {

struct Case {
  const char* Input;
  const char* Output;
};

// A backslash is an ordinary character here, so the last '.' of "old.dir\tape" starts an extension
// and the result is "old.bin". A leading dot counts too: "/x/.hidden" keeps only "/x/" before
// ".bin".
TEST(OutputPath, PosixSeparators) {
  for (const Case& c :
       {Case{"tape.wav", "tape.bin"}, Case{"side.a.wav", "side.a.bin"}, Case{"tape", "tape.bin"},
        Case{"tape.", "tape.bin"}, Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"/x/.hidden", "/x/.bin"},
        Case{"t.bin", "t.bin"}, Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"},
        Case{"old.dir\\tape", "old.bin"}, Case{"", ".bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "/"), c.Output) << c.Input;
  }
}

// With '\' as a separator the same "old.dir\tape" keeps its directory, and ':' likewise shields
// the dot in "d.x:tape".
TEST(OutputPath, WindowsSeparators) {
  for (const Case& c :
       {Case{"c:\\tapes\\side.a.wav", "c:\\tapes\\side.a.bin"}, Case{"old.dir\\tape", "old.dir\\tape.bin"},
        Case{"old.dir/tape", "old.dir/tape.bin"}, Case{"d:tape", "d:tape.bin"},
        Case{"d.x:tape", "d.x:tape.bin"}, Case{"tape.", "tape.bin"}, Case{"tape", "tape.bin"}}) {
    EXPECT_EQ(OutputPath(c.Input, "\\/:"), c.Output) << c.Input;
  }
}

// Only the last dot starts the extension, so "s.a.ogg" keeps "s.a" whole, and "wave" is not taken
// for "wav" although it begins with it.
TEST(CopyPath, KeepsAnExtensionOtherThanWavSoThatCopiesDoNotCollide) {
  for (const Case& c : {Case{"s48.wav", "s48-44k8.wav"}, Case{"S48.WAV", "S48-44k8.wav"},
                        Case{"s48.flac", "s48-flac-44k8.wav"}, Case{"s48.aiff", "s48-aiff-44k8.wav"},
                        Case{"dir/s.a.ogg", "dir/s.a-ogg-44k8.wav"}, Case{"s48", "s48-44k8.wav"},
                        Case{"s48.", "s48-44k8.wav"}, Case{"old.dir/tape", "old.dir/tape-44k8.wav"},
                        Case{"s48.wave", "s48-wave-44k8.wav"}}) {
    EXPECT_EQ(CopyPath(c.Input, "/", "-44k8.wav"), c.Output) << c.Input;
  }
}

TEST(SplitPath, ATapesNameBecomesAPortableNamePart) {
  struct Split {
    const char* Input;
    std::int32_t Number;
    // A std::string with a given length can carry a zero byte, at which a C string would end.
    std::string Name;  // the header's ten bytes
    const char* Output;
  };
  // In "../../etc " the first six bytes become six '_', "etc" stays, and the space becomes a '_'
  // that is trimmed. In the case with the escape byte, that byte and '[' give "__", "2J" stays,
  // and the six bytes after it are all trimmed.
  const Split cases[] = {
      {"side.wav", 1, "PROG1     ", "side.01.PROG1.wav"},
      {"dir/side.wav", 12, "GAME-2    ", "dir/side.12.GAME-2.wav"},
      {"side.wav", 100, "A B       ", "side.100.A_B.wav"},
      {"side.wav", 2, "../../etc ", "side.02.______etc.wav"},  // no separator, no dot
      {"side.wav", 3, "a/b\\c:d   ", "side.03.a_b_c_d.wav"},
      {"side.wav", 4, "-rf       ", "side.04._rf.wav"},  // cannot read as an option
      {"side.wav", 5, ".hidden   ", "side.05._hidden.wav"},
      {"side.wav", 6, std::string("\x1b[2J\x00\n\xff\xe9  ", 10), "side.06.__2J.wav"},
      {"side.wav", 7, "          ", "side.07.wav"},
      {"side.wav", 8, "", "side.08.wav"},  // no header
      {"side.flac", 1, "X         ", "side-flac.01.X.wav"},
      {"side", 1, "X         ", "side.01.X.wav"},
  };
  for (const Split& c : cases) {
    EXPECT_EQ(SplitPath(c.Input, "/", c.Number, c.Name), c.Output) << c.Input << " " << c.Number;
  }
}

}  // namespace
}  // namespace cassdec
