#include "web/exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "info/inspect.h"
#include "info/json_report.h"
#include "recordings.h"
#include "repair/repair_file.h"
#include "repair/test_audio.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::web {
namespace {

using nlohmann::json;
using tapegen::HeaderBlock;

// The row the page gets for `bytes`, called as the worker calls the module:
// the head first, the whole file in memory from malloc when it is admitted.
json RowFor(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::size_t head = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(cassdec_head_size()));
  if (cassdec_admit(name.c_str(), bytes.data(), static_cast<std::int32_t>(head),
                    static_cast<double>(bytes.size())) == 1) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    cassdec_analyse(name.c_str(), copy, static_cast<std::int32_t>(bytes.size()));
  }
  return json::parse(cassdec_row());
}

TEST(PageModule, GivesWhatInspectGivesForTheFile) {
  for (const test::Recording& c : test::Recordings()) {
    SCOPED_TRACE(c.Name);
    const test::TempDir dir;
    dir.Write("t.wav", c.Bytes);
    const info::Analysis expected = info::Inspect(dir.Path("t.wav")).Analysis;
    const json row = RowFor("t.wav", c.Bytes);

    // cassinfo's JSON of the file, but for its name, which the commands
    // of the findings hold as ./t.wav, and its size, which the page always
    // knows (cassinfo not for a file shorter than a header).
    json analysis = row["analysis"];
    json inspected = json::parse(info::JsonReport(expected));
    for (json& finding : inspected["findings"]) {
      for (json& command : finding["commands"]) {
        std::string text = command.get<std::string>();
        for (std::size_t at; (at = text.find(dir.Path(""))) != std::string::npos;) {
          text.replace(at, dir.Path("").size(), "./");
        }
        command = text;
      }
    }
    EXPECT_EQ(analysis["file"], "t.wav");
    EXPECT_EQ(analysis["size"], c.Bytes.size());
    for (const char* key : {"file", "size"}) {
      analysis.erase(key);
      inspected.erase(key);
    }
    EXPECT_EQ(analysis, inspected);
    EXPECT_TRUE(row["svg"].get<std::string>().starts_with("<?xml"));
    if (expected.ImageBytes) {
      EXPECT_EQ(row["image_name"], "t.bin");
      const std::span<const std::uint8_t> image(cassdec_image(),
                                                static_cast<std::size_t>(*expected.ImageBytes));
      const std::span<const std::uint8_t> stored = StoredBytes(*expected.Image);
      EXPECT_TRUE(std::equal(image.begin(), image.end(), stored.begin(), stored.end()));
    } else {
      EXPECT_TRUE(row["image_name"].is_null());
      EXPECT_EQ(cassdec_image(), nullptr);
    }
  }
}

// What the page cannot hand over whole still gets cassdec's answer.
TEST(PageModule, FilesItCannotTakeGetCassdecsAnswer) {
  const std::vector<std::uint8_t> header = tapegen::WavFile({});
  EXPECT_EQ(cassdec_admit("side.wav", header.data(), 44, 2147483648.0), 0);
  EXPECT_EQ(json::parse(cassdec_row())["analysis"]["result"]["stdout"], json({"File side.wav is too large"}));
  EXPECT_EQ(cassdec_admit("side.wav", header.data(), 44, 2147483647.0), 1);

  cassdec_out_of_memory("side.wav");
  const json full = json::parse(cassdec_row());
  EXPECT_EQ(full["analysis"]["result"]["stderr"], json({"cassdec: Out of memory"}));
  EXPECT_EQ(full["analysis"]["verdict"], "fails");

  cassdec_unreadable("gone.wav");
  EXPECT_EQ(json::parse(cassdec_row())["analysis"]["result"]["stdout"],
            json({"Unable to open gone.wav for reading"}));
}

// A browser's name may hold anything, even a lone surrogate (no UTF-8): the
// row still parses, and the image is named by cassdec's rule.
TEST(PageModule, AnyNameGivesARowThatParses) {
  const std::vector<std::uint8_t> tape =
      tapegen::TapeWav({.Header = HeaderBlock('B', "NAMES"), .Body = tapegen::PseudoRandomBytes(256)});
  const json odd = RowFor("\xED\xA0\x80 <b>.x.wav", tape);
  EXPECT_EQ(odd["image_name"], "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD <b>.x.bin");  // each byte replaced
  const json plain = RowFor("no extension", tape);
  EXPECT_EQ(plain["image_name"], "no extension.bin");
}

