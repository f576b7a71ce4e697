#include "repair/repair_file.h"

#include <algorithm>

#include "front/output_path.h"
#include "host/console.h"
#include "host/replace_file.h"
#include "repair/audio_input.h"
#include "repair/chain.h"
#include "repair/vouch.h"
#include "signal/wav_header.h"

namespace cassdec::repair {
namespace {

// The file `input` analysed, opened again where it is still that file (as
// ReadInspected says); its size in `size`. False with `error` otherwise,
// the file closed.
bool OpenInspected(const info::Inspection& input, int& fd, std::int64_t& size, std::string& error) {
  const std::string& path = input.Analysis.Path;
  const info::FileContext& file = input.File;
  FileIdentity identity;
  if (!file.Directory || !file.Read ||
      !OpenForReading(*file.Directory, LastName(path, PathSeparators), fd, identity)) {
    error = RefusalLine(Refusal::CannotOpen, path);
    return false;
  }
  const IoStatus io = QuerySize(fd, size);
  const std::int64_t analysed = input.Analysis.FileSize;
  if (io != IoOk) {
    error = IoFailureText(io);
  } else if (!(identity == *file.Read) || (analysed >= 0 && size != analysed)) {
    error = "the file changed after it was analysed";
  } else if (size > MaxWavFileSize) {
    error = RefusalLine(Refusal::TooLarge, path);
  }
  if (error.empty()) return true;
  CloseFile(fd);
  return false;
}

// An open file read where its bytes lie, a window at a time, so that the
// decoder's small reads cost no call each; its first failure kept.
struct FileBytes {
  int Fd = -1;
  std::int64_t Size = 0;
  std::vector<std::uint8_t> Window;
  std::int64_t WindowAt = 0;
  IoStatus Failed = IoOk;
};

constexpr std::size_t WindowBytes = std::size_t{1} << 16;

bool ReadFileBytes(FileBytes& file, std::int64_t offset, std::span<std::uint8_t> into) {
  const auto end = offset + static_cast<std::int64_t>(into.size());
  if (file.Failed != IoOk || offset < 0 || end > file.Size) return false;
  if (offset < file.WindowAt || end > file.WindowAt + static_cast<std::int64_t>(file.Window.size())) {
    if (into.size() >= WindowBytes) {
      file.Failed = ReadAt(file.Fd, offset, into);
      return file.Failed == IoOk;
    }
    file.WindowAt = offset;
    file.Window.resize(static_cast<std::size_t>(std::min<std::int64_t>(WindowBytes, file.Size - offset)));
    file.Failed = ReadAt(file.Fd, offset, file.Window);
    if (file.Failed != IoOk) return false;
  }
  const auto from = file.Window.begin() + (offset - file.WindowAt);
  std::copy(from, from + static_cast<std::ptrdiff_t>(into.size()), into.begin());
  return true;
}

}  // namespace

bool ReadInspected(const info::Inspection& input, std::vector<std::uint8_t>& bytes, std::string& error) {
  int fd = -1;
  std::int64_t size = 0;
  if (!OpenInspected(input, fd, size, error)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  IoStatus io = ReadExactly(fd, bytes);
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
  // A copy that does not convert has no image to predict.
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
  // Read where it lies as it is rendered, not held beside the renderings.
  FileBytes file;
  file.Window.reserve(WindowBytes);  // so that no read through the decoder allocates
  if (!OpenInspected(input, file.Fd, file.Size, report.Error)) return report;
  report = RepairRecording(
      ByteSource{.Size = file.Size,
                 .Read = [&file](std::int64_t offset,
                                 std::span<std::uint8_t> into) { return ReadFileBytes(file, offset, into); }},
      input.Analysis);
  IoStatus io = file.Failed;
  if (const IoStatus closed = CloseFile(file.Fd); io == IoOk) io = closed;
  if (io != IoOk) {
    // What was made of a file that could not be read whole is not its repair.
    const std::string name = report.File;
    report = {};
    report.File = name;
    report.Error = IoFailureText(io);
    return report;
  }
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
