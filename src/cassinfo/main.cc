// cassinfo: shows what is on a recording, where, and why it does or does
// not convert; never writes an image.

#include <getopt.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cassinfo/split.h"
#ifdef CASSDEC_REPAIR
#include "cassinfo/merge_file.h"
#endif
#include "front/commands.h"
#include "front/output_path.h"
#include "front/pass_choice.h"
#include "front/text.h"
#include "host/console.h"
#include "host/replace_file.h"
#include "info/inspect.h"
#include "info/json_report.h"
#include "info/listing.h"
#include "info/svg_picture.h"
#include "info/text_report.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#ifdef CASSDEC_REPAIR
#include "repair/repair_file.h"
#include "repair/repair_json.h"
#include "repair/sox_command.h"
#endif

namespace cassdec::info {
namespace {

// Parses the command line, inspects each named recording in turn, prints a report, a JSON object
// or a listing for it, and folds the verdicts into one exit status. ParseOptions ends the run on a
// bad combination of options before any recording is opened, so RunCassinfo works on combinations
// already checked. A merge takes the whole file list at once and returns early; otherwise each
// file goes through InspectFile or SplitFileAlone, which turn an exception into an Inspection that
// carries an error, so the loop can go on to the next file.
constexpr std::string_view Help =
    "Usage: cassinfo [OPTION]... FILE...\n"
    "Shows what is on each cassette tape recording (a WAV file), where, and\n"
    "why cassdec does or does not convert it. Writes no image.\n"
    "\n"
    "  --json               one JSON object per file, one per line\n"
    "  --list=cycles|bits|bytes|blocks\n"
    "                       a tab-separated listing with sample positions\n"
    "  --svg                also write a picture NAME.svg beside each file\n"
    "  --from=SECONDS, --to=SECONDS\n"
    "                       show only this part of each recording in the\n"
    "                       picture and the listing\n"
    "  --program=N          show only the Nth program of each recording (from 1)\n"
    "                       in the picture and the listing\n"
#ifdef CASSDEC_REPAIR
    "  --repair             also write NAME.repaired.wav beside each file: the\n"
    "                       recording corrected so that it converts, when a\n"
    "                       correction is found; a file with none counts as failing\n"
#else
    "  --repair             not in this build (it lacks libsndfile and libsoxr)\n"
#endif
    "  --merge TAKE...      merge takes of one tape into NAME.merged.wav beside\n"
    "                       the first: each block from a take that reads it\n"
    "                       cleanly; each take is repaired where it needs it\n"
    "  --split              also write each program of a recording of several\n"
    "                       beside it as a recording of its own,\n"
    "                       NAME.01.PROGNAME.wav, NAME.02..., each judged;\n"
    "                       with --repair, each that does not convert is\n"
    "                       repaired instead of the whole recording\n"
    "      --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every file converts, 1 when any fails or could not\n"
    "be read, 3 when none fails but some image is suspect, 2 for a usage error.\n"
    "With --split, each file counts by the worst of its programs' verdicts."
#ifdef CASSDEC_REPAIR
    "\nWith --repair, each file counts by the verdict on its repaired copy."
#endif
    ;

// Report is what runs when neither --json nor --list is given; those two exclude each other, so
// one value is enough to hold the choice.
enum class Output { Report, Json, List };

// Filled by ParseOptions and constant from then on. The defaults describe a plain report on each
// whole recording, with nothing written beside it.
struct Options {
  Output Mode = Output::Report;
  ListingKind Kind = ListingKind::Cycles;
  bool Picture = false;
  // The part to show: either a program, when its Program is above 0, or a range of sample
  // positions. ParseOptions refuses the two together.
  Window View;
  bool Repair = false;
  bool Split = false;
  bool Merge = false;
  std::vector<std::string> Files;
};

// Writes to standard output or error. A reader that has gone wants no more
// (cassinfo ... | head): that ends the run quietly.
void Write(StandardStream stream, std::string_view text) {
  const IoStatus status = WriteStandard(stream, text);
  // Tested before Check, so that a closed pipe is not treated as a failed write. The exit status
  // is 1 because the files still to come are not judged.
  if (status == EPIPE) std::exit(1);
  Check(status);
}

// Does not return, and callers count on it: SampleAt and ProgramNumber go straight on to convert
// the value after their checks, with no else branch.
[[noreturn]] void UsageError(const std::string& message) {
  std::string text = "cassinfo: " + message;
  text += LineTerminator;
  text += "Try 'cassinfo --help' for more information.";
  text += LineTerminator;
  WriteStandard(StandardStream::Error, text);  // nowhere left to report a failure of this one
  std::exit(2);
}

// Breaks the text at each newline and ends every piece with LineTerminator, so Help can be written
// with plain newlines. The text should not end in a newline itself: "a\nb" prints two lines, while
// "a\n" would print "a" and then an empty line.
void PrintText(std::string_view text) {
  std::string lines;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.append(text.substr(at, end - at));
    lines += LineTerminator;
    at = end + 1;
  }
  Write(StandardStream::Output, lines);
}

// The sample index at a time given in seconds, as the listings count them.
std::int64_t SampleAt(const char* option, const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // An empty text must be refused by name, since strtod leaves `end` on its terminator and returns
  // 0. A tail, as in "12x", leaves `end` on the "x". The range is tested as a negated "inside", so
  // that "nan", which strtod accepts and which compares false with everything, is refused too; the
  // upper bound also keeps out infinity.
  if (text.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 1e9)) {
    UsageError(std::string(option) + " takes seconds, not '" + MaskTerminalControls(text) + "'");
  }
  // Rounds to the nearest sample instead of cutting, so that a time such as 0.1, which a double
  // cannot hold exactly, does not land one sample early.
  return std::llround(seconds * RecordingRate);
}