// The page's repair is cassinfo --repair's: the same steps, the same copy
// byte for byte, the same verdict on it; and where nothing helps, no copy.
TEST(PageModule, RepairsAsCassinfoRepairDoes) {
  const tapegen::Tape tape = repair::test::BlockTape();
  // 20% fast, at 48 kHz in 16 bits, the second channel humming.
  const tapegen::Signal fast = tapegen::RenderSampledTape(tape, {.Speed = 1.2 * 44100.0 / 48000});
  std::vector<float> interleaved;
  for (const float v : repair::test::Floats(fast.Samples)) {
    interleaved.push_back(v);
    interleaved.push_back(0.4F *
                          static_cast<float>(std::sin(static_cast<double>(interleaved.size()) * 0.004)));
  }
  const std::vector<std::uint8_t> wav = repair::test::PcmWav(
      interleaved, {.Samples = repair::test::Encoding::Int16, .Channels = 2, .Rate = 48000});
  const test::TempDir dir;
  dir.Write("t.wav", wav);
  const repair::RepairResult native = repair::RepairFile(info::Inspect(dir.Path("t.wav")));
  ASSERT_TRUE(native.Written) << native.Error;

  auto* copy = static_cast<std::uint8_t*>(std::malloc(wav.size()));
  std::memcpy(copy, wav.data(), wav.size());
  cassdec_repair("t.wav", copy, static_cast<std::int32_t>(wav.size()));
  const json row = json::parse(cassdec_repair_row());
  EXPECT_EQ(row["file"], "t.repaired.wav");
  EXPECT_TRUE(row["error"].is_null());
  EXPECT_EQ(row["steps"], json(native.Steps));
  EXPECT_TRUE(row["written"].get<bool>());
  // The words of the command, as on the command line, for the names the
  // page knows.
  const std::vector<std::string> sox = row["sox"];
  ASSERT_EQ(sox.size(), native.Sox.size());
  EXPECT_TRUE(std::equal(sox.begin() + 14, sox.end(), native.Sox.begin() + 14));
  EXPECT_EQ(sox[3], "./t.wav");
  EXPECT_EQ(sox[13], "./t.repaired.wav");
  EXPECT_EQ(row["verdict"], "converts");
  const std::span<const std::uint8_t> written(cassdec_repaired_wav(),
                                              static_cast<std::size_t>(cassdec_repaired_wav_size()));
  const std::vector<std::uint8_t> stored = dir.Read("t.repaired.wav");
  EXPECT_TRUE(std::equal(written.begin(), written.end(), stored.begin(), stored.end()));

  const json analysis = row["copy"]["analysis"];
  const json inspected = json::parse(info::JsonReport(native.Repaired));
  for (const char* key : {"verdict", "verdict_line", "result"})
    EXPECT_EQ(analysis[key], inspected[key]) << key;
  EXPECT_EQ(row["copy"]["image_name"], "t.repaired.bin");
  const std::vector<std::uint8_t> expected = tapegen::ExpectedImage(tape);
  ASSERT_EQ(analysis["result"]["image_bytes"], expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cassdec_repaired_image()));

  // A second of silence: nothing to repair, and the last copy is gone.
  const std::vector<std::uint8_t> silence =
      repair::test::PcmWav(std::vector<float>(96000, 0.0F), {.Channels = 2, .Rate = 48000});
  copy = static_cast<std::uint8_t*>(std::malloc(silence.size()));
  std::memcpy(copy, silence.data(), silence.size());
  cassdec_repair("quiet.wav", copy, static_cast<std::int32_t>(silence.size()));
  const json nothing = json::parse(cassdec_repair_row());
  EXPECT_TRUE(nothing["copy"].is_null());
  EXPECT_NE(nothing["error"], "");
  EXPECT_EQ(cassdec_repaired_wav(), nullptr);
  EXPECT_EQ(cassdec_repaired_wav_size(), 0);
  EXPECT_EQ(cassdec_repaired_image(), nullptr);
}

}  // namespace
}  // namespace cassdec::web
