// cassinfo --repair against decompression bombs: FLAC files of a few KB
// that decode to hours of many channels are refused before they are
// decoded, or repaired in bounded memory and time, and a file that still
// runs out of memory ends alone, the next of the batch repaired.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "child.h"
#include "repair/audio_input.h"
#include "repair/test_audio.h"
#include "repair/test_flac.h"
#include "tapegen/sampled.h"
#include "temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define CASSDEC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CASSDEC_SANITIZED 1
#endif
#endif

namespace cassdec::test {
namespace {

// The sanitizers' shadow memory and quarantine make any figure of memory
// meaningless, and an address space limit fatal.
#ifdef CASSDEC_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// What a repair that decodes nothing holds: the program and its libraries.
constexpr long IdleResidentKb = 16L * 1024;

// What the repair of `seconds` of a recording, whatever its channels and
// compression, may hold at its peak: the one whole rendering it judges at a
// time (mono 8-bit at 44,100 Hz), and the program, its libraries and the
// FLAC decoder's buffers (a block of 65,535 frames of every channel, in a
// few copies) beside it; never a second rendering, nor the first part of
// the recording as floats held with it.
constexpr long JudgedResidentKb(long seconds) { return seconds * 44100 / 1024 + IdleResidentKb; }

// A decoding whose bits are full, as noise fills them: each cycle's start
// and count kept for the judgement, 4 MiB each.
constexpr long FullDecodingKb = 8L * 1024;

// Hiss at a third of full scale, the same samples on every run and
// standard library: each a step of 8 bits, so that any encoding holds it
// exactly.
std::vector<float> Hiss(std::int64_t samples) {
  std::minstd_rand noise(2027);
  std::vector<float> hiss;
  hiss.reserve(static_cast<std::size_t>(samples));
  for (std::int64_t i = 0; i < samples; ++i)
    hiss.push_back(static_cast<float>(static_cast<int>(noise() % 85) - 42) / 128);
  return hiss;
}

// The speed step among the repair's steps in cassinfo's JSON; 1 for none.
double SpeedOf(const std::string& json) {
  const std::size_t at = json.find("\"speed ");
  return at == std::string::npos ? 1 : std::stod(json.substr(at + 7));
}

std::vector<std::uint8_t> ConvertingRecording() {
  const tapegen::Signal signal =
      tapegen::RenderSampledTape(repair::test::BlockTape(), {.Speed = 44100.0 / 48000});
  return repair::test::PcmWav(repair::test::Floats(signal.Samples),
                              {.Samples = repair::test::Encoding::Int16, .Rate = 48000});
}

TEST(RepairBounds, BombsAreRefusedBeforeDecodingOrRepairedInBoundedMemoryAndTime) {
  using repair::test::FlacSilence;
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Flac;
    const char* Said;  // what the repair answers
    long MostKb;       // the peak resident memory it may reach
  } cases[] = {
      {"8 channels, 48 kHz, 10 min", FlacSilence(48000, 8, std::int64_t{48000} * 600),
       "Repair: nothing written to bomb.repaired.wav: no repair found: the recording is silent: every "
       "sample is 0\n",
       JudgedResidentKb(600)},
      {"1 channel, 48 kHz, 10 min", FlacSilence(48000, 1, std::int64_t{48000} * 600),
       "Repair: nothing written to bomb.repaired.wav: no repair found: the recording is silent: every "
       "sample is 0\n",
       JudgedResidentKb(600)},
      {"8 channels, 48 kHz, 1 h", FlacSilence(48000, 8, std::int64_t{48000} * 3600),
       "Repair: nothing written to bomb.repaired.wav: not readable as a recording: it holds 172800000 frames "
       "of 8 channels: the repair decodes at most 345600000 samples (two hours of one channel at 48 kHz)\n",
       IdleResidentKb},
      {"8 channels, 48 kHz, 1 h, its length unsaid", FlacSilence(48000, 8, std::int64_t{48000} * 3600, false),
       "Repair: nothing written to bomb.repaired.wav: not readable as a recording: it holds more than "
       "43200000 "
       "frames of 8 channels: the repair decodes at most 345600000 samples (two hours of one channel at 48 "
       "kHz)\n",
       IdleResidentKb},
      {"1 channel, 5,513 Hz, 3 h", FlacSilence(5513, 1, std::int64_t{5513} * 3 * 3600),
       "Repair: nothing written to bomb.repaired.wav: not readable as a recording: it lasts 10800 s: the "
       "repair reads recordings of up to 2 hours\n",
       IdleResidentKb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_LT(c.Flac.size(), 100'000U) << "a bomb is small";
    // Under the sanitizers the search over ten minutes takes half a minute
    // and proves nothing of time or memory; the refusals are still checked.
    if (Sanitized && std::string(c.Said).find("not readable") == std::string::npos) continue;
    TempDir dir;
    dir.Write("bomb.flac", c.Flac);
    const auto start = std::chrono::steady_clock::now();
    const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "bomb.flac"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_NE(run.Stdout.find(c.Said), std::string::npos) << run.Stdout;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"bomb.flac"});
    EXPECT_LT(seconds, Sanitized ? 120 : 30);
    if (!Sanitized) {
      EXPECT_LT(run.MaxResidentKb, c.MostKb);
    }
  }
}

// Two minutes of hiss: the search slows it about five times over, to read
// its short cycles as a tape's, and judges that rendering of ten minutes
// whole. The recording itself is read where it lies as each rendering is
// made, not held beside it: in 8 bits (5.3 MB) or as floats (21 MB), the
// repair holds the rendering it judges and no more.
TEST(RepairBounds, ANoisyRecordingIsRepairedBesideItsRenderingNotItsFile) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers' shadow memory makes any figure of memory meaningless";
  constexpr long Seconds = 120;
  const std::vector<float> hiss = Hiss(Seconds * 44100);
  const struct Case {
    const char* Name;
    repair::test::Encoding Samples;
  } cases[] = {{"8-bit", repair::test::Encoding::Unsigned8},
               {"32-bit float", repair::test::Encoding::Float32}};
  long peak[2] = {};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].Name);
    TempDir dir;
    dir.Write("hiss.wav", repair::test::PcmWav(hiss, {.Samples = cases[i].Samples}));
    const ChildResult run = RunCassinfo(dir.Root.string(), {"--repair", "--json", "hiss.wav"});
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    EXPECT_NE(run.Stdout.find("\"error\":\"no repair found: the best candidate does not convert\""),
              std::string::npos)
        << run.Stdout;
    // Hiss's cycles of two or three samples would have it slowed five
    // times, which no deck needs: it is judged at its own length.
    EXPECT_GT(SpeedOf(run.Stdout), 0.45) << run.Stdout;
    // A small multiple of the recording's own rendering: before the search
    // kept to a deck's speeds, its chain slowed to 0.146 held 56 MB here.
    EXPECT_LT(run.MaxResidentKb, JudgedResidentKb(Seconds * 3) + FullDecodingKb);
    peak[i] = run.MaxResidentKb;
  }
  EXPECT_LT(peak[1], peak[0] + 2L * 1024) << "the floats are 16 MB more than the 8 bits";
}