// A program's number, from 1.
std::int32_t ProgramNumber(const std::string& text) {
  char* end = nullptr;
  // strtol sets errno when the number overflows but does not clear it on success, so an older
  // value would look like an overflow here.
  errno = 0;
  const long number = std::strtol(text.c_str(), &end, 10);
  // The first character must be a digit because strtol by itself would skip leading blanks and
  // take a sign: " 3" and "+3" are refused. The upper limit makes the cast to 32 bits below
  // lossless.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno != 0 ||
      number < 1 || number > 1'000'000) {
    UsageError("--program takes a program's number from 1, not '" + MaskTerminalControls(text) + "'");
  }
  return static_cast<std::int32_t>(number);
}

// Reads the options one by one, then checks the rules that depend on several of them, so those
// rules hold whatever order the options come in. --help and --version exit at once, before
// anything after them is looked at.
Options ParseOptions(int argc, char** argv) {
  // Past every char value, so that getopt's optopt, which holds the
  // character of an unknown single-dash option, never reads as one of these.
  enum {
    // OptJson has to stay the first and OptVersion the last of these: the default case tells an
    // option's value from a character by that range.
    OptJson = 0x100,
    OptList,
    OptSvg,
    OptFrom,
    OptTo,
    OptProgram,
    OptRepair,
    OptSplit,
    OptMerge,
    OptHelp,
    OptVersion
  };
  static const option longOptions[] = {
      {"json", no_argument, nullptr, OptJson},       {"svg", no_argument, nullptr, OptSvg},
      {"list", required_argument, nullptr, OptList}, {"from", required_argument, nullptr, OptFrom},
      {"to", required_argument, nullptr, OptTo},     {"program", required_argument, nullptr, OptProgram},
      {"help", no_argument, nullptr, OptHelp},       {"version", no_argument, nullptr, OptVersion},
      {"repair", no_argument, nullptr, OptRepair},   {"split", no_argument, nullptr, OptSplit},
      {"merge", no_argument, nullptr, OptMerge},     {nullptr, 0, nullptr, 0}};
  Options options;
  // Set by the first --json or --list; a second of either, even the same one again, is then
  // refused.
  bool chosen = false;
  // Keeps getopt from printing its own messages; the default case words them through UsageError
  // instead.
  opterr = 0;
  // The short option string is empty, so each character after a single dash comes back as unknown,
  // with that character in optopt.
  for (int c; (c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (c) {
      case OptHelp:
        PrintText(Help);
        std::exit(0);
      case OptVersion:
        PrintText("cassinfo " CASSDEC_VERSION);
        // RunCassinfo applies CASSDEC_PASS before it parses the options, so the name printed here
        // already takes that choice into account.
        PrintText(std::string("cycle pass: ") + std::string(PassName(PassToRun(CyclePass::Chosen))));
        std::exit(0);
      case OptSvg:
        options.Picture = true;
        break;
      case OptFrom:
        options.View.First = SampleAt("--from", optarg);
        break;
      case OptTo:
        options.View.End = SampleAt("--to", optarg);
        break;
      case OptSplit:
        options.Split = true;
        break;
      case OptMerge:
#ifndef CASSDEC_REPAIR
        // UsageError ends the run, so in a build without the repair Merge stays false and the loop
        // in RunCassinfo need not handle it.
        UsageError("--merge is not in this build: it lacks libsndfile and libsoxr");
#endif
        options.Merge = true;
        break;
      case OptProgram:
        options.View.Program = ProgramNumber(optarg);
        break;
      case OptRepair:
#ifndef CASSDEC_REPAIR
        UsageError("--repair is not in this build: it lacks libsndfile and libsoxr");
#endif
        options.Repair = true;
        break;
      case OptJson:
      case OptList:
        if (chosen) UsageError("--json and --list exclude each other");
        chosen = true;
        // Both options share this case for the exclusion test; the kind of listing is read for
        // --list alone, as --json has no argument and leaves optarg without one.
        options.Mode = c == OptJson ? Output::Json : Output::List;
        if (c == OptList) {
          const std::string what = optarg;
          if (what == "cycles") {
            options.Kind = ListingKind::Cycles;
          } else if (what == "bits") {
            options.Kind = ListingKind::Bits;
          } else if (what == "bytes") {
            options.Kind = ListingKind::Bytes;
          } else if (what == "blocks") {
            options.Kind = ListingKind::Blocks;
          } else {
            UsageError("--list takes cycles, bits, bytes or blocks, not '" + MaskTerminalControls(what) +
                       "'");
          }
        }
        break;
      default:
        // An option that lacks its required argument leaves its own value in optopt, which is how
        // these four messages find out which one it was.
        if (optopt == OptList) UsageError("--list needs cycles, bits, bytes or blocks");
        if (optopt == OptFrom) UsageError("--from needs seconds");
        if (optopt == OptTo) UsageError("--to needs seconds");
        if (optopt == OptProgram) UsageError("--program needs a program's number");
        // A character of a single-dash argument (there is no short option),
        // or a long option getopt did not take, with its argument if any.
        if (optopt != 0 && (optopt < OptJson || optopt > OptVersion)) {
          UsageError("unknown option '-" + MaskTerminalControls(std::string(1, static_cast<char>(optopt))) +
                     "' (name a file that starts with '-' as ./NAME, or after --)");
        }
        // Left for long options: an unknown one, where optopt is 0, or a known one given an
        // argument it does not take, such as --json=x. getopt has already stepped past the
        // argument, so it is the one before optind.
        UsageError("unknown option '" + MaskTerminalControls(argv[optind - 1]) + "'");
    }
  }
  // Once getopt is done, optind is the index of the first argument that is not an option; the rest
  // are file names, kept in order. For --merge the first one also gives the merged file its place.
  for (int i = optind; i < argc; ++i) options.Files.emplace_back(argv[i]);
  if (options.Files.empty()) UsageError("no file named");
  if (options.Merge) {
    if (options.Files.size() < 2) UsageError("--merge needs two takes or more");
    // Repair is refused here because a merge repairs its takes by itself, and the picture, split
    // and listing belong to the loop over single files, which a merge does not enter.
    if (options.Split || options.Repair || options.Picture || options.Mode == Output::List)
      UsageError("--merge takes --json alone: each take is repaired where it needs it");
  }
  // With --merge, a window given by --from, --to or --program ends in the error below as well,
  // since the check above has left neither a picture nor a listing for it to apply to.
  if (!options.View.Whole()) {
    if (!options.Picture && options.Mode != Output::List)
      UsageError(options.View.Program > 0 ? "--program applies to --svg and --list"
                                          : "--from and --to apply to --svg and --list");
    // Compares with the values of a fresh Window, so "not given" and "given as the default" are
    // the same: --program=2 --from=0 is accepted, --program=2 --from=1 is not.
    if (options.View.Program > 0 && (options.View.First != 0 || options.View.End != Window{}.End))
      UsageError("--program excludes --from and --to");
    // Equal ends are refused too: --from=5 --to=5 would show nothing.
    if (options.View.First >= options.View.End) UsageError("--from must come before --to");
  }
  return options;
}

// Masks control characters only when a terminal will show them; a file or pipe receives the bytes
// as they are. The terminal is asked about once per run, and the terminator is added after the
// masking so that it is not masked itself.
void PrintError(std::string line) {
  static const bool terminal = StandardErrorIsTerminal();
  if (terminal) line = MaskTerminalControls(line);
  line += LineTerminator;
  Write(StandardStream::Error, line);
}

// Writes the picture beside the recording, as cassdec writes its image;
// false when it could not be written.
bool WritePicture(const Inspection& inspection) {
  const FileContext& file = inspection.File;
  if (!file.Read) return false;  // nothing was read: there is nothing to show
  const std::string path = OutputPath(inspection.Analysis.Path, PathSeparators, ".svg");
  const std::string svg = SvgPicture(inspection.Analysis);
  // Only the last part of the path is passed on, since the directory comes from the inspection;
  // this puts the picture beside the recording that was read.
  const Replacement replaced =
      ReplaceFile(*file.Directory, LastName(path, PathSeparators), *file.Read,
                  std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()));
  const std::optional<Refusal> refused = RefusalOf(replaced);
  if (refused) PrintError("cassinfo: " + WriteFailureLine(*refused, path, replaced.Io));
  return !refused;
}

