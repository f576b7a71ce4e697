// cassinfo run as a user runs it, and its agreement with cassdec: on the
// same recordings, its result (lines, exit status, image size) and its byte
// listing must be what cassdec prints and writes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "child.h"
#include "front/text.h"
#include "info/findings.h"
#include "info/svg_picture.h"
#include "recordings.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tapegen::HeaderBlock;
using tapegen::Layout;
using tapegen::Tape;

// A JSON string whose code points are byte values, as bytes.
std::string CodePointsAsBytes(const std::string& utf8) {
  // Each code point must be at most 0xFF. UTF-8 then holds it in one byte below 0x80 or in a lead
  // byte and one continuation byte, the two forms the loop tells apart. Strings with larger code
  // points can't go through here, as the cast to char keeps the low eight bits alone.
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
    } else {
      // The lead byte gives the upper bits and the next byte the lower six. U+00E9 arrives as C3
      // A9: C3 & 1F is 3, shifted by six it is C0, and A9 & 3F is 29, which together make E9. The
      // ++i takes the continuation byte, so the loop doesn't read it again as a character.
      bytes += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

// The lines a result says cassdec prints, as bytes.
std::vector<std::string> PrintedLines(const json& result) {
  // The entries go through CodePointsAsBytes because a printed line may repeat a file name that is
  // no valid UTF-8, which JSON can't hold as raw bytes. The result must have a "stdout" entry: on
  // a const object, operator[] can't add a missing key, and reading one is undefined.
  std::vector<std::string> lines;
  for (const json& line : result["stdout"]) lines.push_back(CodePointsAsBytes(line.get<std::string>()));
  return lines;
}

// Upper case and two digits, so 10 gives "0A". The man page test compares this text with the
// listing's value column as it stands, so a change of case or width here would show up as a
// difference there.
std::string Hex2(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// Field `i` (from 0) of a tab-separated line.
std::string Column(const std::string& line, std::size_t i) {
  // Each step moves to just after the next tab. In "8\t1\t173", field 2 is reached by at = 2 and
  // then at = 4, giving "173". The field must exist: where no tab is left, find returns npos, and
  // adding 1 wraps to 0, which is the start of the line again.
  std::size_t at = 0;
  for (; i > 0; --i) at = line.find('\t', at) + 1;
  // For the last field, find returns npos and the length becomes far too large; substr cuts it at
  // the end of the line, so the last field needs no case of its own.
  return line.substr(at, line.find('\t', at) - at);
}

// cassdec is the reference here. Whatever it prints, returns and writes for a recording is what
// cassinfo's JSON must have predicted, so the expectations come from the second program's run and
// not from values written down in the test.
TEST(Cassinfo, AgreesWithCassdecOnEveryRecording) {
  for (const Recording& r : Recordings()) {
    SCOPED_TRACE(r.Name);
    TempDir dir;
    dir.Write("t.wav", r.Bytes);
    const ChildResult info = RunCassinfo(dir.Path(""), {"--json", "t.wav"});
    const ChildResult bytes = RunCassinfo(dir.Path(""), {"--list=bytes", "t.wav"});
    // Checked before cassdec runs in the same directory. After that run a t.bin may be there
    // rightly, and one written by cassinfo could no longer be told from it.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"t.wav"}) << "cassinfo wrote a file";
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});

    const json object = json::parse(info.Stdout);
    const json& result = object["result"];
    EXPECT_EQ(PrintedLines(result), SplitLines(run.Stdout));
    std::vector<std::string> errors;
    // The error lines are compared as the JSON's UTF-8, without the step through
    // CodePointsAsBytes. For ASCII text, such as messages about t.wav, the two forms are the same.
    for (const json& line : result["stderr"]) errors.push_back(line.get<std::string>());
    EXPECT_EQ(errors, SplitLines(run.Stderr));
    EXPECT_EQ(result["exit_status"].get<int>(), run.ExitStatus);
    // The verdict fails exactly where cassdec does; a written image converts or is suspect.
    const std::string verdict = object["verdict"].get<std::string>();
    EXPECT_EQ(verdict == "fails", run.ExitStatus != 0) << verdict;
    // cassinfo's status has three values where cassdec's success has one: 1 for a recording that
    // fails, 3 for an image that is written but in doubt, 0 for one that converts. The failing
    // case is taken from cassdec's status, so a wrong verdict can't excuse a wrong exit status.
    EXPECT_EQ(info.ExitStatus, run.ExitStatus != 0 ? 1 : verdict == "suspect" ? 3 : 0);

    if (run.ExitStatus == 0) {
      const std::vector<std::uint8_t> image = dir.Read("t.bin");
      EXPECT_EQ(result["image_bytes"].get<std::size_t>(), image.size());
      // The listing's values, one line per byte after the heading.
      std::vector<std::string> listed = SplitLines(bytes.Stdout);
      // Fatal on purpose, since the loop below reads listed[i + 1] for each byte of the image. The
      // extra line is the heading: an image of 512 bytes needs 513 lines.
      ASSERT_EQ(listed.size(), image.size() + 1);
      for (std::size_t i = 0; i < image.size(); ++i) {
        const std::string& line = listed[i + 1];
        EXPECT_EQ(std::stoul(Column(line, 1), nullptr, 16), image[i]) << "byte " << i;
      }
    } else {
      EXPECT_TRUE(result["image_bytes"].is_null());
    }
  }
}

// Where a recording cannot be mapped (the fault shim refuses the mapping),
// both programs read it into a buffer and must print and write what they do
// from the mapping.
TEST(ReadPath, EveryRecordingReadsAsItMapsWhereMappingFails) {
  // The recording gets the same name in two directories, so that messages naming the file can be
  // compared word for word. The shim's notes go to a third directory; a notes file beside the
  // recording would upset the comparison of the two directory lists.
  for (const Recording& r : Recordings()) {
    SCOPED_TRACE(r.Name);
    TempDir mapped, read, notes;
    mapped.Write("t.wav", r.Bytes);
    read.Write("t.wav", r.Bytes);
    std::vector<std::string> refuseMapping = FaultInjection("mmap");
    refuseMapping.push_back("CASSDEC_FAULT_NOTES=" + notes.Path("refused"));
    const ChildOptions fallback{.Environment = refuseMapping};
    // Whether a mapping was refused since the last call.
    const auto refused = [&] {
      // The notes file is removed after it is looked at, so an answer covers the runs since the
      // previous call and no earlier ones. Removing a file that isn't there is no error, so the
      // call works as well where nothing was refused.
      const bool any = fs::exists(notes.Root / "refused") && !notes.Read("refused").empty();
      fs::remove(notes.Root / "refused");
      return any;
    };

    const ChildResult fromMap = RunCassdec(mapped.Path(""), {"t.wav"});
    const ChildResult fromRead = RunCassdec(read.Path(""), {"t.wav"}, fallback);
    EXPECT_EQ(fromRead.Stdout, fromMap.Stdout);
    EXPECT_EQ(fromRead.Stderr, fromMap.Stderr);
    EXPECT_EQ(fromRead.ExitStatus, fromMap.ExitStatus);
    ASSERT_EQ(read.List(), mapped.List());
    if (fromMap.ExitStatus == 0) {
      // Equal output alone would prove little: if the shim had no effect, both runs would use the
      // mapping and agree. The note shows that the fallback was really taken. It is asked for
      // where the conversion succeeded, not of recordings cassdec rejects.
      EXPECT_TRUE(refused()) << "the recording was not read by the fallback";
      EXPECT_EQ(read.Read("t.bin"), mapped.Read("t.bin"));
    }
    // The answer is dropped on purpose. A failed run skips the call above, and this one clears
    // whatever note it left, so cassinfo starts with none in either case.
    refused();

    const ChildResult infoFromMap = RunCassinfo(mapped.Path(""), {"--json", "t.wav"});
    const ChildResult infoFromRead = RunCassinfo(read.Path(""), {"--json", "t.wav"}, fallback);
    EXPECT_EQ(infoFromRead.Stdout, infoFromMap.Stdout);
    EXPECT_EQ(infoFromRead.Stderr, infoFromMap.Stderr);
    EXPECT_EQ(infoFromRead.ExitStatus, infoFromMap.ExitStatus);
    if (fromMap.ExitStatus == 0) {
      EXPECT_TRUE(refused()) << "cassinfo did not read by the fallback";
    }
  }
}