TEST(RepairBounds, AFileThatRunsOutOfMemoryEndsAloneAndTheBatchGoesOn) {
  if (Sanitized) GTEST_SKIP() << "an address space limit ends a sanitized program";
  TempDir dir;
  // 100 minutes of one channel: within the budget, but its rendering alone
  // (264 MB) is more than the room below.
  dir.Write("bomb.flac", repair::test::FlacSilence(48000, 1, std::int64_t{48000} * 6000));
  dir.Write("tape.wav", ConvertingRecording());
  // Room for the program and a short recording's repair, not for the bomb's.
  const ChildResult run =
      RunProgram("/bin/sh", dir.Root.string(),
                 {"-c", "ulimit -v 60000 && exec \"$0\" --repair bomb.flac tape.wav", CASSINFO_PATH});
  EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
  EXPECT_NE(
      run.Stdout.find("Repair: nothing written to bomb.repaired.wav: out of memory while repairing it\n"),
      std::string::npos)
      << run.Stdout;
  EXPECT_NE(run.Stderr.find("cassinfo: bomb.flac: out of memory while repairing it\n"), std::string::npos);
  const std::size_t wrote = run.Stdout.find("Repair: wrote tape.repaired.wav\n");
  ASSERT_NE(wrote, std::string::npos) << run.Stdout;
  EXPECT_NE(run.Stdout.find("\n  verdict         converts", wrote), std::string::npos) << run.Stdout;
}

}  // namespace
}  // namespace cassdec::test