// Joins the lines and writes them with one call. Each line is masked on its own, before its
// terminator is added, and an empty string in the list gives a blank line.
void PrintLines(const std::vector<std::string>& lines) {
  static const bool terminal = StandardOutputIsTerminal();
  std::string text;
  for (const std::string& line : lines) {
    text += terminal ? MaskTerminalControls(line) : line;
    text += LineTerminator;
  }
  Write(StandardStream::Output, text);
}

#ifdef CASSDEC_REPAIR
// What --repair did, for the report: the file, each step, the repaired
// file's verdict and what cassdec prints for it, and the sox command.
std::vector<std::string> RepairLines(const repair::RepairResult& r) {
  // With nothing written there is no repaired copy to judge, so the report is this one line and
  // leaves out the steps and the verdict.
  if (!r.Written) return {"Repair: nothing written to " + EscapedText(r.File) + ": " + EscapedText(r.Error)};
  std::vector<std::string> out{"Repair: wrote " + EscapedText(r.File)};
  for (const std::string& step : r.Steps) out.push_back("  step            " + step);
  out.push_back("  verdict         " + EscapedText(VerdictLine(r.Repaired)));
  for (const std::string& line : ResultLines(r.Repaired)) out.push_back("  " + line);
  if (!r.Sox.empty()) out.push_back("  sox             " + ShellLine(r.Sox));
  return out;
}

