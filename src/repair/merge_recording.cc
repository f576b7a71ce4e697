#include "repair/merge_recording.h"

#include <algorithm>
#include <utility>

#include "front/output_path.h"
#include "info/blocks.h"
#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/repair_recording.h"
#include "repair/vouch.h"
#include "signal/recording_format.h"

namespace cassdec::repair {
namespace {

// Whether a take may need a repair before it is merged: where its damage
// is not local, so that half its blocks or more are in doubt (a wrong
// speed, level or polarity). Damage inside a few blocks is the merge's to
// mend: a repair of the whole take would read those blocks some way, right
// or wrong, and call them clean.
bool NeedsRepair(const info::Analysis& a) {
  const std::vector<info::BlockDetail> blocks = info::BlockDetails(a);
  const auto doubtful =
      std::count_if(blocks.begin(), blocks.end(), [](const info::BlockDetail& b) { return b.Doubt() > 0; });
  return blocks.empty() ? VerdictOf(a) != info::Verdict::Converts
                        : 2 * doubtful >= static_cast<std::ptrdiff_t>(blocks.size());
}

// Whether the analysis of the file as it is serves as the take's reading:
// of the very bytes merged, with nothing said of where its image would go.
// Repairs `take` where a repair converts it, and says so in `how`.
bool RepairTake(info::Take& take, std::string& how) {
  RepairResult r = RepairRecording(take.Wav, take.Reading);
  if (!r.Written || VerdictOf(r.Repaired) != info::Verdict::Converts) return false;
  take.Wav = std::move(r.Wav);
  take.Reading = std::move(r.Repaired);
  how += ", repaired";
  for (const std::string& step : r.Steps) how += "; " + step;
  return true;
}

bool OwnReading(const info::Analysis& a) {
  return a.Accepted && a.Refused != Refusal::OutputIsInput && a.Refused != Refusal::CannotWrite;
}

std::ptrdiff_t HeadedPrograms(const info::Analysis& a) {
  return std::count_if(a.Programs.begin(), a.Programs.end(),
                       [](const info::Program& p) { return p.Place.Headed; });
}

}  // namespace

bool SeveralPrograms(const info::Analysis& a) { return HeadedPrograms(a) > 1; }

TakesRead StartMerge(const std::string& first) {
  TakesRead read;
  read.Report.File = OutputPath(first, PathSeparators, ".merged.wav");
  return read;
}

bool ReadTake(TakesRead& read, std::span<const std::uint8_t> bytes, info::Analysis asItIs) {
  MergeReport& report = read.Report;
  info::Take take;
  take.Name = asItIs.Path;
  report.Takes.push_back(take.Name);
  const auto fail = [&](const std::string& why) {
    report.Error = take.Name + ": " + why;
    return false;
  };
  std::string how;
  if (asItIs.Accepted) {
    take.Wav.assign(bytes.begin(), bytes.end());
    how = "read as it is";
  } else if (asItIs.Refused == Refusal::InvalidFormat) {
    OpenedAudio opened = OpenAudio(bytes);
    if (!opened.Audio) return fail(opened.Error);
    Rendered rendered = Render(*opened.Audio, PlainChain());
    if (!rendered.Error.empty()) return fail(rendered.Error);
    take.Wav = std::move(rendered.Wav);
    how = "converted to " + std::string(RecordingFormatText);
  } else {
    if (!asItIs.Error.empty()) return fail(asItIs.Error);
    return fail(asItIs.Stdout.empty() ? "cassdec does not read it" : asItIs.Stdout.front());
  }
  take.Reading =
      OwnReading(asItIs) ? std::move(asItIs) : info::Analyse(CopyToSampleBuffer(take.Wav), take.Name);
  // A side of several programs: the merge matches the first one's blocks,
  // and the rest would come from whichever take its last block came from.
  if (SeveralPrograms(take.Reading)) {
    return fail("it holds " + std::to_string(HeadedPrograms(take.Reading)) +
                " programs: takes are merged one program at a time (cassinfo --split cuts each take into its "
                "programs)");
  }
  // A take that fails has no reading to merge; one whose damage is not
  // local waits for the merge to show whether it is needed.
  const bool fails = VerdictOf(take.Reading) == info::Verdict::Fails;
  if (fails) RepairTake(take, how);
  read.Repairable.push_back(!fails && NeedsRepair(take.Reading));
  report.Read.push_back(how);
  read.Takes.push_back(std::move(take));
  return true;
}

MergeReport MergeRead(TakesRead read) {
  MergeReport report = std::move(read.Report);
  if (!report.Error.empty()) return report;
  report.Merged = info::MergeTakes(read.Takes);
  if (report.Merged.Error.empty() && !report.Merged.InDoubt().empty()) {
    bool repaired = false;
    for (std::size_t t = 0; t < read.Takes.size(); ++t) {
      if (read.Repairable[t]) repaired = RepairTake(read.Takes[t], report.Read[t]) || repaired;
    }
    if (repaired) report.Merged = info::MergeTakes(read.Takes);
  }
  if (!report.Merged.Error.empty()) {
    report.Error = report.Merged.Error;
    return report;
  }
  read.Takes.clear();  // their readings are done with
  report.Written = true;
  report.Result = info::Analyse(CopyToSampleBuffer(report.Merged.Wav), report.File);
  return report;
}

std::string PlaceName(const info::Merge& m, std::int32_t number) {
  if (number == 0) return "header";
  if (!m.Stream) return "block " + std::to_string(number);
  return "bytes " + std::to_string((number - 1) * 256) + " on";
}

}  // namespace cassdec::repair
