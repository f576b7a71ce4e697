#include "repair/repair_file.h"

#include "host/console.h"
#include "host/messages.h"
#include "host/output_path.h"
#include "host/replace_file.h"
#include "info/findings.h"
#include "info/inspect.h"
#include "repair/search.h"
#include "repair/sox_command.h"
#include "signal/wav_header.h"
#include "tape/body.h"
#include "tape/header.h"

namespace cassdec::repair {
namespace {

Outcome OutcomeOf(info::Verdict verdict) {
  switch (verdict) {
    case info::Verdict::Converts:
      return Outcome::Converts;
    case info::Verdict::Suspect:
      return Outcome::Suspect;
    case info::Verdict::Fails:
      return Outcome::Fails;
  }
  return Outcome::Fails;
}

// The whole file, read from the directory it was analysed in, if it is still
// the file that was analysed.
bool ReadInput(const info::Analysis& input, std::vector<std::uint8_t>& bytes, std::string& error) {
  int fd = -1;
  FileIdentity identity;
  if (!input.Directory || !input.Read ||
      !OpenForReading(*input.Directory, LastName(input.Path, PathSeparators), fd, identity)) {
    error = Substitute(UnableToRead, input.Path);
    return false;
  }
  std::int64_t size = 0;
  IoStatus io = QuerySize(fd, size);
  if (io == IoOk && !(identity == *input.Read)) {
    error = "the file changed after it was analysed";
  } else if (io == IoOk && size > MaxWavFileSize) {
    error = Substitute(FileTooLarge, input.Path);
  } else if (io == IoOk) {
    bytes.resize(static_cast<std::size_t>(size));
    io = ReadExactly(fd, bytes);
  }
  const IoStatus closed = CloseFile(fd);
  if (io == IoOk) io = closed;
  if (io != IoOk) error = IoFailureText(io);
  return error.empty();
}

}  // namespace

Rank JudgeByVerdict(std::span<const std::uint8_t> wav, Extent extent) {
  Rank rank = JudgeByDecoding(wav, extent);
  if (extent == Extent::Part) return rank;
  info::Analysis a;
  a.Path = "repaired.wav";
  info::AnalyseSamples(BorrowedSamples(wav), a);
  a.Findings = info::FindingsFor(a);
  // The verdict, but a copy that reads marginally, with more than one
  // doubtful cycle inside the data for each block read, is no repair to
  // vouch for: the verdict lets such cycles pass as long as none lies nearer
  // the other bit's peak.
  rank.Verdict = OutcomeOf(info::VerdictOf(a));
  if (rank.Verdict == Outcome::Converts && rank.Doubtful * DataBlockSize > HeaderBlockSize + rank.Progress) {
    rank.Verdict = Outcome::Suspect;
  }
  return rank;
}

RepairReport RepairFile(const info::Analysis& input) {
  RepairReport report;
  report.File = OutputPath(input.Path, PathSeparators, ".repaired.wav");
  std::vector<std::uint8_t> bytes;
  if (!ReadInput(input, bytes, report.Error)) return report;
  OpenedAudio opened = OpenAudio(bytes);
  if (opened.Audio == nullptr) {
    report.Error = "not readable as a recording: " + opened.Error;
    return report;
  }
  const int channels = FormatOf(*opened.Audio).Channels;
  Repair repair = FindRepair(*opened.Audio, JudgeByVerdict);
  if (!repair.Error.empty()) {
    report.Error = repair.Error;
    return report;
  }
  report.Steps = DescribeSteps(repair.Steps, channels);
  // A recording that converts as it is is never made worse: where no chain
  // does better, its plain conversion is the copy, and the verdict on the
  // copy is the verdict on the recording.
  const bool asItIs = report.Steps.empty() && info::VerdictOf(input) == info::Verdict::Converts;
  if (repair.Score.Verdict != Outcome::Converts && !asItIs) {
    report.Error = repair.ReadingsAgree
                       ? "no repair found: the best candidate does not convert"
                       : "no repair found: corrections that read the tape cleanly disagree on its bytes";
    return report;
  }
  const Replacement replaced =
      ReplaceFile(*input.Directory, LastName(report.File, PathSeparators), *input.Read, repair.Wav);
  switch (replaced.Outcome) {
    case PendingOutcome::Created:
      if (replaced.Io != IoOk) report.Error = report.File + ": " + IoFailureText(replaced.Io);
      break;
    case PendingOutcome::IsInput:
      report.Error = Substitute(OutputIsInput, report.File);
      break;
    case PendingOutcome::Refused:
      report.Error = Substitute(UnableToWrite, report.File);
      break;
  }
  if (!report.Error.empty()) return report;
  report.Written = true;
  report.Sox = SoxCommand(repair.Steps, channels, input.Path, report.File);
  report.Repaired = info::Inspect(report.File);
  return report;
}

}  // namespace cassdec::repair