#endif

// The file inspected, where running out of memory, or any other failure,
// ends this file alone with an error and the next of a batch is still read.
Inspection InspectFile(const std::string& path, const Window& view, const SplitSink& slices = {}) {
  std::string error;
  try {
    return Inspect(path, view, slices);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand first to give its own
    // message.
    error = "out of memory while reading it";
  } catch (const std::exception& e) {
    error = std::string("cannot read it: ") + e.what();
  }
  Inspection failed;
  // The path is filled in because the error line and the report name the file by it.
  failed.Analysis.Path = path;
  failed.Analysis.Error = error;
  return failed;
}

#ifdef CASSDEC_REPAIR
// cassinfo --merge: its lines or JSON object, and the exit status by the
// merged recording's verdict.
int RunMerge(const Options& options) {
  // MergeOutputOf has already turned exceptions into an error, so none needs catching here. The
  // lines are printed after a failure too: they name the file that was not written, or hold the
  // JSON object.
  const MergeOutput out = MergeOutputOf(options.Files, options.Mode == Output::Json);
  if (!out.Error.empty()) PrintError("cassinfo: " + out.Error);
  PrintLines(out.Lines);
  return out.Status;
}
#endif

// The file split as --split asks, where running out of memory, or any
// other failure, ends this file alone as InspectFile does.
Inspection SplitFileAlone(const std::string& path, const Options& options, Split& split) {
  Inspection inspection;
  std::string error;
  try {
    split = SplitFile(path, options.View, options.Repair, inspection);
    return inspection;
  } catch (const std::bad_alloc&) {
    error = "out of memory while reading it";
  } catch (const std::exception& e) {
    error = std::string("cannot read it: ") + e.what();
  }
  // The error goes into both results: the one in the analysis is printed by RunCassinfo, and the
  // one in the split reaches SplitLines and SplitObject. With no slices left, Worst gives Fails
  // and the file counts as failing.
  split = {};
  split.Error = error;
  Inspection failed;
  failed.Analysis.Path = path;
  failed.Analysis.Error = error;
  return failed;
}

