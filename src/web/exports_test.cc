#include "web/exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "info/inspect.h"
#include "info/json_report.h"
#include "info/programs.h"
#include "recordings.h"
#include "repair/repair_file.h"
#include "repair/test_audio.h"
#include "signal/wav_header.h"
#include "tape/programs.h"
#include "tapegen/sampled.h"
#include "tapegen/side.h"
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

// The page's row for `bytes` holds cassinfo's JSON of the file, its picture
// and its image.
void ExpectWhatInspectGives(const std::vector<std::uint8_t>& bytes) {
  const test::TempDir dir;
  dir.Write("t.wav", bytes);
  const info::Analysis expected = info::Inspect(dir.Path("t.wav")).Analysis;
  const json row = RowFor("t.wav", bytes);

  // cassinfo's JSON of the file, but for its name, which the commands
  // of the findings hold as ./t.wav, and its size, which the page always
  // knows (cassinfo not for a file shorter than a header).
  json analysis = row["analysis"];
  json inspected = json::parse(info::JsonReport(expected));
  const auto named = [&dir](json& text, const char* as) {
    std::string name = text.get<std::string>();
    for (std::size_t at; (at = name.find(dir.Path(""))) != std::string::npos;) {
      name.replace(at, dir.Path("").size(), as);
    }
    text = name;
  };
  const auto namedInFindings = [&named](json& findings) {
    for (json& finding : findings) {
      for (json& command : finding["commands"]) named(command, "./");
    }
  };
  namedInFindings(inspected["findings"]);
  // Each program's slice is named as the file is.
  for (json& program : inspected["programs"]) {
    named(program["file"], "");
    namedInFindings(program["findings"]);
  }
  EXPECT_EQ(analysis["file"], "t.wav");
  EXPECT_EQ(analysis["size"], bytes.size());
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

TEST(PageModule, GivesWhatInspectGivesForTheFile) {
  for (const test::Recording& c : test::Recordings()) {
    SCOPED_TRACE(c.Name);
    ExpectWhatInspectGives(c.Bytes);
  }
}

// A file that cassdec refuses for the fields at the header's offsets, which
// here lie in a LIST chunk: then a JUNK chunk of `junk` bytes, the real
// "fmt " chunk (1 channel, 44100 Hz, 8 bits) and the samples.
std::vector<std::uint8_t> FormatAfterJunk(std::uint32_t junk) {
  std::vector<std::uint8_t> wav;
  const auto tag = [&](std::string_view id, std::uint32_t size) {
    wav.insert(wav.end(), id.begin(), id.end());
    repair::test::Put(wav, size, 4);
  };
  const std::uint32_t samples = 1000;
  tag("RIFF", 4 + (8 + 28) + (8 + junk) + (8 + 16) + (8 + samples));
  wav.insert(wav.end(), {'W', 'A', 'V', 'E'});
  tag("LIST", 28);
  wav.resize(wav.size() + 28);
  tag("JUNK", junk);
  wav.resize(wav.size() + junk);
  tag("fmt ", 16);
  for (const auto& [value, bytes] : {std::pair{1, 2}, {1, 2}, {44100, 4}, {44100, 4}, {1, 2}, {8, 2}}) {
    repair::test::Put(wav, static_cast<std::uint64_t>(value), bytes);
  }
  tag("data", samples);
  wav.resize(wav.size() + samples, 128);
  return wav;
}

// The page has the file's first bytes alone to describe a file refused for
// its format: cassinfo, which could read on, describes it from as many,
// chunks past them unseen.
TEST(PageModule, DescribesARefusedFileFromItsHeadAsCassinfoDoes) {
  struct Case {
    std::uint32_t Junk;
    json DataChunk;
  };
  const std::vector<Case> cases = {
      {100, {{"offset", 188}, {"bytes", 1000}}},  // every chunk within the head
      {5000, nullptr},                            // the format chunk at byte 5056, past the head
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Junk);
    const std::vector<std::uint8_t> bytes = FormatAfterJunk(c.Junk);
    ExpectWhatInspectGives(bytes);
    const json analysis = RowFor("t.wav", bytes)["analysis"];
    EXPECT_EQ(analysis["result"]["stdout"], json({"Invalid WAV format: should be 44100 Hz, 8-bit, mono"}));
    EXPECT_EQ(analysis["format"],
              json({{"tag", 0}, {"channels", 0}, {"rate", 0}, {"bits", 0}, {"riff", true}}));
    EXPECT_EQ(analysis["data_chunk"], c.DataChunk);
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

// The rows of a file of several programs, as the worker takes them: each
// program's row and a copy of its image.
struct ProgramRows {
  std::vector<json> Rows;
  std::vector<std::optional<std::vector<std::uint8_t>>> Images;
};

ProgramRows ProgramRowsKept() {
  ProgramRows kept;
  for (std::int32_t n = 0; n < cassdec_program_count(); ++n) {
    const json row = json::parse(cassdec_program_row(n));
    kept.Rows.push_back(row);
    if (row["analysis"]["result"]["image_bytes"].is_null()) {
      EXPECT_EQ(cassdec_program_image(n), nullptr);
      kept.Images.emplace_back();
    } else {
      const std::uint8_t* image = cassdec_program_image(n);
      kept.Images.emplace_back(std::vector<std::uint8_t>(
          image, image + row["analysis"]["result"]["image_bytes"].get<std::size_t>()));
    }
  }
  return kept;
}

// A side of a program of blocks, a stream and blocks whose header is lost,
// silence between them: each program has a row of its own, the row the
// page gets for its slice given as a file (but for the one program that
// file lists), and the file's row tells the page how to cut each slice
// from the file's bytes: the slice cassinfo cuts.
TEST(PageModule, EachProgramOfASideHasTheRowOfItsSlice) {
  tapegen::Tape lost{.Header = HeaderBlock('B', "LOST", 0, 512), .Body = tapegen::PseudoRandomBytes(512)};
  lost.Header[0] = 0;  // no signature: the header is read as a block
  const std::vector<tapegen::Tape> tapes = {
      {.Header = HeaderBlock('B', "ONE<b>/", 0, 768), .Body = tapegen::PseudoRandomBytes(768)},
      {.Header = HeaderBlock('O', "TWO", 0, 300),
       .Body = tapegen::PseudoRandomBytes(300),
       .BodyLayout = tapegen::Layout::Stream},
      lost,
  };
  tapegen::Signal signal;
  for (const tapegen::Tape& tape : tapes) {
    const tapegen::Signal own = tapegen::RenderTape(tape);
    signal.Samples.insert(signal.Samples.end(), own.Samples.begin(), own.Samples.end());
    signal.Mid(40000);
  }
  const std::vector<std::uint8_t> side = tapegen::WavFile(signal.Samples);
  const std::vector<ProgramPlace> places = FindPrograms(side);
  ASSERT_EQ(places.size(), tapes.size());

  const json row = RowFor("side.wav", side);
  const ProgramRows kept = ProgramRowsKept();
  ASSERT_EQ(kept.Rows.size(), tapes.size());
  EXPECT_EQ(cassdec_program_row(3), nullptr);
  EXPECT_EQ(cassdec_program_row(-1), nullptr);
  EXPECT_EQ(cassdec_program_image(3), nullptr);
  const json& slices = row["slices"];
  ASSERT_EQ(slices.size(), tapes.size());
  const std::vector<std::string> names = {"side.01.ONE_b.wav", "side.02.TWO.wav", "side.03.wav"};
  for (std::size_t i = 0; i < tapes.size(); ++i) {
    SCOPED_TRACE(i);
    const json& slice = slices[i];
    EXPECT_EQ(slice["name"], names[i]);
    EXPECT_EQ(row["analysis"]["programs"][i]["file"], names[i]);
    EXPECT_EQ(slice["first"], places[i].First);
    EXPECT_EQ(slice["end"], places[i].End);
    EXPECT_EQ(slice["from"], info::TimeOf(places[i].First - WavHeaderSize));
    EXPECT_EQ(slice["to"], info::TimeOf(places[i].End - WavHeaderSize));
    std::vector<std::uint8_t> wav = slice["wav_header"];
    wav.insert(wav.end(), side.begin() + slice["first"].get<std::ptrdiff_t>(),
               side.begin() + slice["end"].get<std::ptrdiff_t>());
    EXPECT_EQ(wav, info::SliceWav(side, places[i]));

    json given = RowFor(names[i], wav);
    EXPECT_EQ(given["analysis"]["programs"].size(), 1u);
    // The file's one program, and its findings marked as that program's.
    given["analysis"]["programs"] = json::array();
    given["slices"] = json::array();
    for (json& finding : given["analysis"]["findings"]) {
      EXPECT_EQ(finding["program"], 1);
      finding.erase("program");
    }
    EXPECT_EQ(kept.Rows[i], given);
    ASSERT_TRUE(kept.Images[i]);
    const std::span<const std::uint8_t> image(cassdec_image(), kept.Images[i]->size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), kept.Images[i]->begin(), kept.Images[i]->end()));
  }
  // The programs with their headers convert to their own tapes' images.
  EXPECT_EQ(kept.Images[0], tapegen::ExpectedImage(tapes[0]));
  EXPECT_EQ(kept.Images[1], tapegen::ExpectedImage(tapes[1]));

  // A file of one program is a row of its own; a file refused after a side
  // keeps no rows of the side's programs.
  RowFor("two.wav", tapegen::TapeWav(tapes[1]));
  EXPECT_EQ(cassdec_program_count(), 0);
  EXPECT_EQ(cassdec_program_row(0), nullptr);
  RowFor("side.wav", side);
  ASSERT_EQ(cassdec_program_count(), 3);
  cassdec_unreadable("side.wav");
  EXPECT_EQ(cassdec_program_count(), 0);
  RowFor("side.wav", side);
  EXPECT_EQ(cassdec_admit("side.wav", side.data(), 44, 2147483648.0), 0);
  EXPECT_EQ(cassdec_program_count(), 0);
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

// A suspect recording that no chain mends: cassinfo --repair writes no
// copy, for a copy as it is would pass on what is wrong with it, and so the
// page offers none.
TEST(PageModule, NoCopyOfASuspectRecordingThatNoChainMends) {
  // The header announces three blocks; the recording holds two.
  const std::vector<std::uint8_t> wav = tapegen::TapeWav(
      {.Header = HeaderBlock('B', "SHORT", 0, 0x300), .Body = tapegen::PseudoRandomBytes(512)});
  const test::TempDir dir;
  dir.Write("short.wav", wav);
  const info::Inspection inspected = info::Inspect(dir.Path("short.wav"));
  ASSERT_EQ(RowFor("short.wav", wav)["analysis"]["verdict"], "suspect");
  const repair::RepairResult native = repair::RepairFile(inspected);
  EXPECT_FALSE(native.Written);
  EXPECT_NE(native.Error, "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"short.wav"});

  auto* copy = static_cast<std::uint8_t*>(std::malloc(wav.size()));
  std::memcpy(copy, wav.data(), wav.size());
  cassdec_repair("short.wav", copy, static_cast<std::int32_t>(wav.size()));
  const json row = json::parse(cassdec_repair_row());
  EXPECT_FALSE(row["written"].get<bool>());
  EXPECT_TRUE(row["copy"].is_null());
  EXPECT_EQ(row["error"], native.Error);
  EXPECT_EQ(cassdec_repaired_wav(), nullptr);
  EXPECT_EQ(cassdec_repaired_wav_size(), 0);
  EXPECT_EQ(cassdec_repaired_image(), nullptr);
}

// The page's merge, as the worker calls it: each take from malloc, in order.
json MergeFor(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& takes) {
  cassdec_merge_start(takes.front().first.c_str());
  for (const auto& [name, bytes] : takes) {
    auto* copy = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    if (cassdec_merge_take(name.c_str(), copy, static_cast<std::int32_t>(bytes.size())) == 0) break;
  }
  cassdec_merge();
  return json::parse(cassdec_merge_row());
}

// Each row tells which tape it may be a take of: takes of one tape alike,
// another tape not, a recording in another format unknown until converted,
// a side of two programs none (its programs' rows are takes). Two takes,
// each damaged in another block, merge to the tape's image; a take of
// another tape is refused, and so is a side of two programs.
TEST(PageModule, MergesTakesOfOneTape) {
  const tapegen::Tape tape =
      tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "TAKES", std::size_t{6} * 256);
  const tapegen::Tape other =
      tapegen::ProgramTape(tapegen::Layout::Blocks, 'B', "OTHER", std::size_t{6} * 256);
  const std::vector<std::uint8_t> a = tapegen::WavFile(tapegen::DoubtfulTakeSamples(tape, 0.35));
  const std::vector<std::uint8_t> b = tapegen::WavFile(tapegen::DoubtfulTakeSamples(tape, 0.75));
  const std::vector<std::uint8_t> c = tapegen::TapeWav(other);
  const std::vector<std::uint8_t> wide = repair::test::PcmWav(
      repair::test::Floats(tapegen::RenderTape(tape).Samples), {.Samples = repair::test::Encoding::Int16});
  tapegen::Signal two = tapegen::RenderTape(tape);
  two.Mid(40000);
  const tapegen::Signal second = tapegen::RenderTape(other);
  two.Samples.insert(two.Samples.end(), second.Samples.begin(), second.Samples.end());
  const std::vector<std::uint8_t> side = tapegen::WavFile(two.Samples);

  const json ta = RowFor("a.wav", a)["take"];
  ASSERT_TRUE(ta["tape"].is_string());
  EXPECT_EQ(ta["tape"].get<std::string>().size(), 2U * 20);
  EXPECT_EQ(RowFor("b.wav", b)["take"], ta);
  EXPECT_NE(RowFor("c.wav", c)["take"]["tape"], ta["tape"]);
  EXPECT_EQ(RowFor("wide.wav", wide)["take"], json({{"tape", nullptr}}));
  EXPECT_TRUE(RowFor("side.wav", side)["take"].is_null());
  EXPECT_NE(tapegen::ExpectedImage(tape), [&] {
    const json row = RowFor("a.wav", a);
    const std::uint8_t* image = cassdec_image();
    return std::vector<std::uint8_t>(image,
                                     image + row["analysis"]["result"]["image_bytes"].get<std::size_t>());
  }()) << "take a alone is wrong";

  const json merged = MergeFor({{"a.wav", a}, {"wide.wav", wide}, {"b.wav", b}});
  EXPECT_EQ(merged["file"], "a.merged.wav");
  ASSERT_TRUE(merged["written"].get<bool>()) << merged["error"];
  EXPECT_EQ(merged["verdict"], "converts");
  EXPECT_EQ(merged["takes"][1]["read"], "converted to unsigned 8-bit, mono, 44,100 Hz");
  EXPECT_EQ(merged["places"][0]["name"], "header");
  EXPECT_EQ(merged["places"][3]["name"], "block 3");
  EXPECT_EQ(merged["copy"]["image_name"], "a.merged.bin");
  const std::vector<std::uint8_t> expected = tapegen::ExpectedImage(tape);
  ASSERT_EQ(merged["copy"]["analysis"]["result"]["image_bytes"], expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cassdec_merged_image()));
  const std::span<const std::uint8_t> wav(cassdec_merged_wav(),
                                          static_cast<std::size_t>(cassdec_merged_wav_size()));
  EXPECT_EQ(RowFor("m.wav", {wav.begin(), wav.end()})["analysis"]["verdict"], "converts");

  const json refused = MergeFor({{"a.wav", a}, {"c.wav", c}});
  EXPECT_FALSE(refused["written"].get<bool>());
  EXPECT_TRUE(refused["copy"].is_null());
  EXPECT_EQ(
      refused["error"],
      "the takes are not of one tape: c.wav's header (type, name, start or length) differs from a.wav's");
  EXPECT_EQ(cassdec_merged_wav(), nullptr);
  EXPECT_EQ(cassdec_merged_wav_size(), 0);
  EXPECT_EQ(cassdec_merged_image(), nullptr);

  const json sides = MergeFor({{"side.wav", side}, {"a.wav", a}});
  EXPECT_FALSE(sides["written"].get<bool>());
  EXPECT_EQ(sides["error"].get<std::string>().rfind(
                "side.wav: it holds 2 programs: takes are merged one program", 0),
            0U)
      << sides["error"];
}

}  // namespace
}  // namespace cassdec::web
