// cassdec with helper threads reading the recording ahead of the pass
// (forced on small files by CASSDEC_HELPERS): the same report, status and
// image as without them, on a side that is mostly quiet after one program
// and on one that is signal from end to end; and a file that shrinks under
// them ends the run as it does without them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "signal/bit_stream.h"
#include "signal/demodulate.h"
#include "tapegen/sampled.h"
#include "tapegen/signal.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;
using tapegen::Signal;

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::uint8_t> SampledTape(const char* name, int bodySize, std::uint32_t seed) {
  tapegen::Sampling sampling;
  sampling.Seed = seed;
  return tapegen::RenderSampledTape(
             {.Header = tapegen::HeaderBlock('B', name), .Body = tapegen::PseudoRandomBytes(bodySize)},
             sampling)
      .Samples;
}

std::vector<std::uint8_t> Hiss(std::int64_t n) { return Signal().Hiss(n).Samples; }

struct Converted {
  ChildResult Child;
  std::vector<std::uint8_t> Image;
  std::int64_t LetGo = 0;   // bytes of the mapping whose pages were let go early
  std::int64_t ReadIn = 0;  // bytes whose pages the helpers read in whole
};

Converted Convert(const TempDir& dir, const std::string& helpers) {
  std::vector<std::string> environment = FaultInjection("none");
  environment.push_back("CASSDEC_FAULT_NOTES=" + dir.Path("notes"));
  environment.push_back("CASSDEC_HELPERS=" + helpers);
  Converted run{RunCassdec(dir.Path(""), {"t.wav"}, {.Environment = environment}), {}};
  if (fs::exists(dir.Root / "t.bin")) {
    run.Image = dir.Read("t.bin");
    fs::remove(dir.Root / "t.bin");
  }
  if (fs::exists(dir.Root / "notes")) {
    const std::vector<std::uint8_t> notes = dir.Read("notes");
    for (const std::string& line : SplitLines(std::string(notes.begin(), notes.end()))) {
      (line.starts_with("let go") ? run.LetGo : run.ReadIn) += std::stoll(line.substr(line.rfind(' ') + 1));
    }
    fs::remove(dir.Root / "notes");
  }
  return run;
}

struct SideCase {
  const char* Name;
  std::vector<std::uint8_t> Samples;
  bool MostlyQuiet;
};

TEST(ReadAhead, TheSameReportAndImageWithAndWithoutHelpers) {
  const std::vector<std::uint8_t> tape = SampledTape("FIRST", 2000, 5);
  const std::vector<std::uint8_t> other = SampledTape("SECOND", 3000, 6);
  std::vector<std::uint8_t> full;  // more cycles than the bit stream holds
  while (full.size() < 14'000'000) full.insert(full.end(), tape.begin(), tape.end());
  const std::vector<SideCase> cases = {
      {"one program, then quiet to the end", Join({tape, Hiss(9'000'000)}), true},
      {"quiet, one program, quiet with bursts of noise",
       Join({Hiss(700'000), tape, Hiss(3'000'000), Signal().High(40).Low(3).High(9).Samples, Hiss(3'000'000),
             Signal().Raw({200, 40, 128, 200, 40}).Samples, Hiss(2'000'000)}),
       true},
      // A lone run just before the quiet: the cycle it starts ends after it.
      {"a program whose last cycle is cut short by the quiet",
       Join({tape, Signal().High(14).Samples, Hiss(8'000'000),
             Signal().Low(20).High(3).Low(4).Mid(2).Samples}),
       true},
      {"two programs from end to end", Join({tape, other, tape}), false},
      {"signal past the bit stream's capacity", full, false},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.Write("t.wav", tapegen::WavFile(c.Samples));
    const Converted alone = Convert(dir, "0");
    ASSERT_EQ(alone.Child.ExitStatus, 0) << alone.Child.Stdout << alone.Child.Stderr;
    ASSERT_FALSE(alone.Image.empty());
    EXPECT_EQ(alone.LetGo, 0);
    for (const char* helpers : {"1", "3", "3,before"}) {
      SCOPED_TRACE(std::string(helpers) + " helpers");
      const Converted helped = Convert(dir, helpers);
      EXPECT_EQ(helped.Child.Stdout, alone.Child.Stdout);
      EXPECT_EQ(helped.Child.Stderr, alone.Child.Stderr);
      EXPECT_EQ(helped.Child.ExitStatus, alone.Child.ExitStatus);
      EXPECT_EQ(helped.Child.Signal, 0);
      EXPECT_TRUE(helped.Image == alone.Image);
      // Beside the pass, the helpers look at what they reach before it;
      // before it, at the whole file: the quiet's chunks were found mid and
      // their pages let go (all but a chunk or two at its edges).
      if (std::string_view(helpers).ends_with(",before")) {
        EXPECT_GT(helped.LetGo, c.MostlyQuiet ? static_cast<std::int64_t>(c.Samples.size()) * 3 / 4 : -1);
      }
      if (!c.MostlyQuiet) {
        EXPECT_EQ(helped.LetGo, 0);
      }
    }
  }
}

// Signal to the end, of the shortest cycles, far past what the bit stream
// holds: the helpers read in what the pass reads, and stop well before the
// end, where the pass has surely stopped.
TEST(ReadAhead, NoHelperReadsFarPastWhereThePassStops) {
  TempDir dir;
  Signal signal;
  signal.Cycles({8, 8}, 3 * BitCapacity).Mid(1);  // the pass stops a third of the way in
  std::vector<std::uint8_t> samples = SampledTape("LONG", 100, 1);
  samples.insert(samples.end(), signal.Samples.begin(), signal.Samples.end());
  dir.Write("t.wav", tapegen::WavFile(samples));
  const Converted helped = Convert(dir, "3,before");
  EXPECT_EQ(helped.Child.Stdout.find(std::string(RecordingTooLong)), 0u) << helped.Child.Stdout;
  const auto size = static_cast<std::int64_t>(samples.size());
  EXPECT_LT(helped.ReadIn, size - size / 8);
  // Where the kernel can read a mapping in at one call; elsewhere pages are touched.
  if (helped.ReadIn > 0) {
    EXPECT_GT(helped.ReadIn, size / 2);
  }
}

// The recording is cut short as it is closed, while the helpers read it:
// whichever thread meets the missing pages first, the run ends as a short
// read does, with nothing written, and the helpers hang nothing.
TEST(ReadAhead, AFileThatShrinksUnderTheHelpersIsAShortRead) {
  TempDir dir;
  const std::vector<std::uint8_t> recording =
      tapegen::WavFile(Join({SampledTape("CUT", 2000, 2), Hiss(4'000'000)}));
  for (const char* helpers : {"1", "3", "8", "8"}) {
    SCOPED_TRACE(std::string(helpers) + " helpers");
    dir.Write("t.wav", recording);
    std::vector<std::string> environment = FaultInjection("shrink-at-close");
    environment.emplace_back("CASSDEC_FAULT_FILE=t.wav");
    environment.push_back(std::string("CASSDEC_HELPERS=") + helpers);
    const ChildResult run =
        RunCassdec(dir.Path(""), {"t.wav"}, {.Environment = environment, .TimeoutSeconds = 30});
    EXPECT_EQ(run.Stderr, "cassdec: Read beyond end of file\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_FALSE(fs::exists(dir.Root / "t.bin"));
  }
}

}  // namespace
}  // namespace cassdec::test