// Runs the set-up steps in an order that matters, as ParseOptions can already print and exit, then
// handles the files one at a time. Returns the exit status; usage errors, --help, --version and a
// closed output pipe leave through std::exit instead.
int RunCassinfo(int argc, char** argv) {
#ifdef __GLIBC__
  // Buffers of a MB or more are mapped on their own and handed back when
  // freed: otherwise glibc, after the first such buffer is freed, serves
  // the next from its heap, and what the repair frees of one stage stays
  // resident under the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  SetProgramName("cassinfo");
  PrepareHost();
  // An unknown name costs only this note and the run goes on. The note is sent without looking at
  // the result, so failing to write it does not stop the run either.
  if (!ChooseCyclePass(std::getenv("CASSDEC_PASS"))) {
    std::string note = "cassinfo: CASSDEC_PASS names no cycle pass; the best one runs";
    note += LineTerminator;
    WriteStandard(StandardStream::Error, note);
  }
  // Has to come before ParseOptions, since --help and --version already write to standard output
  // there.
  EndQuietlyOnClosedPipe();
  const Options options = ParseOptions(argc, argv);
#ifdef CASSDEC_REPAIR
  if (options.Merge) return RunMerge(options);
#endif
  int status = 0;
  for (std::size_t i = 0; i < options.Files.size(); ++i) {
    Split split;
    // The listing of one program is its own slice's, analysed as a
    // recording of its own (past cassdec's capacity too), its positions
    // the whole recording's.
    std::optional<std::vector<std::string>> programListing;
    SplitSink listProgram;
    if (options.Mode == Output::List && options.View.Program > 0) {
      // The counter lives in the lambda and goes up with each slice, so the Nth call is taken as
      // program N. The last argument moves the slice's positions to those of the whole recording:
      // where First is WavHeaderSize + 1000, the listing is shifted by 1000.
      listProgram = [&programListing, &options, n = 0](const FileContext&, const Analysis& slice,
                                                       const SliceFile& wav) mutable {
        if (++n == options.View.Program)
          programListing = Listing(slice, options.Kind, wav.First - std::int64_t{WavHeaderSize});
      };
    }
    const Inspection inspection = options.Split ? SplitFileAlone(options.Files[i], options, split)
                                                : InspectFile(options.Files[i], options.View, listProgram);
    const Analysis& analysis = inspection.Analysis;
    Verdict verdict = options.Split ? split.Worst() : VerdictOf(analysis);
    if (!analysis.Error.empty()) PrintError("cassinfo: " + analysis.Path + ": " + analysis.Error);
    // Printed only when the analysis has no error of its own, because SplitFile copies that error
    // into the split and it would appear twice.
    if (options.Split && !split.Error.empty() && analysis.Error.empty())
      PrintError("cassinfo: " + analysis.Path + ": nothing split: " + split.Error);
    // A missing program is noted here and acted on further down: the listing and the picture are
    // skipped and the status becomes 1.
    const bool missing = analysis.ProgramMissing();
    if (missing) {
      PrintError("cassinfo: " + analysis.Path + ": no program " + std::to_string(options.View.Program) +
                 ": the recording holds " + std::to_string(analysis.Programs.size()));
    }
#ifdef CASSDEC_REPAIR
    repair::RepairResult repaired;
    // With --split the repair has already been done slice by slice inside SplitFile, so the whole
    // recording is not repaired as well.
    if (options.Repair && !options.Split) {
      repaired = repair::RepairFile(inspection);
      // The copy's verdict takes the place of the recording's own, and a file for which nothing
      // was written counts as failing whatever its own verdict was.
      verdict = repaired.Written ? VerdictOf(repaired.Repaired) : Verdict::Fails;
      if (!repaired.Written) PrintError("cassinfo: " + analysis.Path + ": " + repaired.Error);
    }
#endif
    // Failure outranks suspicion, and the status never goes back down: the verdicts Suspect,
    // Fails, Suspect give 3, then 1, then still 1.
    switch (verdict) {
      case Verdict::Fails:
        status = 1;
        break;
      case Verdict::Suspect:
        if (status == 0) status = 3;
        break;
      case Verdict::Converts:
        break;
    }
    switch (options.Mode) {
      case Output::Report:
        // A blank line separates the reports of several files; there is none before the first.
        if (i > 0) PrintLines({""});
        PrintLines(TextReport(analysis));
#ifdef CASSDEC_REPAIR
        if (options.Repair && !options.Split) PrintLines(RepairLines(repaired));
#endif
        if (options.Split) PrintLines(SplitLines(split));
        break;
      case Output::Json: {
        nlohmann::json o = JsonObject(analysis);
#ifdef CASSDEC_REPAIR
        if (options.Repair && !options.Split) o["repair"] = repair::RepairObject(repaired);
#endif
        if (options.Split) o["split"] = SplitObject(split);
        PrintLines({JsonLine(o)});
        break;
      }
      case Output::List:
        if (missing) break;
        // The heading is printed only for several files, so the listing of a single one holds
        // nothing but its own lines.
        if (options.Files.size() > 1) PrintLines({"# " + EscapedText(analysis.Path)});
        // Set only when the sink above saw the chosen program; the listing taken from that slice
        // then replaces the one of the whole analysis.
        if (programListing) {
          PrintLines(*programListing);
          break;
        }
        PrintLines(Listing(analysis, options.Kind));
        // The notice of a cut goes to standard error, so that it does not mix with the
        // tab-separated lines on standard output.
        if (const std::string cut = ListingCut(analysis); !cut.empty())
          PrintError("cassinfo: " + analysis.Path + ": " + cut);
        break;
    }
    // Comes after the verdict has been counted, and so also turns a 3 into a 1.
    if (missing) status = 1;
    // An unread file or a missing program is left out before WritePicture is called. A picture
    // that cannot be written makes the status 1 even when the recording itself converts.
    if (options.Picture && inspection.File.Read && !missing && !WritePicture(inspection)) status = 1;
  }
  return status;
}

}  // namespace
}  // namespace cassdec::info

int main(int argc, char** argv) { return cassdec::info::RunCassinfo(argc, argv); }
