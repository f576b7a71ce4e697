/*
 * Checks sox commands word for word: ShellLine joins what SoxCommand returns and the whole line is
 * compared, so an extra, missing or reordered word fails. The cases cover file names as input and
 * as output, names and chains that yield no command, and the effects of a long chain and of short
 * ones. A change to a figure's format in step.cc, or to where SoxCommand puts rate and pad, shows
 * up here.
 */
#include "repair/sox_command.h"

#include <gtest/gtest.h>

#include "front/commands.h"
#include "front/text.h"
#include "repair/test_audio.h"

namespace cassdec::repair {
namespace {

TEST(SoxCommand, NamesEachFileAsOneQuotedWordThatSoxTakesForAFile) {
  struct Case {
    const char* Path;
    const char* Safe;
  } cases[] = {
      {"tape.wav", "'./tape.wav'"},
      {"|rm -rf ~ #.wav", "'./|rm -rf ~ #.wav'"},  // sox would run it as a command
      {"-n", "'./-n'"},                            // sox's null file
      {"-", "'./-'"},                              // standard input
      {"dir/side A.wav", "'./dir/side A.wav'"},
      {"it's $(x) `y`.wav", "'./it'\\''s $(x) `y`.wav'"},
      {"/abs/|x.wav", "'/abs/|x.wav'"},
  };
  // With one channel the Channel step writes no remix, so the line ends in the rate that
  // SoxCommand adds by itself.
  const Chain plain{{StepKind::Channel, 0}};
  for (const Case& c : cases) {
    const std::string start =
        std::string("sox -D --no-glob ") + c.Safe + " -b 8 -e unsigned-integer -c 1 -r 44100 --no-glob ";
    EXPECT_EQ(ShellLine(SoxCommand(plain, 1, c.Path, "/o.wav")), start + "'/o.wav' rate 44100");
    EXPECT_EQ(ShellLine(SoxCommand(plain, 1, "/i.wav", c.Path)),
              "sox -D --no-glob '/i.wav' -b 8 -e unsigned-integer -c 1 -r 44100 --no-glob " +
                  std::string(c.Safe) + " rate 44100");
  }
}

TEST(SoxCommand, NoneForANameThatCannotShowAsText) {
  // A newline, a terminal escape sequence, a byte that no UTF-8 text contains, and the delete
  // character.
  const std::string names[] = {"a\nb.wav", "\x1b[2Jx.wav", "\xff.wav", "a\x7f.wav"};
  for (const std::string& name : names) {
    EXPECT_EQ(SoxCommand({{StepKind::Channel, 0}}, 1, name, "/o.wav"), std::vector<std::string>{})
        << EscapedText(name);
    EXPECT_EQ(SoxCommand({{StepKind::Channel, 0}}, 1, "/i.wav", name), std::vector<std::string>{})
        << EscapedText(name);
  }
}

TEST(SoxCommand, NoneForAChainWithATailOfCycles) {
  // sox adds silence after a file (pad) but no cycles: a command without
  // the tail would write a copy that loses the stream's last byte again.
  EXPECT_EQ(SoxCommand({{StepKind::Channel, 0}, {StepKind::Tail, 4, 16}}, 1, "/i.wav", "/o.wav"),
            std::vector<std::string>{});
}

TEST(SoxCommand, NamesEveryStepInTheChainsOrderWithItsFigures) {
  // The gain and the inversion share one vol, and the two trims share one trim. The pad stands
  // once, ahead of the lowpass, though a band-pass follows. The rate comes right after the speed,
  // so the filters work at 44,100 Hz.
  EXPECT_EQ(ShellLine(SoxCommand(test::EveryStep(2.5), 2, "in.wav", "in.repaired.wav")),
            "sox -D --no-glob './in.wav' -b 8 -e unsigned-integer -c 1 -r 44100 --no-glob './in.repaired.wav'"
            " remix 2 dcshift -0.062500 speed 0.833300 rate 44100 highpass -2 10 pad 0 16s lowpass -2 5000"
            " bandpass 1950 3000h vol -2.500000 trim 1200s =99000s");
}

// A gain sorts after the speed, so the rate precedes its vol even where the chain sets no speed.
// An end without a start still has the start written out, as 0s.
TEST(SoxCommand, LeavesOutWhatTheChainDoesNotDo) {
  struct Case {
    Chain Steps;
    int Channels;
    const char* Effects;
  } cases[] = {
      {{{StepKind::Channel, 0}}, 1, " rate 44100"},
      {{{StepKind::Channel, MixOfChannels}}, 2, " remix - rate 44100"},
      {{{StepKind::Channel, 0}, {StepKind::Gain, 4}}, 1, " rate 44100 vol 4.000000"},
      {{{StepKind::Channel, 0}, {StepKind::Invert, 1}}, 1, " rate 44100 vol -1.000000"},
      {{{StepKind::Channel, 0}, {StepKind::TrimFrom, 500}}, 1, " rate 44100 trim 500s"},
      {{{StepKind::Channel, 0}, {StepKind::TrimTo, 800}}, 1, " rate 44100 trim 0s =800s"},
  };
  const std::string start =
      "sox -D --no-glob '/t/a.flac' -b 8 -e unsigned-integer -c 1 -r 44100 --no-glob '/t/b.wav'";
  for (const Case& c : cases) {
    EXPECT_EQ(ShellLine(SoxCommand(c.Steps, c.Channels, "/t/a.flac", "/t/b.wav")), start + c.Effects);
  }
}

}  // namespace
}  // namespace cassdec::repair
