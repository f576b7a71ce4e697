#include "repair/repair_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "info/inspect.h"
#include "repair/test_audio.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::repair {
namespace {

namespace fs = std::filesystem;

// The recording analysed and, before its repair reads it again, changed:
// another of the same size put in its place, or the same file written over
// with another recording, cut short or made longer. What the analysis said is not of the bytes there now: the
// repair is refused, and nothing is written.
TEST(RepairFile, AFileChangedAfterItsAnalysisIsRefusedWithNothingWritten) {
  const std::vector<std::uint8_t> recording = test::FastStereo();
  const std::vector<std::uint8_t> other =
      tapegen::WavFile(tapegen::RenderSampledTape(test::BlockTape(), {.Speed = 1.2}).Samples);
  struct Case {
    const char* Name;
    void (*Change)(const cassdec::test::TempDir& dir, const std::vector<std::uint8_t>& other);
  };
  const Case cases[] = {
      {"the recording inverted, of the same size, renamed into its place",
       [](const cassdec::test::TempDir& dir, const std::vector<std::uint8_t>&) {
         std::vector<std::uint8_t> inverted = dir.Read("t.wav");
         for (std::size_t i = 44; i < inverted.size(); ++i) inverted[i] ^= 0xFF;
         dir.Write("other.wav", inverted);
         fs::rename(dir.Root / "other.wav", dir.Root / "t.wav");
       }},
      {"written over with another recording",
       [](const cassdec::test::TempDir& dir, const std::vector<std::uint8_t>& bytes) {
         std::ofstream file(dir.Path("t.wav"), std::ios::binary | std::ios::trunc);
         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
       }},
      {"cut to half its length",
       [](const cassdec::test::TempDir& dir, const std::vector<std::uint8_t>&) {
         fs::resize_file(dir.Root / "t.wav", fs::file_size(dir.Root / "t.wav") / 2);
       }},
      {"a second of silence appended",
       [](const cassdec::test::TempDir& dir, const std::vector<std::uint8_t>&) {
         std::ofstream file(dir.Path("t.wav"), std::ios::binary | std::ios::app);
         const std::vector<char> silence(std::size_t{4} * 48000, 0);  // 16-bit stereo at 48 kHz
         file.write(silence.data(), static_cast<std::streamsize>(silence.size()));
       }},
  };
  {
    const cassdec::test::TempDir dir;
    dir.Write("t.wav", recording);
    const RepairResult unchanged = RepairFile(info::Inspect(dir.Path("t.wav")));
    ASSERT_TRUE(unchanged.Written) << "the recording must be one the repair writes a copy of: "
                                   << unchanged.Error;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const cassdec::test::TempDir dir;
    dir.Write("t.wav", recording);
    const info::Inspection analysed = info::Inspect(dir.Path("t.wav"));
    c.Change(dir, other);
    const RepairResult r = RepairFile(analysed);
    EXPECT_EQ(r.Error, "the file changed after it was analysed");
    EXPECT_FALSE(r.Written);
    EXPECT_TRUE(r.Wav.empty());
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"});
  }
}

}  // namespace
}  // namespace cassdec::repair
