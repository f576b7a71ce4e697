#include "repair/repair_file.h"

#include "front/output_path.h"
#include "host/console.h"
#include "host/replace_file.h"
#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/vouch.h"
#include "signal/wav_header.h"

namespace cassdec::repair {
bool ReadInspected(const info::Inspection& input, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string& path = input.Analysis.Path;
  const info::FileContext& file = input.File;
  int fd = -1;
  FileIdentity identity;
  if (!file.Directory || !file.Read ||
      !OpenForReading(*file.Directory, LastName(path, PathSeparators), fd, identity)) {
    error = RefusalLine(Refusal::CannotOpen, path);
    return false;
  }
  std::int64_t size = 0;
  IoStatus io = QuerySize(fd, size);
  const std::int64_t analysed = input.Analysis.FileSize;
  if (io == IoOk && (!(identity == *file.Read) || (analysed >= 0 && size != analysed))) {
    error = "the file changed after it was analysed";
  } else if (io == IoOk && size > MaxWavFileSize) {
    error = RefusalLine(Refusal::TooLarge, path);
  } else if (io == IoOk) {
    bytes.resize(static_cast<std::size_t>(size));
    io = ReadExactly(fd, bytes);
  }
  const IoStatus closed = CloseFile(fd);
  if (io == IoOk) io = closed;
  if (io != IoOk) error = IoFailureText(io);
  return error.empty();
}

Rendered PlainConversion(const info::Inspection& input) {
  Rendered rendered;
  std::vector<std::uint8_t> bytes;
  if (!ReadInspected(input, bytes, rendered.Error)) return rendered;
  OpenedAudio opened = OpenAudio(bytes);
  if (!opened.Audio) {
    rendered.Error = opened.Error;
    return rendered;
  }
  return Render(*opened.Audio, PlainChain());
}

namespace {

// What cassdec would answer for the copy beyond its analysis: whether the
// image beside it could be written.
void PredictImage(const info::FileContext& input, info::Analysis& copy) {
  if (copy.ExitStatus != 0) return;
  const std::string image = OutputPath(copy.Path, PathSeparators);
  const PendingOutcome outcome =
      ProbePendingFile(*input.Directory, LastName(image, PathSeparators), *input.Read);
  if (const std::optional<Refusal> refused = RefusalOf(Replacement{outcome})) {
    copy = info::WithOutputRefused(std::move(copy), *refused);
  }
}

}  // namespace

RepairResult RepairFile(const info::Inspection& input) {
  RepairResult report;
  report.File = OutputPath(input.Analysis.Path, PathSeparators, ".repaired.wav");
  std::vector<std::uint8_t> bytes;
  if (!ReadInspected(input, bytes, report.Error)) return report;
  report = RepairRecording(bytes, input.Analysis);
  if (!report.Written) return report;
  report.Written = false;
  const Replacement replaced =
      ReplaceFile(*input.File.Directory, LastName(report.File, PathSeparators), *input.File.Read, report.Wav);
  if (const std::optional<Refusal> refused = RefusalOf(replaced)) {
    report.Error = WriteFailureLine(*refused, report.File, replaced.Io);
    report.Sox.clear();
    report.Wav.clear();
    report.Repaired = {};
    return report;
  }
  report.Written = true;
  PredictImage(input.File, report.Repaired);
  return report;
}

}  // namespace cassdec::repair