// Each case sets up a directory in which opening the input or writing the output goes differently,
// and cassinfo must foretell cassdec's outcome there without creating the output itself. Prepare
// works on a directory that already holds a good t.wav, so that what differs is the files around
// the recording and not its contents.
TEST(Cassinfo, AgreesWithCassdecOnTheOutputStage) {
  struct Case {
    const char* Name;
    std::string Input;
    std::function<void(const TempDir&)> Prepare;
  };
  const std::vector<Case> cases = {
      {"missing file", "nope.wav", [](const TempDir&) {}},
      {"directory", "d.wav", [](const TempDir& dir) { dir.MakeDirectory("d.wav"); }},
      {"output is a directory", "t.wav", [](const TempDir& dir) { dir.MakeDirectory("t.bin"); }},
      {"input named .bin", "t.bin",
       [](const TempDir& dir) { fs::rename(dir.Root / "t.wav", dir.Root / "t.bin"); }},
      {"link to the output", "t",
       [](const TempDir& dir) {
         // The recording becomes t.bin and is reached through the link t. The input's name then
         // differs from the output's while both are the same file, which a comparison of names
         // alone would miss.
         fs::rename(dir.Root / "t.wav", dir.Root / "t.bin");
         fs::create_symlink("t.bin", dir.Root / "t");
       }},
      {"existing image", "t.wav",
       [](const TempDir& dir) {
         dir.Write("t.bin", {1, 2, 3});
       }},
      {"FIFO", "f.wav", [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.Path("f.wav").c_str(), 0666), 0); }},
      {"directory not writable", "ro/t.wav",
       [](const TempDir& dir) {
         // The recording has to be moved in before the write permission goes: with mode 0555, a
         // user bound by permissions could no longer add a file to the directory.
         dir.MakeDirectory("ro");
         fs::rename(dir.Root / "t.wav", dir.Root / "ro/t.wav");
         fs::permissions(dir.Root / "ro", fs::perms(0555));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.Write("t.wav",
              tapegen::TapeWav({.Header = HeaderBlock('B', "ONE"), .Body = tapegen::PseudoRandomBytes(256)}));
    c.Prepare(dir);
    // Taken after Prepare, so that the files and directories a case sets up belong to the expected
    // list and anything more was made by cassinfo.
    const std::vector<std::string> before = dir.List();
    // As another user, so that permissions apply when the tests run as root.
    const ChildOptions as{.Unprivileged = true, .TimeoutSeconds = 10};
    // cassinfo goes first and the directory is compared before cassdec starts, because cassdec may
    // create or replace t.bin and so change the state the prediction was made for.
    const ChildResult info = RunCassinfo(dir.Path(""), {"--json", c.Input}, as);
    EXPECT_EQ(dir.List(), before);
    const ChildResult run = RunCassdec(dir.Path(""), {c.Input}, as);
    // Held by value. The parsed document is a temporary that ends with this statement, so a
    // reference to its "result" entry would dangle in the checks below.
    const json result = json::parse(info.Stdout)["result"];
    EXPECT_EQ(PrintedLines(result), SplitLines(run.Stdout));
    EXPECT_EQ(result["exit_status"].get<int>(), run.ExitStatus);
  }
}

TEST(Cassinfo, ReportsEachFileAndExitsByTheWorst) {
  TempDir dir;
  // The image is 512 bytes for a body of 256 because it begins with the header block of 256. The
  // header announces 256 bytes as well, shown as length 0100 in hex, so length and body agree and
  // nothing is in doubt.
  dir.Write("good.wav", tapegen::TapeWav({.Header = HeaderBlock('B', "GOOD", 0, 256),
                                          .Body = tapegen::PseudoRandomBytes(256)}));
  // Twenty bytes are less than the 44 of a WAV header, so this file exists and opens but can't be
  // read as a recording. It makes a second kind of failure beside the missing file.
  dir.Write("short.wav", std::vector<std::uint8_t>(20, 0));

  const ChildResult good = RunCassinfo(dir.Path(""), {"good.wav"});
  EXPECT_EQ(good.ExitStatus, 0);
  EXPECT_EQ(good.Stderr, "");
  EXPECT_TRUE(good.Stdout.starts_with("Verdict: converts: an image of 512 bytes\n")) << good.Stdout;
  // The name is shown at its full width of ten characters, padding included: GOOD and six spaces.
  // Matching from the newline before to the newline after pins the whole line, not just a part of
  // it.
  EXPECT_NE(good.Stdout.find("\n  header          type B, name \"GOOD      \", start 0000, length 0100\n"),
            std::string::npos)
      << good.Stdout;
  EXPECT_NE(good.Stdout.find("  block 1         bit "), std::string::npos);
  EXPECT_NE(good.Stdout.find("----- threshold 24 -----"), std::string::npos);
  EXPECT_NE(good.Stdout.find("Result: cassdec exits with status 0, writing an image of 512 bytes"),
            std::string::npos);

  // One object per file, in order, the unreadable ones with an error.
  const ChildResult all = RunCassinfo(dir.Path(""), {"--json", "good.wav", "nope.wav", "short.wav"});
  // One file that converts doesn't make up for the two that fail. The failures also don't stop the
  // run: the object for short.wav comes after the one for the missing file.
  EXPECT_EQ(all.ExitStatus, 1);
  const std::vector<std::string> objects = SplitLines(all.Stdout);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_FALSE(json::parse(objects[0]).contains("error"));
  EXPECT_EQ(json::parse(objects[1])["error"], "File nope.wav not found");
  EXPECT_EQ(json::parse(objects[2])["result"]["stderr"], json::array({"cassdec: Read beyond end of file"}));
  EXPECT_EQ(all.Stderr,
            "cassinfo: nope.wav: File nope.wav not found\n"
            "cassinfo: short.wav: Read beyond end of file (the file is shorter than a 44-byte WAV header)\n");
  // A line of JSON must be printable ASCII throughout, with no raw control or UTF-8 byte, so that
  // it stays one line and shows the same on any terminal. Other characters have to be written as
  // escapes.
  for (const std::string& object : objects) {
    EXPECT_TRUE(std::all_of(object.begin(), object.end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"good.wav", "short.wav"}));
}

