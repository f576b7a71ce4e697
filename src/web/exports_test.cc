#include "web/exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "info/inspect.h"
#include "info/json_report.h"
#include "recordings.h"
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
    const info::Analysis expected = info::Inspect(dir.Path("t.wav"));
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

}  // namespace
}  // namespace cassdec::web
