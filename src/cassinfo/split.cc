/*
 * Writes each program of a recording as a WAV file beside it, and renders what became of each as
 * report lines or JSON. SplitFile gives Inspect a sink that calls WriteSlice for every program and
 * collects the outcomes in a Split; in a build with the repair, a recording refused for its format
 * is converted first and its programs go through the same sink. Worst, SplitLines and SplitObject
 * only read the finished Split.
 */
#include "cassinfo/split.h"

#include <algorithm>
#include <array>

#include "front/answer.h"
#include "front/output_path.h"
#include "front/text.h"
#include "host/replace_file.h"
#include "info/json_report.h"
#include "info/programs.h"
#ifdef CASSDEC_REPAIR
#include "repair/repair_file.h"
#include "repair/repair_recording.h"
#endif

namespace cassdec::info {
namespace {

// Writes `parts`, one after another, as `path` beside the recording, the
// safe way; the error line where that failed, empty when it was written.
std::string WriteBeside(const FileContext& file, const std::string& path,
                        std::span<const std::span<const std::uint8_t>> parts) {
  // Both are dereferenced below, so a recording that was not opened ends here with an error line
  // instead.
  if (!file.Directory || !file.Read) return RefusalLine(Refusal::CannotOpen, path);
  const Replacement replaced =
      ReplaceFile(*file.Directory, LastName(path, PathSeparators), *file.Read, parts);
  const std::optional<Refusal> refused = RefusalOf(replaced);
  return refused ? WriteFailureLine(*refused, path, replaced.Io) : "";
}

#ifdef CASSDEC_REPAIR
// For data that is already one block, such as a repaired recording: passes it on as a list of one.
// The list refers to the parameter itself, which lives until the call returns.
std::string WriteBeside(const FileContext& file, const std::string& path,
                        std::span<const std::uint8_t> bytes) {
  return WriteBeside(file, path, std::span(&bytes, 1));
}
#endif

// Writes one program's slice, its header and then its samples as they lie
// in the recording, and with `repair` its repaired copy where the slice
// does not convert.
SliceOutcome WriteSlice(const FileContext& file, const Analysis& slice, const SliceFile& wav,
                        std::int32_t number, bool repair) {
  SliceOutcome out;
  out.Program = number;
  out.File = slice.Path;
  out.Judged = VerdictOf(slice);
  out.VerdictLine = VerdictLine(slice);
  // Asked before anything is written, so that a slice with samples missing does not reach the
  // disk. The outcome keeps its name and verdict, but with Written false Worst counts it as
  // failing.
  if (SamplesShrank()) {
    out.Error = "the recording shrank while it was read";
    return out;
  }
  // Header and samples stay two separate spans, so writing the slice needs no joined copy of it.
  const std::array<std::span<const std::uint8_t>, 2> parts = {std::span<const std::uint8_t>(wav.Header),
                                                              wav.Samples};
  out.Error = WriteBeside(file, out.File, parts);
  out.Written = out.Error.empty();
#ifdef CASSDEC_REPAIR
  // A suspect slice is repaired as well as a failing one. A slice that was not written is left
  // alone, as its own error already makes it count as failing.
  if (repair && out.Written && out.Judged != Verdict::Converts) {
    // Means that a repair was tried, not that it worked; RepairWritten tells that.
    out.Repaired = true;
    // The repair reads the slice as one file: a copy, for this slice only.
    repair::RepairResult r = repair::RepairRecording(wav.Joined(), slice);
    out.RepairFile = OutputPath(out.File, PathSeparators, ".repaired.wav");
    out.RepairSteps = r.Steps;
    if (!r.Written) {
      out.RepairError = r.Error;
    } else {
      out.RepairError = WriteBeside(file, out.RepairFile, r.Wav);
      out.RepairWritten = out.RepairError.empty();
      // The verdict is recorded even when writing the copy failed, so readers have to look at
      // RepairWritten first, as Worst and both renderers do.
      out.RepairJudged = VerdictOf(r.Repaired);
      out.RepairVerdictLine = VerdictLine(r.Repaired);
    }
  }
#else
  (void)repair;
#endif
  return out;
}

}  // namespace

Verdict Split::Worst() const {
  if (Slices.empty()) return Verdict::Fails;
  Verdict worst = Verdict::Converts;
  for (const SliceOutcome& s : Slices) {
    Verdict v = s.RepairWritten ? s.RepairJudged : s.Judged;
    if (!s.Written) v = Verdict::Fails;
    // Fails replaces anything, while Suspect replaces only Converts, so the result never improves:
    // Suspect, Fails, Suspect ends as Fails.
    if (v == Verdict::Fails || (v == Verdict::Suspect && worst == Verdict::Converts)) worst = v;
  }
  return worst;
}

Split SplitFile(const std::string& path, const Window& view, bool repair, Inspection& inspection) {
  Split split;
  const SplitSink sink = [&split, repair](const FileContext& file, const Analysis& slice,
                                          const SliceFile& wav) {
    // The number is the count of slices collected so far plus one, so the first program is 1. A
    // slice that could not be written is collected too and keeps its number.
    split.Slices.push_back(
        WriteSlice(file, slice, wav, static_cast<std::int32_t>(split.Slices.size()) + 1, repair));
  };
  // The slices are written during this call, through the sink; when it returns, they are already
  // in split.Slices.
  inspection = Inspect(path, view, sink);
  const Analysis& a = inspection.Analysis;
#ifdef CASSDEC_REPAIR
  if (!a.Accepted && a.Refused == Refusal::InvalidFormat && inspection.File.Read) {
    // A format cassdec does not read: its programs are found in the plain
    // conversion, and each slice is in cassdec's format.
    repair::Rendered rendered = repair::PlainConversion(inspection);
    if (!rendered.Error.empty()) {
      // The early return keeps this reason; the general choice of an error below would not know of
      // it.
      split.Error = "cannot convert it to " + std::string(RecordingFormatText) + ": " + rendered.Error;
      return split;
    }
    split.Converted = "converted to " + std::string(RecordingFormatText) + " first";
    const auto size = static_cast<std::int32_t>(rendered.Wav.size());
    // Analyse takes over a SampleBuffer, so the converted bytes are copied into one and moved in.
    SampleBuffer samples = AllocateSampleBuffer(size);
    std::copy(rendered.Wav.begin(), rendered.Wav.end(), samples.Bytes.get());
    rendered.Wav = {};
    const FileContext& file = inspection.File;
    // The slices of the converted recording get the original's file context, and so land beside
    // the original. What Analyse returns is not kept: `inspection` goes on describing the file as
    // it was read.
    Analyse(std::move(samples), path, {}, {},
            [&](const Analysis& slice, const SliceFile& wav) { sink(file, slice, wav); });
  }
#endif
  // Gives the most specific reason there is: the analysis error, then an accepted recording
  // without programs, then the first line of cassdec's output. The emptiness test must come before
  // front(), which needs a line to return.
  if (split.Slices.empty() && split.Error.empty()) {
    split.Error = !a.Error.empty()   ? a.Error
                  : a.Accepted       ? "no program found on it"
                  : a.Stdout.empty() ? "it cannot be read"
                                     : a.Stdout.front();
  }
  return split;
}

// An error stands alone in one line; otherwise a count comes first, as "1 program" or "2
// programs", then a line for each slice and, where a repair was tried, its result below. The steps
// are listed only when the repaired copy was written.
std::vector<std::string> SplitLines(const Split& split) {
  std::vector<std::string> lines;
  if (!split.Error.empty()) {
    lines.push_back("Split: nothing written: " + EscapedText(split.Error));
    return lines;
  }
  lines.push_back("Split: " + std::to_string(split.Slices.size()) + " program" +
                  (split.Slices.size() == 1 ? "" : "s") +
                  (split.Converted.empty() ? "" : ", " + split.Converted));
  for (const SliceOutcome& s : split.Slices) {
    const std::string number = "  " + std::to_string(s.Program) + "  ";
    if (!s.Written) {
      lines.push_back(number + "nothing written to " + EscapedText(s.File) + ": " + EscapedText(s.Error));
      continue;
    }
    lines.push_back(number + "wrote " + EscapedText(s.File) + ": " + EscapedText(s.VerdictLine));
    if (!s.Repaired) continue;
    if (!s.RepairWritten) {
      lines.push_back("     repair: nothing written to " + EscapedText(s.RepairFile) + ": " +
                      EscapedText(s.RepairError));
      continue;
    }
    lines.push_back("     repair: wrote " + EscapedText(s.RepairFile) + ": " +
                    EscapedText(s.RepairVerdictLine));
    for (const std::string& step : s.RepairSteps) lines.push_back("       step " + step);
  }
  return lines;
}

// File names and messages can hold bytes that are not UTF-8, on which nlohmann's dump throws by
// default, so such text goes through BytesAsCodePoints first.
nlohmann::json SplitObject(const Split& split) {
  using nlohmann::json;
  json o = json::object();
  if (!split.Error.empty()) o["error"] = BytesAsCodePoints(split.Error);
  if (!split.Converted.empty()) o["converted"] = split.Converted;
  // Made an array explicitly, so that a split without slices gives [] and not null.
  json slices = json::array();
  for (const SliceOutcome& s : split.Slices) {
    json slice = {{"program", s.Program},
                  {"file", BytesAsCodePoints(s.File)},
                  {"written", s.Written},
                  {"verdict", VerdictName(s.Judged)},
                  {"verdict_line", BytesAsCodePoints(s.VerdictLine)}};
    if (!s.Written) slice["error"] = BytesAsCodePoints(s.Error);
    if (s.Repaired) {
      json r = {{"file", BytesAsCodePoints(s.RepairFile)}, {"written", s.RepairWritten}};
      // Unlike the report lines, the object lists the steps whether or not the repaired copy was
      // written.
      json steps = json::array();
      for (const std::string& step : s.RepairSteps) steps.push_back(BytesAsCodePoints(step));
      r["steps"] = steps;
      // A repair carries either a verdict or an error, never both, which lets a reader go by
      // "written".
      if (s.RepairWritten) {
        r["verdict"] = VerdictName(s.RepairJudged);
        r["verdict_line"] = BytesAsCodePoints(s.RepairVerdictLine);
      } else {
        r["error"] = BytesAsCodePoints(s.RepairError);
      }
      slice["repair"] = r;
    }
    slices.push_back(slice);
  }
  o["slices"] = slices;
  return o;
}

}  // namespace cassdec::info
