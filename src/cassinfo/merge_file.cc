/*
 * Reads several takes into one merge, writes the merged recording beside the first take, and turns
 * the outcome into lines or JSON with an exit status. MergeOutputOf calls MergeFiles and catches
 * what it throws; MergeFiles feeds the takes in order through ReadTakeFile and passes the
 * collected state to repair::MergeRead. The MergeReport carries the outcome through these steps,
 * and its Written flag tells the later ones whether to use its Result or its Error.
 */
#include "cassinfo/merge_file.h"

#include "front/answer.h"
#include "front/output_path.h"
#include "front/text.h"
#include "host/replace_file.h"
#include "info/inspect.h"
#include "info/json_report.h"
#include "info/text_report.h"
#include "repair/merge_json.h"
#include "repair/repair_file.h"

namespace cassdec::info {
namespace {

// Reads the take at `path` into the merge: the file's bytes where cassdec
// reads it or the repair converts it. False, with the report's error, where
// it cannot be read.
bool ReadTakeFile(repair::TakesRead& read, const std::string& path, Inspection& inspection) {
  inspection = Inspect(path);
  Analysis& a = inspection.Analysis;
  std::string error;
  std::vector<std::uint8_t> bytes;
  if (!inspection.File.Read) {
    error = a.Error.empty() ? RefusalLine(Refusal::CannotOpen, path) : a.Error;
  } else if ((a.Accepted || a.Refused == Refusal::InvalidFormat) &&
             !repair::ReadInspected(inspection, bytes, error)) {
    // the error is said
  } else {
    // The analysis is moved out, so the caller may use only the File part of the inspection
    // afterwards.
    return repair::ReadTake(read, bytes, std::move(a));
  }
  read.Report.Takes.push_back(path);
  read.Report.Error = path + ": " + error;
  return false;
}

}  // namespace

repair::MergeReport MergeFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    repair::MergeReport report;
    report.Error = "no take named";
    return report;
  }
  repair::TakesRead read = repair::StartMerge(paths.front());
  Inspection first;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Inspection inspection;
    if (!ReadTakeFile(read, paths[i], inspection)) {
      // Reading stops at the first take that fails, so the full list is put back for the report to
      // name them all.
      read.Report.Takes = paths;
      return std::move(read.Report);
    }
    // Only the first take's file context is kept, since the merged file is written into that
    // directory.
    if (i == 0) first.File = std::move(inspection.File);
  }
  repair::MergeReport report = repair::MergeRead(std::move(read));
  if (!report.Written) return report;
  // Up to here the flag speaks of the merge in memory; from now on it must mean that the file is
  // on disk.
  report.Written = false;
  const Replacement replaced = ReplaceFile(*first.File.Directory, LastName(report.File, PathSeparators),
                                           *first.File.Read, report.Merged.Wav);
  if (const std::optional<Refusal> refused = RefusalOf(replaced)) {
    report.Error = WriteFailureLine(*refused, report.File, replaced.Io);
    // Drops the verdict, as it would describe a file that was not written.
    report.Result = {};
    return report;
  }
  report.Written = true;
  return report;
}

std::vector<std::string> MergeLines(const repair::MergeReport& r) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < r.Read.size(); ++i) {
    lines.push_back("Take " + std::to_string(i + 1) + ": " + EscapedText(r.Takes[i]) + ", " +
                    EscapedText(r.Read[i]));
  }
  if (!r.Written) {
    lines.push_back("Merge: nothing written to " + EscapedText(r.File) + ": " + EscapedText(r.Error));
    return lines;
  }
  lines.push_back("Merge: wrote " + EscapedText(r.File) + ": " + EscapedText(VerdictLine(r.Result)));
  for (const MergedPlace& p : r.Merged.Places) {
    std::string line = "  " + repair::PlaceName(r.Merged, p.Number) + ": ";
    // Takes count from 0 inside and from 1 in print: 0 becomes "take 1". A negative number prints
    // no take, only the reason.
    line += p.Take >= 0 ? "take " + std::to_string(p.Take + 1) + ", " : "";
    line += std::string(ChoiceText(p.Why));
    lines.push_back(line);
  }
  const std::vector<std::int32_t> doubt = r.Merged.InDoubt();
  if (doubt.empty()) {
    lines.push_back("  every part is read cleanly by at least one take");
  } else {
    std::string line = "  no take settles";
    for (std::size_t i = 0; i < doubt.size(); ++i)
      line += (i == 0 ? " " : ", ") + repair::PlaceName(r.Merged, doubt[i]);
    lines.push_back(line);
  }
  for (const std::string& line : ResultLines(r.Result)) lines.push_back("  " + line);
  return lines;
}

MergeOutput MergeOutputOf(const std::vector<std::string>& paths, bool json) {
  MergeOutput out;
  repair::MergeReport report;
  try {
    report = MergeFiles(paths);
  } catch (const std::bad_alloc&) {
    report.Error = "out of memory while merging";
  } catch (const std::exception& e) {
    report.Error = std::string("cannot merge: ") + e.what();
  }
  if (!report.Written) out.Error = report.Error;
  if (json) {
    nlohmann::json o;
    o["merge"] = repair::MergeObject(report);
    out.Lines = {JsonLine(o)};
  } else {
    out.Lines = MergeLines(report);
  }
  // Leaves Status at its default of 1.
  if (!report.Written) return out;
  switch (VerdictOf(report.Result)) {
    case Verdict::Fails:
      out.Status = 1;
      break;
    case Verdict::Suspect:
      out.Status = 3;
      break;
    case Verdict::Converts:
      out.Status = 0;
      break;
  }
  return out;
}

}  // namespace cassdec::info
