#include "host/recording_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tapegen/tape.h"

namespace cassdec {
namespace {

namespace fs = std::filesystem;

// A recording of a few pages in a directory of its own.
struct RecordingOnDisk {
  RecordingOnDisk() {
    std::string pattern = (fs::temp_directory_path() / "cassdec-map-XXXXXX").string();
    Dir = mkdtemp(pattern.data());
    Path = (fs::path(Dir) / "t.wav").string();
    Bytes = tapegen::TapeWav(
        {.Header = tapegen::HeaderBlock('B', "MAPPED"), .Body = tapegen::PseudoRandomBytes(512)});
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  ~RecordingOnDisk() { fs::remove_all(Dir); }
  RecordingOnDisk(const RecordingOnDisk&) = delete;
  RecordingOnDisk& operator=(const RecordingOnDisk&) = delete;

  std::string Dir;
  std::string Path;
  std::vector<std::uint8_t> Bytes;
};

TEST(LoadRecording, GivesTheWholeFile) {
  const RecordingOnDisk file;
  const LoadedRecording loaded = LoadRecording(file.Path);
  ASSERT_EQ(loaded.Status, LoadStatus::Loaded);
  ASSERT_EQ(loaded.Samples.Size, static_cast<std::int32_t>(file.Bytes.size()));
  EXPECT_TRUE(std::equal(file.Bytes.begin(), file.Bytes.end(), loaded.Samples.Bytes.get()));
}

// A file that shrinks while it is mapped ends the run as a short read does,
// not by the signal.
TEST(LoadRecordingDeathTest, AFileThatShrinksUnderItsMappingIsAShortRead) {
#ifdef EMULATOR_PATH
  // Under an emulator the test program cannot be started again: fork only.
  GTEST_FLAG_SET(death_test_style, "fast");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  const RecordingOnDisk file;
  EXPECT_EXIT(
      {
        const LoadedRecording loaded = LoadRecording(file.Path);
        if (loaded.Status != LoadStatus::Loaded || truncate(file.Path.c_str(), 0) != 0) std::exit(3);
        volatile std::uint8_t last = loaded.Samples.Bytes[static_cast<std::size_t>(loaded.Samples.Size) - 1];
        (void)last;
        std::exit(4);  // the mapping did not fault: read into a buffer
      },
      testing::ExitedWithCode(1), "^cassdec: Read beyond end of file\n$");
}

// Asked to, the samples of a file that shrank read as zeros, and the
// shrinking is told, so that one file's fault need not end a batch.
TEST(LoadRecording, AFileThatShrinksCanReadAsZerosInstead) {
  const RecordingOnDisk file;
  const LoadedRecording loaded = LoadRecording(file.Path, KeepHead::No, OnShrink::ReadZeros);
  ASSERT_EQ(loaded.Status, LoadStatus::Loaded);
  EXPECT_FALSE(SamplesShrank());
  ASSERT_EQ(truncate(file.Path.c_str(), 0), 0);
  const auto size = static_cast<std::size_t>(loaded.Samples.Size);
  EXPECT_EQ(static_cast<volatile std::uint8_t*>(loaded.Samples.Bytes.get())[size - 1], 0);
  EXPECT_TRUE(SamplesShrank());
  // The next file's load clears it, even where that file is read, not mapped.
  SampleBuffer unmapped;
  EXPECT_FALSE(MapSamples(-1, 0, unmapped, OnShrink::ReadZeros, ""));
  EXPECT_FALSE(SamplesShrank());
}

}  // namespace
}  // namespace cassdec