TEST(Cassinfo, NamesThatAreNoTextGiveJsonThatParses) {
  // Missing files whose names hold an encoded surrogate, DEL, bytes that are
  // no UTF-8, an overlong slash and a code point past U+10FFFF.
  const std::vector<std::string> names = {"a\xED\xA0\x80.wav", "del\x7F.wav",          "\xFF\xFE.wav",
                                          "\xC0\xAF.wav",      "\xF4\x90\x80\x80.wav", "back\\slash.wav"};
  TempDir dir;
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), names.begin(), names.end());
  // The files don't exist, so each name comes back in a "not found" message. That takes the raw
  // bytes of the name from the command line through the JSON and back without any recording being
  // involved.
  const ChildResult run = RunCassinfo(dir.Path(""), args);
  EXPECT_EQ(run.ExitStatus, 1);
  const std::vector<std::string> lines = SplitLines(run.Stdout);
  ASSERT_EQ(lines.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::all_of(lines[i].begin(), lines[i].end(), [](char c) { return c >= 0x20 && c < 0x7F; }));
    // With exceptions turned off, text that is no JSON gives a discarded value instead of a throw.
    // The check below then fails with the offending line in its message and the test ends in the
    // usual way.
    const json object = json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(object.is_object()) << lines[i];
    // The name must survive byte for byte. The bytes FF FE, for instance, have to be given as
    // U+00FF and U+00FE, which CodePointsAsBytes turns back; a replacement character for invalid
    // UTF-8 would lose them.
    EXPECT_EQ(PrintedLines(object["result"]), std::vector<std::string>{"File " + names[i] + " not found"});
    EXPECT_TRUE(object.contains("error"));
    EXPECT_TRUE(object["file"].is_string());
  }
}

TEST(Cassinfo, ABackslashAndDelInTheTapesNameAreShownApart) {
  TempDir dir;
  // The name holds a real DEL and also the four characters \x7F written out. Eight bytes in all:
  // A, backslash, B, DEL, backslash, x, 7, F; two spaces then fill it to ten.
  dir.Write("t.wav", tapegen::TapeWav({.Header = HeaderBlock('B', "A\\B\x7F\\x7F"),
                                       .Body = tapegen::PseudoRandomBytes(256)}));
  const ChildResult report = RunCassinfo(dir.Path(""), {"t.wav"});
  // A backslash is doubled and DEL becomes \x7F, so the DEL reads \x7F and the written-out text
  // \\x7F. Without the doubling the two would look alike in the report.
  EXPECT_NE(report.Stdout.find("name \"A\\\\B\\x7F\\\\x7F  \""), std::string::npos) << report.Stdout;
  const json header = json::parse(RunCassinfo(dir.Path(""), {"--json", "t.wav"}).Stdout)["header"];
  EXPECT_EQ(CodePointsAsBytes(header["name"].get<std::string>()), "A\\B\x7F\\x7F  ");
  // The bytes of the name in hex, where nothing is escaped: 5C for either backslash, 7F for DEL,
  // 78 37 46 for the written-out x7F and 20 20 for the padding.
  EXPECT_EQ(header["name_hex"], "415C427F5C7837462020");
}

TEST(Cassinfo, TheThresholdIsMarkedBetween24And25) {
  // Cycles of 22 to 27 samples, each count present.
  tapegen::Signal signal;
  // Each cycle is made one sample longer than the count wanted, since a cycle after the first is
  // counted one short. For 24 the halves are 12 and 13, 25 samples that count as 24; for 25 they
  // are 12 and 14. The first cycle of all counts in full, which is why five are made of each
  // length.
  for (const int length : {22, 23, 24, 25, 26, 27}) signal.Cycles({length / 2, length - length / 2 + 1}, 5);
  TempDir dir;
  dir.Write("t.wav", tapegen::WavFile(signal.Mid(4).Samples));
  const std::vector<std::string> lines = SplitLines(RunCassinfo(dir.Path(""), {"t.wav"}).Stdout);
  const auto marker = std::find(lines.begin(), lines.end(), "  ----- threshold 24 -----");
  ASSERT_NE(marker, lines.end());
  // The lines before and after the marker are read through the iterator, so the marker must have
  // been found and must not be the first line. Both checks are fatal for that reason.
  ASSERT_GT(marker - lines.begin(), 0);
  EXPECT_TRUE(marker[-1].starts_with("     24 |#")) << marker[-1];
  EXPECT_TRUE(marker[1].starts_with("     25 |#")) << marker[1];
}

TEST(CassinfoPicture, AFifoGetsNoPictureAndStopsNoRun) {
  TempDir dir;
  dir.Write("t.wav",
            tapegen::TapeWav({.Header = HeaderBlock('B', "ONE"), .Body = tapegen::PseudoRandomBytes(256)}));
  // Nobody reads this FIFO, so opening it for writing in the ordinary way would wait without end.
  // The timeout on the run makes such a wait a failure, and so does it for f.wav, which nobody
  // writes.
  ASSERT_EQ(mkfifo(dir.Path("t.svg").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(dir.Path("f.wav").c_str(), 0666), 0);
  // f.wav comes first so that the run has to get past an unreadable input before it meets the
  // unusable picture path. Both messages must appear, in the order of the arguments.
  const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "f.wav", "t.wav"}, {.TimeoutSeconds = 10});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Stderr,
            "cassinfo: f.wav: Unable to open f.wav for reading\n"
            "cassinfo: Unable to open t.svg for writing\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"f.wav", "t.svg", "t.wav"}));
  // A name in the directory list doesn't say what kind of file it is. A picture moved over the
  // FIFO would leave the list unchanged, so the type is checked too.
  EXPECT_TRUE(fs::is_fifo(dir.Root / "t.svg"));
  EXPECT_TRUE(fs::is_fifo(dir.Root / "f.wav"));
}

TEST(Cassinfo, TheVerdictSetsTheExitStatus) {
  TempDir dir;
  dir.Write("good.wav", tapegen::TapeWav({.Header = HeaderBlock('B', "GOOD", 0, 256),
                                          .Body = tapegen::PseudoRandomBytes(256)}));
  // The header asks for three blocks; cassdec writes the two there are.
  dir.Write("short.wav", tapegen::TapeWav({.Header = HeaderBlock('B', "SHORT", 0, 0x300),
                                           .Body = tapegen::PseudoRandomBytes(512)}));
  // Cycles of one short length and nothing else: a valid WAV file on which there is no program to
  // decode, as opposed to missing.wav below, which can't even be opened.
  dir.Write("none.wav", tapegen::WavFile(tapegen::Signal().Cycles({8, 8}, 300).Samples));
  struct Case {
    std::vector<std::string> Files;
    int Exit;
  };
  // The worst outcome isn't the highest number. A failure gives 1 and outranks a suspect
  // recording's 3, so short.wav with none.wav must exit with 1; taking the maximum of the statuses
  // would give 3.
  const std::vector<Case> cases = {
      {{"good.wav"}, 0},
      {{"short.wav"}, 3},
      {{"good.wav", "short.wav"}, 3},
      {{"short.wav", "none.wav"}, 1},
      {{"short.wav", "missing.wav"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Files));
    EXPECT_EQ(RunCassinfo(dir.Path(""), c.Files).ExitStatus, c.Exit);
  }
  // cassdec itself has no status for doubt: it writes the two blocks and reports success. This is
  // why suspect needs a status of its own in cassinfo, apart from failure.
  EXPECT_EQ(RunCassdec(dir.Path(""), {"short.wav"}).ExitStatus, 0);

  const ChildResult report = RunCassinfo(dir.Path(""), {"short.wav"});
  EXPECT_TRUE(
      report.Stdout.starts_with("Verdict: suspect: The header announces 0300 bytes (3 blocks), the body "
                                "holds 0200 (block 3 missing).\n"))
      << report.Stdout;
  EXPECT_NE(report.Stdout.find("\nFindings:\n  - length (damage): The header announces 0300 bytes"),
            std::string::npos);

  const json object = json::parse(RunCassinfo(dir.Path(""), {"--json", "short.wav"}).Stdout);
  EXPECT_EQ(object["verdict"], "suspect");
  // Exactly one finding, so that a missing block isn't reported a second time under another code.
  // The check is fatal because the first finding is read next.
  ASSERT_EQ(object["findings"].size(), 1u) << object["findings"].dump();
  const json& finding = object["findings"][0];
  EXPECT_EQ(finding["code"], "length");
  EXPECT_EQ(finding["damage"], true);
  EXPECT_EQ(finding["block"], 3);
  // The figures are plain numbers where the message shows hex: 0x300 is 768 bytes, which is three
  // blocks of 256, while the body of 512 bytes holds two.
  EXPECT_EQ(finding["figures"], json({{"announced", 0x300}, {"blocks_read", 2}, {"blocks_wanted", 3}}));
  // Where it applies: the bit where decoding stopped, its sample and time.
  EXPECT_EQ(finding["bit"], object["ended"]["bit"]);
  const json bits = json::parse(RunCassinfo(dir.Path(""), {"--json", "good.wav"}).Stdout);
  EXPECT_EQ(bits["verdict"], "converts");
  // With nothing to report the entry is still there, as an empty array, so a reader of the JSON
  // can loop over it without first asking whether it exists.
  EXPECT_EQ(bits["findings"], json::array());
  EXPECT_EQ(json::parse(RunCassinfo(dir.Path(""), {"--json", "none.wav"}).Stdout)["verdict"], "fails");
}

