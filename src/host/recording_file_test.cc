#include "host/recording_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "front/admit.h"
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
  const LoadedRecording loaded = LoadRecording(file.Path, AdmitRecording);
  ASSERT_FALSE(loaded.Refused);
  ASSERT_EQ(loaded.Samples.Size, static_cast<std::int32_t>(file.Bytes.size()));
  EXPECT_TRUE(std::equal(file.Bytes.begin(), file.Bytes.end(), loaded.Samples.Bytes.get()));
}

// The header and the size that the admitting step was last given.
std::vector<std::uint8_t> AdmittedHeader;
std::int64_t AdmittedSize = -1;

std::optional<Refusal> RefuseEverything(std::span<const std::uint8_t, WavHeaderSize> header,
                                        std::int64_t size) {
  AdmittedHeader.assign(header.begin(), header.end());
  AdmittedSize = size;
  return Refusal::TooLarge;
}

// The host knows no format: it hands the header and the size to the step it
// is given, and where that refuses reads no samples, only the head asked for.
TEST(LoadRecording, AsksTheAdmittingStepAndReadsNoSamplesWhenItRefuses) {
  const RecordingOnDisk file;
  const LoadedRecording loaded = LoadRecording(file.Path, RefuseEverything, KeepHead::Yes);
  EXPECT_EQ(loaded.Refused, Refusal::TooLarge);
  EXPECT_EQ(loaded.Io, IoOk);
  EXPECT_EQ(AdmittedHeader,
            std::vector<std::uint8_t>(file.Bytes.begin(), file.Bytes.begin() + WavHeaderSize));
  EXPECT_EQ(AdmittedSize, static_cast<std::int64_t>(file.Bytes.size()));
  EXPECT_EQ(loaded.Size, AdmittedSize);
  EXPECT_EQ(loaded.Samples.Bytes, nullptr);
  EXPECT_EQ(loaded.Head, std::vector<std::uint8_t>(file.Bytes.begin(), file.Bytes.begin() + HeadSize));
  EXPECT_TRUE(loaded.Directory);

  // A missing file is never handed to it.
  AdmittedSize = -1;
  EXPECT_EQ(LoadRecording(file.Dir + "/none.wav", RefuseEverything).Refused, Refusal::NotFound);
  EXPECT_EQ(AdmittedSize, -1);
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
        const LoadedRecording loaded = LoadRecording(file.Path, AdmitRecording);
        if (loaded.Refused || truncate(file.Path.c_str(), 0) != 0) std::exit(3);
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
  const LoadedRecording loaded = LoadRecording(file.Path, AdmitRecording, KeepHead::No, OnShrink::ReadZeros);
  ASSERT_FALSE(loaded.Refused);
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
