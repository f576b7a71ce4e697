#include "cassinfo/merge_file.h"

#include <algorithm>

#include "front/answer.h"
#include "front/output_path.h"
#include "front/text.h"
#include "host/replace_file.h"
#include "info/blocks.h"
#include "info/inspect.h"
#include "info/json_report.h"
#include "info/text_report.h"
#include "repair/repair_file.h"
#include "repair/repair_recording.h"

namespace cassdec::info {
namespace {

// Whether a take is repaired before it is merged: where it does not
// convert, or where its damage is not local, so that half its blocks or
// more are in doubt (a wrong speed, level or polarity). Damage inside a few
// blocks is the merge's to mend: a repair of the whole take would read
// those blocks some way, right or wrong, and call them clean.
bool NeedsRepair(const Analysis& a) {
  if (VerdictOf(a) == Verdict::Fails) return true;
  const std::vector<BlockDetail> blocks = BlockDetails(a);
  const auto doubtful =
      std::count_if(blocks.begin(), blocks.end(), [](const BlockDetail& b) { return b.Doubt() > 0; });
  return blocks.empty() ? VerdictOf(a) != Verdict::Converts
                        : 2 * doubtful >= static_cast<std::ptrdiff_t>(blocks.size());
}

// One take read into memory in cassdec's format, and repaired where it
// needs it (NeedsRepair) and a repair is found. False, with `error`, where it
// cannot be read.
bool ReadTake(const std::string& path, Take& take, std::string& how, std::string& error,
              Inspection& inspection) {
  inspection = Inspect(path);
  const Analysis& a = inspection.Analysis;
  take.Name = path;
  if (!inspection.File.Read) {
    error = path + ": " + (a.Error.empty() ? RefusalLine(Refusal::CannotOpen, path) : a.Error);
    return false;
  }
  if (a.Accepted) {
    if (!repair::ReadInspected(inspection, take.Wav, error)) {
      error = path + ": " + error;
      return false;
    }
    how = "read as it is";
  } else if (a.Refused == Refusal::InvalidFormat) {
    repair::Rendered rendered = repair::PlainConversion(inspection);
    if (!rendered.Error.empty()) {
      error = path + ": " + rendered.Error;
      return false;
    }
    take.Wav = std::move(rendered.Wav);
    how = "converted to " + std::string(RecordingFormatText);
  } else {
    error = path + ": " + (a.Error.empty() && !a.Stdout.empty() ? a.Stdout.front() : a.Error);
    return false;
  }
  take.Reading = Analyse(CopyToSampleBuffer(take.Wav), path);
  if (NeedsRepair(take.Reading)) {
    repair::RepairResult r = repair::RepairRecording(take.Wav, take.Reading);
    if (r.Written && VerdictOf(r.Repaired) == Verdict::Converts) {
      take.Wav = std::move(r.Wav);
      take.Reading = std::move(r.Repaired);
      how += ", repaired";
      for (const std::string& step : r.Steps) how += "; " + step;
    }
  }
  return true;
}

std::string PlaceName(const Merge& m, std::int32_t number) {
  if (number == 0) return "header";
  if (!m.Stream) return "block " + std::to_string(number);
  return "bytes " + std::to_string((number - 1) * 256) + " on";
}

}  // namespace

MergeReport MergeFiles(const std::vector<std::string>& paths) {
  MergeReport report;
  report.Takes = paths;
  if (paths.empty()) {
    report.Error = "no take named";
    return report;
  }
  report.File = OutputPath(paths.front(), PathSeparators, ".merged.wav");
  std::vector<Take> takes;
  Inspection first;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Take take;
    std::string how;
    Inspection inspection;
    if (!ReadTake(paths[i], take, how, report.Error, inspection)) return report;
    report.Read.push_back(how);
    takes.push_back(std::move(take));
    if (i == 0) first = std::move(inspection);
  }
  report.Merged = MergeTakes(takes);
  if (!report.Merged.Error.empty()) {
    report.Error = report.Merged.Error;
    return report;
  }
  takes.clear();  // their readings are done with
  const Replacement replaced = ReplaceFile(*first.File.Directory, LastName(report.File, PathSeparators),
                                           *first.File.Read, report.Merged.Wav);
  if (const std::optional<Refusal> refused = RefusalOf(replaced)) {
    report.Error = WriteFailureLine(*refused, report.File, replaced.Io);
    return report;
  }
  report.Written = true;
  report.Result = Analyse(CopyToSampleBuffer(report.Merged.Wav), report.File);
  return report;
}

std::vector<std::string> MergeLines(const MergeReport& r) {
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
    std::string line = "  " + PlaceName(r.Merged, p.Number) + ": ";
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
      line += (i == 0 ? " " : ", ") + PlaceName(r.Merged, doubt[i]);
    lines.push_back(line);
  }
  for (const std::string& line : ResultLines(r.Result)) lines.push_back("  " + line);
  return lines;
}

MergeOutput MergeOutputOf(const std::vector<std::string>& paths, bool json) {
  MergeOutput out;
  MergeReport report;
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
    o["merge"] = MergeObject(report);
    out.Lines = {JsonLine(o)};
  } else {
    out.Lines = MergeLines(report);
  }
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

nlohmann::json MergeObject(const MergeReport& r) {
  using nlohmann::json;
  json o;
  json takes = json::array();
  for (std::size_t i = 0; i < r.Takes.size(); ++i) {
    json take = {{"file", BytesAsCodePoints(r.Takes[i])}};
    if (i < r.Read.size()) take["read"] = BytesAsCodePoints(r.Read[i]);
    takes.push_back(take);
  }
  o["takes"] = takes;
  o["file"] = BytesAsCodePoints(r.File);
  o["written"] = r.Written;
  o["stream"] = r.Merged.Stream;
  if (!r.Error.empty()) o["error"] = BytesAsCodePoints(r.Error);
  json places = json::array();
  for (const MergedPlace& p : r.Merged.Places) {
    json clean = json::array();
    for (const std::int32_t t : p.Clean) clean.push_back(t + 1);
    places.push_back({{"number", p.Number},
                      {"take", p.Take >= 0 ? json(p.Take + 1) : json(nullptr)},
                      {"why", std::string(ChoiceText(p.Why))},
                      {"clean", clean}});
  }
  o["places"] = places;
  json doubt = json::array();
  for (const std::int32_t n : r.Merged.InDoubt()) doubt.push_back(n);
  o["in_doubt"] = doubt;
  if (r.Written) {
    const json result = JsonObject(r.Result);
    o["verdict"] = result["verdict"];
    o["verdict_line"] = result["verdict_line"];
    o["result"] = result["result"];
  }
  return o;
}

}  // namespace cassdec::info