TEST(Cassinfo, TheManualListsEveryFindingCode) {
  // The page is found from the examples directory, its sibling being docs. A new entry in
  // info::FindingCodes makes this test fail until the page has a line for it.
  const std::vector<std::uint8_t> page = ReadFile(fs::path(EXAMPLES_DIR) / ".." / "docs" / "cassinfo.1");
  const std::string text(page.begin(), page.end());
  for (const std::string_view code : info::FindingCodes) {
    // The code must fill the rest of its .B line. The newline in the pattern keeps a longer code
    // that merely begins with this one from passing for it.
    EXPECT_NE(text.find(".B " + std::string(code) + "\n"), std::string::npos) << code;
  }
}

TEST(Cassinfo, UnknownOptionsAreNamedAsTyped) {
  TempDir dir;
  // Expected after unknown single-dash options alone. Such an argument may well be a file whose
  // name starts with a dash, while the cases with two dashes get no such advice.
  const std::string hint = " (name a file that starts with '-' as ./NAME, or after --)";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus", "t.wav"}, "unknown option '--bogus'"},
      {{"--json=yes", "t.wav"}, "unknown option '--json=yes'"},
      {{"-x.wav"}, "unknown option '-x'" + hint},
      {{"-ab"}, "unknown option '-a'" + hint},
      {{"--json", "t.wav", "-q"}, "unknown option '-q'" + hint},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.front());
    const ChildResult run = RunCassinfo(dir.Path(""), args);
    // A long option is named whole, its "=yes" included, but of a group of letters just the one
    // that failed: -ab gives '-a'. The -q case shows that options are still recognised after a
    // file name.
    EXPECT_EQ(run.Stderr, "cassinfo: " + message + "\nTry 'cassinfo --help' for more information.\n");
    EXPECT_EQ(run.ExitStatus, 2);
  }
  // Controls are shown as '.', whatever their value; those of the values
  // the long options are numbered by are no long option either.
  for (const std::string_view typed : {"-\x1B[2J", "-\x01b", "-\x02", "-\x03x.wav", "-\x08"}) {
    // The argument holds raw control bytes, so it is escaped before it goes into the trace, where
    // a failure would otherwise send them to the terminal.
    SCOPED_TRACE(EscapedText(typed));
    const ChildResult escape = RunCassinfo(dir.Path(""), {std::string(typed)});
    // One '.' stands for the first character after the dash, and what follows isn't repeated: ESC
    // [2J and the 03 followed by x.wav give the same message.
    EXPECT_EQ(escape.Stderr,
              "cassinfo: unknown option '-.'" + hint + "\nTry 'cassinfo --help' for more information.\n");
    EXPECT_EQ(escape.ExitStatus, 2);
  }
}

