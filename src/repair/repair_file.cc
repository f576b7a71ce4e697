#include "repair/repair_file.h"

#include "host/console.h"
#include "host/messages.h"
#include "host/output_path.h"
#include "host/replace_file.h"
#include "info/findings.h"
#include "signal/wav_header.h"

namespace cassdec::repair {
namespace {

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

// What cassdec would answer for the copy beyond its analysis: whether the
// image beside it could be written.
void PredictImage(const info::Analysis& input, info::Analysis& copy) {
  if (copy.ExitStatus != 0) return;
  const std::string output = OutputPath(copy.Path, PathSeparators);
  switch (ProbePendingFile(*input.Directory, LastName(output, PathSeparators), *input.Read)) {
    case PendingOutcome::Created:
      return;
    case PendingOutcome::IsInput:
      copy.Stdout.push_back(Substitute(OutputIsInput, output));
      break;
    case PendingOutcome::Refused:
      copy.Stdout.push_back(Substitute(UnableToWrite, output));
      break;
  }
  copy.ExitStatus = 1;
  copy.ImageBytes.reset();
  copy.Findings = info::FindingsFor(copy);
}

}  // namespace

RepairResult RepairFile(const info::Analysis& input) {
  RepairResult report;
  report.File = OutputPath(input.Path, PathSeparators, ".repaired.wav");
  std::vector<std::uint8_t> bytes;
  if (!ReadInput(input, bytes, report.Error)) return report;
  report = RepairRecording(bytes, input);
  if (!report.Written) return report;
  report.Written = false;
  const Replacement replaced =
      ReplaceFile(*input.Directory, LastName(report.File, PathSeparators), *input.Read, report.Wav);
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
  if (!report.Error.empty()) {
    report.Sox.clear();
    report.Wav.clear();
    report.Repaired = {};
    return report;
  }
  report.Written = true;
  PredictImage(input, report.Repaired);
  return report;
}

}  // namespace cassdec::repair