TEST(Cassinfo, UsageErrorsExitWithTwo) {
  TempDir dir;
  // The cases cover missing values, numbers that are malformed, negative, empty or beyond a
  // double, a reversed range, and options that don't go together. A range or a program number
  // needs a listing or a picture, and the two exclude each other. The first element spells out its
  // type because the type of the list is deduced from it; the bare braces after it have none.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--bogus", "t.wav"},
                                               {"--list=words", "t.wav"},
                                               {"--list"},
                                               {"--json", "--list=bits", "x"},
                                               {"--from=abc", "--svg", "x"},
                                               {"--to=-1", "--svg", "x"},
                                               {"--from=1e999", "--svg", "x"},
                                               {"--to=", "--svg", "x"},
                                               {"--from=2", "--to=1", "--svg", "x"},
                                               {"--from=1", "x"},
                                               {"--json", "--to=5", "x"},
                                               {"--program=0", "--svg", "x"},
                                               {"--program=-1", "--svg", "x"},
                                               {"--program=2x", "--svg", "x"},
                                               {"--program=", "--svg", "x"},
                                               {"--program"},
                                               {"--program=1", "x"},
                                               {"--program=1", "--from=1", "--svg", "x"}}) {
    SCOPED_TRACE(args.empty() ? "no argument" : args.front());
    const ChildResult run = RunCassinfo(dir.Path(""), args);
    // The files named don't exist here, yet the status is 2 and not the 1 of a missing file: wrong
    // usage is settled before an input is reported on.
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Stdout, "");
    EXPECT_TRUE(run.Stderr.starts_with("cassinfo: ")) << run.Stderr;
    EXPECT_TRUE(run.Stderr.ends_with("Try 'cassinfo --help' for more information.\n"));
  }
  // Help and version are asked for without a file, which would otherwise be a usage error, and
  // must succeed.
  const ChildResult help = RunCassinfo(dir.Path(""), {"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_TRUE(help.Stdout.starts_with("Usage: cassinfo [OPTION]... FILE...\n"));
  const ChildResult version = RunCassinfo(dir.Path(""), {"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_TRUE(version.Stdout.starts_with("cassinfo "));
}

TEST(Cassinfo, EndsQuietlyWhenItsReaderHasGone) {
  // A listing of a few megabytes: far more than a pipe holds.
  TempDir dir;
  dir.Write("t.wav",
            tapegen::TapeWav({.Header = HeaderBlock('B', "LONG"), .Body = tapegen::PseudoRandomBytes(4096)}));
  {
    SCOPED_TRACE("the reader is gone before the first line");
    const ChildResult run =
        RunCassinfo(dir.Path(""), {"--list=cycles", "t.wav"}, {.Output = Stdout::ClosedPipe});
    // The process is ended by SIGPIPE itself, as is usual for a program in a pipeline, and not by
    // an error exit. A message about a failed write would be noise for a user who closed the
    // reader on purpose.
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.Signal, SIGPIPE);
  }
  {
    SCOPED_TRACE("the reader goes while a write waits");
    // The error output goes to a file because what the shell gives back is the output and status
    // of head, the last command of the pipeline. Anything cassinfo said when head left would show
    // up in err.txt.
    const std::string script = CassinfoShellCommand() + " --list=cycles t.wav 2>err.txt | head -n 1";
    const ChildResult run = RunProgram("/bin/sh", dir.Path(""), {"-c", script});
    EXPECT_EQ(run.Stdout, "cycle\tbit\tcount\tsample\tseconds\n");
    EXPECT_TRUE(dir.Read("err.txt").empty());
  }
}

TEST(Cassinfo, ListingsGiveEachCycleBitAndByteWithItsSample) {
  // Eight zero bits then a start byte, each cycle 8 high and 8 low.
  TempDir dir;
  tapegen::Signal signal;
  // Eight zero bits and the start byte come first, so the first data byte begins at bit 16. That
  // is the position the byte listing is checked for at the end.
  signal.Bits({0, 0, 0, 0, 0, 0, 0, 0});
  signal.Byte(0x7F);
  signal.Bytes(std::vector<std::uint8_t>(256, 0x1B));
  signal.Bits(std::vector<std::uint8_t>(10, 0)).Mid(4);
  dir.Write("t.wav", tapegen::WavFile(signal.Samples));
  const std::vector<std::string> cycles =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=cycles", "t.wav"}).Stdout);
  // Guards the indexing below: the heading and two cycles are read.
  ASSERT_GE(cycles.size(), 3u);
  EXPECT_EQ(cycles[0], "cycle\tbit\tcount\tsample\tseconds");
  // Samples are counted from the start of the file, the 44 bytes of the WAV header included, so
  // the first cycle lies at 44. The time is that same number over the rate: 44 / 44100 is
  // 0.000998.
  EXPECT_EQ(cycles[1], "0\t0\t16\t44\t0.000998");  // the first cycle counts all its samples
  EXPECT_EQ(cycles[2], "1\t0\t15\t61\t0.001383");  // later ones one short
  const std::vector<std::string> bits =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bits", "t.wav"}).Stdout);
  EXPECT_EQ(bits[0], "bit\tvalue\tsample\tseconds");
  // Row 9 is bit 8, as row 0 is the heading. Its value is 1 because a byte is sent lowest bit
  // first, and the lowest bit of 7F is set.
  EXPECT_EQ(bits[9], "8\t1\t173\t0.003923");  // the start byte's first bit: 44 + 8 * 16 + 1
  const std::vector<std::string> bytes =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bytes", "t.wav"}).Stdout);
  EXPECT_EQ(bytes[0], "offset\tvalue\tbit\tsample\tseconds");
  EXPECT_TRUE(bytes[1].starts_with("0\t1B\t16\t")) << bytes[1];
}

TEST(Cassinfo, FromAndToListOnlyTheLinesOfTheirPart) {
  TempDir dir;
  const tapegen::Tape tape{.Header = HeaderBlock('B', "PART", 0, 512),
                           .Body = tapegen::PseudoRandomBytes(512)};
  dir.Write("t.wav", tapegen::WavFile(tapegen::RenderSampledTape(tape, {}).Samples));
  for (const char* kind : {"--list=cycles", "--list=bits", "--list=bytes"}) {
    SCOPED_TRACE(kind);
    const std::vector<std::string> all = SplitLines(RunCassinfo(dir.Path(""), {kind, "t.wav"}).Stdout);
    // At 44,100 samples a second, 0.5 s is sample 22,050 and 1.25 s is 55,125. The range holds its
    // start but not its end, so two ranges that meet share no line.
    const ChildResult part = RunCassinfo(dir.Path(""), {kind, "--from=0.5", "--to=1.25", "t.wav"});
    EXPECT_EQ(part.ExitStatus, 0);
    // The heading, then the lines whose sample lies from 22,050 up to 55,125.
    const std::size_t sample = std::string(kind) == "--list=bits" ? 2 : 3;
    std::vector<std::string> expected = {all.front()};
    for (std::size_t i = 1; i < all.size(); ++i) {
      const std::string at = Column(all[i], sample);
      // The test for "-" has to come first, since std::stol throws on text that is no number. A
      // line without a sample has no place in a range that has an end.
      if (at != "-" && std::stol(at) >= 22050 && std::stol(at) < 55125) expected.push_back(all[i]);
    }
    // These two bounds keep the comparison meaningful. An empty part would equal an empty
    // expectation, and a range that covered nearly the whole tape would not show that lines are
    // left out.
    EXPECT_GT(expected.size(), 100u);
    EXPECT_LT(expected.size(), all.size() / 2);
    EXPECT_EQ(SplitLines(part.Stdout), expected);
  }
  // Bytes read past the decoded bits lie at the end: listed up to the end only.
  std::vector<std::uint8_t> cut = tapegen::TapeBits(
      {.Header = HeaderBlock('B', "CUT"), .Body = tapegen::PseudoRandomBytes(256), .TailBits = 0});
  // With no tail bits the tape ends with the body's last byte, so dropping 100 bits removes that
  // byte and the eleven before it whole, and half of one more. cassinfo still lists the block's
  // bytes, those without bits showing "-" for their sample.
  cut.resize(cut.size() - 100);
  dir.Write("short.wav", BitsWav(cut));
  const std::vector<std::string> tail =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bytes", "--from=0.01", "short.wav"}).Stdout);
  ASSERT_GT(tail.size(), 1u);
  EXPECT_EQ(Column(tail.back(), 3), "-") << "the last byte's bits run past the end";
  // An end of the range drops the bytes without a sample, since they can't be said to lie before
  // it. With --from alone, above, the range is open at the end and they stay.
  const std::vector<std::string> early =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bytes", "--to=0.5", "short.wav"}).Stdout);
  ASSERT_GT(early.size(), 1u);
  EXPECT_NE(Column(early.back(), 3), "-");
}

TEST(Cassinfo, EachListedByteIsTheEightListedBitsAtItsPosition) {
  // A sampled tape behind noise, so that bytes lie at no multiple of 8.
  tapegen::Signal signal;
  // Thirty-seven short cycles, no multiple of 8, go before the tape. Byte positions then fall
  // between multiples of 8, so a listing that simply counted bytes from the first bit would be
  // caught. The last check of this test makes sure the shift really happened.
  signal.Cycles({3, 4}, 37);
  tapegen::AppendSampledBits(signal,
                             tapegen::TapeBits({.Header = HeaderBlock('O', "SPOT", 0x1000, 300),
                                                .Body = tapegen::PseudoRandomBytes(300),
                                                .BodyLayout = Layout::Stream}),
                             {}, {});
  signal.Mid(4);
  TempDir dir;
  dir.Write("t.wav", tapegen::WavFile(signal.Samples));
  const std::vector<std::string> bits =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bits", "t.wav"}).Stdout);
  const std::vector<std::string> bytes =
      SplitLines(RunCassinfo(dir.Path(""), {"--list=bytes", "t.wav"}).Stdout);
  // The header block and the body make 556 bytes, and the heading is one line more, hence "greater
  // than".
  ASSERT_GT(bytes.size(), 256u + 300u);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    SCOPED_TRACE(bytes[i]);
    EXPECT_EQ(Column(bytes[i], 0), std::to_string(i - 1));
    const std::size_t at = std::stoul(Column(bytes[i], 2));
    // Bit n is on line n + 1, below the heading, so the byte's last bit, at + 7, is on line at +
    // 8. If that line is missing, the byte isn't wholly covered by decoded bits and can't be
    // rebuilt from them.
    if (at + 8 >= bits.size()) continue;  // past the decoded bits: no sample
    unsigned value = 0;
    // The first bit listed is the lowest: 1B is listed as 1, 1, 0, 1, 1, 0, 0, 0, which adds up to
    // 1 + 2 + 8 + 16 = 27.
    for (std::size_t k = 0; k < 8; ++k) value |= unsigned(std::stoul(Column(bits[at + 1 + k], 1))) << k;
    EXPECT_EQ(std::stoul(Column(bytes[i], 1), nullptr, 16), value);
    // The byte's place is its first bit's.
    EXPECT_EQ(Column(bytes[i], 3), Column(bits[at + 1], 2));
    EXPECT_EQ(Column(bytes[i], 4), Column(bits[at + 1], 3));
  }
  EXPECT_NE(std::stoul(Column(bytes[1], 2)) % 8, 0u) << "the noise should shift the bytes off multiples of 8";
}

TEST(Cassinfo, TheManPagesDiffExampleShowsOnlyTheBytesThatDiffer) {
  // The same tape, but for two bytes, on a deck 5% fast.
  std::vector<std::uint8_t> body = tapegen::PseudoRandomBytes(512);
  // The body is copied into the first tape before the two bytes are changed, so this line has to
  // stay above them. Afterwards tape.Body holds the old values and body the new ones, and the
  // expected diff needs both.
  const tapegen::Tape tape{.Header = HeaderBlock('B', "SAME"), .Body = body};
  body[10] ^= 0x01;
  body[300] ^= 0x80;
  const tapegen::Tape changed{.Header = HeaderBlock('B', "SAME"), .Body = body};
  TempDir dir;
  dir.Write("a.wav", tapegen::WavFile(tapegen::RenderSampledTape(tape, {}).Samples));
  dir.Write("b.wav",
            tapegen::WavFile(tapegen::RenderSampledTape(changed, {.Speed = 1.05, .Seed = 2}).Samples));
  // The example's lines, as the man page gives them.
  const std::vector<std::uint8_t> page = ReadFile(fs::path(EXAMPLES_DIR) / "../docs/cassinfo.1");
  // A shell function named cassinfo leads the page's commands to the program under test. They can
  // then be run exactly as printed, whatever is or isn't installed.
  std::string script = "cassinfo() { " + CassinfoShellCommand() + " \"$@\"; }\n";
  bool inExamples = false;
  for (std::string line : SplitLines(std::string(page.begin(), page.end()))) {
    if (line.starts_with(".SH")) inExamples = line == ".SH EXAMPLES";
    // Keeps the text lines of the EXAMPLES section that name a .txt file, which are those of the
    // diff example, and skips the lines that begin with a formatting request.
    if (!inExamples || line.starts_with(".") || line.find(".txt") == std::string::npos) continue;
    // The page writes a hyphen of an option as \- to keep it a plain minus. Erasing the backslash
    // restores what a user would type; each pass removes one, so the loop ends.
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
    script += line + "\n";
  }
  // If the page's example were renamed or reworded, the filter could find nothing and the script
  // would run without doing anything. This says so directly instead of through an empty diff.
  ASSERT_NE(script.find("diff"), std::string::npos) << script;
  const ChildResult run = RunProgram("/bin/sh", dir.Path(""), {"-c", script});
  EXPECT_EQ(run.Stderr, "");
  EXPECT_EQ(run.Stdout, "268c268\n< 266\t" + Hex2(tape.Body[10]) + "\n---\n> 266\t" + Hex2(body[10]) + "\n" +
                            "558c558\n< 556\t" + Hex2(tape.Body[300]) + "\n---\n> 556\t" + Hex2(body[300]) +
                            "\n");
}

TEST(Cassinfo, RefusedFormatsGetCommandsThatRunNothingElse) {
  // A name that a shell would expand, split or run if it were not quoted.
  const std::string name = "it's $(touch pwned) `touch pwned2` a b.wav";
  TempDir dir;
  // Stereo, 48,000 Hz and 16 bits: readable as WAV but refused by cassdec, which is what makes
  // cassinfo print commands for converting it.
  dir.Write(name, tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 100).Samples, {2, 48000, 16}));
  const ChildResult run = RunCassinfo(dir.Path(""), {name});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_NE(
      run.Stdout.find("  cassdec         refuses it: Invalid WAV format: should be 44100 Hz, 8-bit, mono\n"),
      std::string::npos)
      << run.Stdout;
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(run.Stdout)) {
    // The four spaces are the report's indentation and are cut off to leave the command as a user
    // would copy it.
    if (line.starts_with("    sox ") || line.starts_with("    ffmpeg ")) commands.push_back(line.substr(4));
  }
  ASSERT_EQ(commands.size(), 2u);
  // Each command, with its program replaced by one that prints its
  // arguments, gets the two names as single arguments and runs nothing.
  for (const std::string& command : commands) {
    // The command's first word becomes a shell function, and a function is found before a program
    // of that name. The quoting is thus judged by a real shell without sox or ffmpeg being
    // installed. printf repeats its format for each argument, giving each a bracketed line, so a
    // name that was split would show as several.
    const std::string program = command.substr(0, command.find(' '));
    std::string script = program;
    script += "() { printf '[%s]\\n' \"$@\"; }; ";
    script += command;
    script += " > args.txt";
    ASSERT_EQ(RunProgram("/bin/sh", dir.Path(""), {"-c", script}).ExitStatus, 0);
    const std::vector<std::uint8_t> printed = dir.Read("args.txt");
    const std::string args(printed.begin(), printed.end());
    // The leading ./ keeps a name that starts with a dash from being read as an option. ffmpeg
    // gets file: as well, since it would take text before a colon in a name for a protocol.
    const std::string prefix = program == "ffmpeg" ? "[file:./" : "[./";
    EXPECT_NE(args.find(prefix + name + "]\n"), std::string::npos) << args;
    EXPECT_NE(args.find(prefix + "it's $(touch pwned) `touch pwned2` a b-44k8.wav]\n"), std::string::npos)
        << args;
    // These files would exist if the shell had carried out either form of command substitution in
    // the name.
    EXPECT_FALSE(fs::exists(dir.Root / "pwned"));
    EXPECT_FALSE(fs::exists(dir.Root / "pwned2"));
  }
}

TEST(Cassinfo, ARefusedFormatIsNamedForWhatItIsAndPointsToTheRepair) {
  // First bytes of each kind; cassinfo reads no further than the header.
  const auto file = [](const std::string& head) {
    // The rest is filler; the head copied over the beginning decides the kind. It must fit in the
    // 4096 bytes, as std::copy doesn't check.
    std::vector<std::uint8_t> bytes(4096, 0x5A);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
  };
  struct Case {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    std::string Format;   // the report's format entry
    std::string Finding;  // how the format finding starts
    std::string Repair;   // how it ends
    std::string Copy;     // the name the commands give the copy
  };
  const std::string repairs = "cassinfo --repair converts it too.";
  const std::string refuses = "cassinfo --repair converts WAV and FLAC files, not this one.";
  // The FLAC and AIFF heads are built with their lengths, 10 and 16, because they contain zero
  // bytes at which a plain C string would end. For a file that isn't WAV the old extension goes
  // into the copy's name, so the copies of s48.wav and s48.flac don't get the same name.
  const std::vector<Case> cases = {
      {"s48.wav", tapegen::WavFile(tapegen::Signal().Cycles({16, 16}, 100).Samples, {1, 48000, 16}),
       "tag 1, 1 channel, 48000 Hz, 16 bits", "cassdec refuses 1 channel, 48000 Hz, 16 bits: ", repairs,
       "s48-44k8.wav"},
      {"s48.flac", file(std::string("fLaC\0\0\0\x22\x12\0", 10)), "a FLAC file, not WAV (no RIFF WAVE tags)",
       "cassdec reads WAV alone, and this is a FLAC file: ", repairs, "s48-flac-44k8.wav"},
      {"s48.aiff", file(std::string("FORM\0\0\x10\0AIFFCOMM", 16)),
       "an AIFF file, not WAV (no RIFF WAVE tags)",
       "cassdec reads WAV alone, and this is an AIFF file: ", refuses, "s48-aiff-44k8.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.Write(c.Name, c.Bytes);
    const ChildResult run = RunCassinfo(dir.Path(""), {c.Name});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stdout.find("\n  format          " + c.Format + "\n"), std::string::npos) << run.Stdout;
    const json o = json::parse(RunCassinfo(dir.Path(""), {"--json", c.Name}).Stdout);
    ASSERT_EQ(o["findings"].size(), 1u);
    const json& finding = o["findings"][0];
    EXPECT_EQ(finding["code"], "format");
    const std::string message = finding["message"];
    EXPECT_TRUE(message.starts_with(c.Finding)) << message;
    EXPECT_TRUE(message.ends_with(c.Repair)) << message;
    ASSERT_EQ(finding["commands"].size(), 2u);
    for (const std::string command : finding["commands"]) {
      // The closing quote belongs to the pattern: the copy's name comes last in the command and is
      // quoted to its end.
      EXPECT_TRUE(command.ends_with("./" + c.Copy + "'")) << command;
    }
  }
}

// Whether xmllint takes the file as well-formed XML.
bool IsWellFormedXml(const TempDir& dir, const std::string& name) {
  // xmllint exits with 0 if the file parses. --noout keeps it from printing the document and
  // --nonet from fetching anything, so the answer depends on the file alone. Any complaint on its
  // error output fails the test too, even where the status is 0.
  const ChildResult check = RunProgram(XMLLINT_PATH, dir.Path(""), {"--noout", "--nonet", name});
  EXPECT_EQ(check.Stderr, "");
  return check.ExitStatus == 0;
}

TEST(CassinfoPicture, EveryRecordingGivesAPictureThatParses) {
  for (const Recording& r : Recordings()) {
    SCOPED_TRACE(r.Name);
    TempDir dir;
    dir.Write("t.wav", r.Bytes);
    const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "--json", "t.wav"});
    EXPECT_TRUE(json::parse(run.Stdout).is_object());
    ASSERT_EQ(dir.List(), (std::vector<std::string>{"t.svg", "t.wav"}));
    EXPECT_TRUE(IsWellFormedXml(dir, "t.svg"));
    const std::vector<std::uint8_t> svg = dir.Read("t.svg");
    const std::string text(svg.begin(), svg.end());
    // The verdict with its reason, as the report opens, in as many lines as it takes.
    const json object = json::parse(run.Stdout);
    // The verdict may be broken over several text elements. Joining their contents with single
    // spaces undoes the breaks, as these replace the spaces between words.
    std::string shown;
    const std::regex element("<text [^>]*>([^<]*)</text>");
    for (std::sregex_iterator i(text.begin(), text.end(), element), end; i != end; ++i)
      shown.append(" ").append((*i)[1].str());
    // The expected text is brought into the picture's form first: from code points to bytes, then
    // escaped as XML. The spaces put around both sides make the match start and end at whole
    // words, also at the very beginning and end of the picture's text.
    EXPECT_NE((shown + " ")
                  .find(std::string(" ") +
                        XmlText(CodePointsAsBytes(object["verdict_line"].get<std::string>())) + " "),
              std::string::npos)
        << object["verdict_line"];
  }
}

TEST(CassinfoPicture, HostileNamesStayText) {
  // Markup, an entity already written out, both kinds of quote, a terminal sequence, a control
  // character in UTF-8 and a byte that is no UTF-8. There is no slash in it, since that would make
  // it a path.
  const std::string stem = "<script>alert(1)<!--x--><a href=x> &amp; \"q\" 'a' \x1B[2J \xC2\x9B \xFF";
  TempDir dir;
  dir.Write(stem + ".wav", tapegen::TapeWav({.Header = HeaderBlock('B', "<svg onload", 0, 256),
                                             .Body = tapegen::PseudoRandomBytes(256)}));
  const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", stem + ".wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
  ASSERT_TRUE(IsWellFormedXml(dir, stem + ".svg"));
  // Counts elements in the parsed document instead of searching the text, where the escaped name
  // rightly contains the word script. local-name() is needed because SVG elements are in a
  // namespace, which a plain name in XPath wouldn't match.
  const ChildResult elements = RunProgram(
      XMLLINT_PATH, dir.Path(""),
      {"--xpath", "count(//*[local-name()='script' or local-name()='a' or local-name()='foreignObject'])",
       stem + ".svg"});
  EXPECT_EQ(elements.Stdout, "0\n");
  const std::vector<std::uint8_t> svg = dir.Read(stem + ".svg");
  const std::string text(svg.begin(), svg.end());
  // The &amp; in the name must come out as &amp;amp;, or a viewer would show a bare & and so
  // another name. Controls and stray bytes become \x escapes, because XML 1.0 doesn't allow ESC
  // even as a character reference.
  EXPECT_NE(
      text.find("&lt;script&gt;alert(1)&lt;!--x--&gt;&lt;a href=x&gt; &amp;amp; &quot;q&quot; &apos;a&apos; "
                "\\x1B[2J \\xC2\\x9B \\xFF.wav"),
      std::string::npos);
  EXPECT_EQ(text.find("onload"), std::string::npos) << "the tape's name has no place in the picture";
}

TEST(CassinfoPicture, WrittenLikeTheImage) {
  const std::vector<std::uint8_t> tape =
      tapegen::TapeWav({.Header = HeaderBlock('B', "ONE", 0, 256), .Body = tapegen::PseudoRandomBytes(256)});
  {
    SCOPED_TRACE("an existing picture is replaced, keeping its mode");
    TempDir dir;
    dir.Write("t.wav", tape);
    // Mode 0640 is unlike what a new file usually gets, so finding it again afterwards shows that
    // it was carried over. The directory list then shows that no temporary file stayed behind.
    dir.Write("t.svg", {'o', 'l', 'd'}, fs::perms(0640));
    EXPECT_EQ(RunCassinfo(dir.Path(""), {"--svg", "t.wav"}).ExitStatus, 0);
    EXPECT_TRUE(IsWellFormedXml(dir, "t.svg"));
    EXPECT_EQ(fs::status(dir.Root / "t.svg").permissions(), fs::perms(0640));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.svg", "t.wav"}));
  }
  {
    SCOPED_TRACE("a recording named .svg is not overwritten");
    TempDir dir;
    // For a recording already called t.svg the picture's path is the recording itself. It has to
    // be refused and the recording left byte for byte as it was.
    dir.Write("t.svg", tape);
    const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "t.svg"});
    EXPECT_EQ(run.Stderr, "cassinfo: Output file t.svg is the input file\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.Read("t.svg"), tape);
  }
  {
    SCOPED_TRACE("the picture's path is a directory");
    TempDir dir;
    dir.Write("t.wav", tape);
    dir.MakeDirectory("t.svg");
    const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "t.wav"});
    EXPECT_EQ(run.Stderr, "cassinfo: Unable to open t.svg for writing\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.svg", "t.wav"}));
  }
  {
    SCOPED_TRACE("a missing recording gets no picture");
    TempDir dir;
    EXPECT_EQ(RunCassinfo(dir.Path(""), {"--svg", "nope.wav"}).ExitStatus, 1);
    EXPECT_TRUE(dir.List().empty());
  }
}

TEST(CassinfoPicture, TheFailingSampleShowsWhatTheReadmeShows) {
  TempDir dir;
  const fs::path examples = EXAMPLES_DIR;
  // Copied out because the picture is written beside the recording; run in place, it would
  // overwrite the very file it is compared with. The name stays the same since the comparisons are
  // exact. A change to the report or the picture therefore needs damaged.txt and damaged.svg made
  // anew.
  fs::copy_file(examples / "damaged.wav", dir.Root / "damaged.wav");
  const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "damaged.wav"});
  EXPECT_EQ(run.ExitStatus, 1);
  const std::vector<std::uint8_t> report = ReadFile(examples / "damaged.txt");
  EXPECT_EQ(run.Stdout, std::string(report.begin(), report.end()));
  EXPECT_EQ(dir.Read("damaged.svg"), ReadFile(examples / "damaged.svg"));
}

TEST(CassinfoPicture, AProgramNumberShowsOnlyItsSlice) {
  // Three programs with silence between them, the third named to be escaped (a control and a UTF-8 character,
  // shown as bytes, as the report shows them).
  tapegen::Signal side;
  for (const char* name : {"ONE", "TWO", "<3&\"'\x1B\xC3\xA9>"}) {
    const tapegen::Signal own = tapegen::RenderTape(
        {.Header = HeaderBlock('B', name, 0, 512), .Body = tapegen::PseudoRandomBytes(512)});
    side.Samples.insert(side.Samples.end(), own.Samples.begin(), own.Samples.end());
    side.Mid(30000);
  }
  TempDir dir;
  dir.Write("side.wav", tapegen::WavFile(side.Samples));
  const ChildResult report = RunCassinfo(dir.Path(""), {"--json", "side.wav"});
  const json programs = json::parse(report.Stdout)["programs"];
  ASSERT_EQ(programs.size(), 3u);
  // The JSON counts samples from the first one of the recording, the listings and the picture from
  // the start of the file. The 44 bytes of the header make the difference.
  const std::int64_t first = programs[1]["first_sample"].get<std::int64_t>() + 44;
  const std::int64_t end = programs[1]["end_sample"].get<std::int64_t>() + 44;
  {
    SCOPED_TRACE("the listing");
    const std::vector<std::string> all =
        SplitLines(RunCassinfo(dir.Path(""), {"--list=cycles", "side.wav"}).Stdout);
    const ChildResult part = RunCassinfo(dir.Path(""), {"--list=cycles", "--program=2", "side.wav"});
    EXPECT_EQ(part.ExitStatus, report.ExitStatus) << "the whole recording's verdict";
    // The program's slice as --split writes it, listed on its own, each
    // cycle at its sample in the whole recording.
    TempDir apart;
    // The slices are written in a directory of their own. The last part of this test expects
    // side.wav to be alone in the first one.
    apart.Write("side.wav", dir.Read("side.wav"));
    // Here 1 would mean that the split failed, while 3 would still have written the slices, so
    // just the one status is ruled out.
    ASSERT_NE(RunCassinfo(apart.Path(""), {"--split", "side.wav"}).ExitStatus, 1);
    const std::vector<std::string> own =
        SplitLines(RunCassinfo(apart.Path(""), {"--list=cycles", "side.02.TWO.wav"}).Stdout);
    ASSERT_FALSE(own.empty());
    std::vector<std::string> expected = {own.front()};
    for (std::size_t i = 1; i < own.size(); ++i) {
      // A slice is a file with its own 44-byte header, so its sample 44 is the program's first. If
      // the program began at 50,044, sample 61 of the slice would be 50,061 in the whole
      // recording. The time is worked out again from the shifted sample; the first three columns
      // stay as they are.
      const std::int64_t at = std::stoll(Column(own[i], 3)) + first - 44;
      EXPECT_GE(at, first);
      EXPECT_LT(at, end);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(at) / 44100);
      expected.push_back(Column(own[i], 0) + "\t" + Column(own[i], 1) + "\t" + Column(own[i], 2) + "\t" +
                         std::to_string(at) + "\t" + seconds);
    }
    // Three programs of equal size, so one of them should be about a third of the lines. The
    // bounds catch a slice that is nearly empty or takes in a neighbour.
    EXPECT_GT(expected.size(), all.size() / 4);
    EXPECT_LT(expected.size(), all.size() / 2);
    EXPECT_EQ(SplitLines(part.Stdout), expected);
  }
  {
    SCOPED_TRACE("the picture");
    const ChildResult run = RunCassinfo(dir.Path(""), {"--svg", "--program=2", "side.wav"});
    EXPECT_EQ(run.ExitStatus, report.ExitStatus) << run.Stderr;
    ASSERT_TRUE(IsWellFormedXml(dir, "side.svg"));
    // string() of several nodes gives the first in document order, so this reads the title of the
    // first program bar. That it begins with program 2 shows that no bar for program 1 comes
    // before it.
    const ChildResult bars = RunProgram(
        XMLLINT_PATH, dir.Path(""),
        {"--xpath", "string(//*[local-name()='rect']/*[local-name()='title'][starts-with(., 'program ')])",
         "side.svg"});
    EXPECT_TRUE(
        bars.Stdout.starts_with("program 2: TWO, " + info::TimeOf(first) + " to " + info::TimeOf(end) + "; "))
        << bars.Stdout;
    const std::vector<std::uint8_t> svg = dir.Read("side.svg");
    const std::string text(svg.begin(), svg.end());
    EXPECT_EQ(text.find("program 1:"), std::string::npos);
    EXPECT_EQ(text.find("program 3:"), std::string::npos);
    // Writes side.svg again, this time for the whole side, so the checks on the slice's picture
    // have to come before it.
    const ChildResult whole = RunCassinfo(dir.Path(""), {"--svg", "side.wav"});
    ASSERT_TRUE(IsWellFormedXml(dir, "side.svg"));
    const ChildResult all = RunProgram(
        XMLLINT_PATH, dir.Path(""),
        {"--xpath", "count(//*[local-name()='rect']/*[local-name()='title'][starts-with(., 'program ')])",
         "side.svg"});
    EXPECT_EQ(all.Stdout, "3\n");
    const std::vector<std::uint8_t> picture = dir.Read("side.svg");
    const std::string shown(picture.begin(), picture.end());
    EXPECT_NE(shown.find("program 3: &lt;3&amp;&quot;&apos;\\x1B\\xC3\\xA9&gt;, "), std::string::npos);
    // Besides the escaped form being there, the raw control byte must be nowhere in the file.
    EXPECT_EQ(shown.find('\x1B'), std::string::npos);
  }
  {
    SCOPED_TRACE("a program past the last");
    // The picture from the part above would otherwise still be there, and the directory list below
    // couldn't show that none was written.
    fs::remove(dir.Root / "side.svg");
    for (const char* option : {"--svg", "--list=bits"}) {
      // The same file is named twice to show that the first failure doesn't end the run: the
      // message has to come once for each argument.
      const ChildResult run = RunCassinfo(dir.Path(""), {option, "--program=4", "side.wav", "side.wav"});
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_EQ(run.Stderr,
                "cassinfo: side.wav: no program 4: the recording holds 3\n"
                "cassinfo: side.wav: no program 4: the recording holds 3\n");
      if (std::string(option) == "--svg") {
        EXPECT_TRUE(run.Stdout.starts_with("Verdict: ")) << "the report is still printed";
      } else {
        // Not even the heading is printed, so a script reading the listing gets nothing it could
        // take for an empty but valid one.
        EXPECT_EQ(run.Stdout, "");
      }
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"side.wav"}));
    }
  }
}

}  // namespace
}  // namespace cassdec::test
