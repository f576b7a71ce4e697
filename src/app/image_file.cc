#include "app/image_file.h"

#include "app/console.h"
#include "app/output_path.h"

namespace cassdec {
namespace {

// Writes the bytes, flushes them to the device and closes the file.
IoStatus FinishPendingFile(PendingFile& file, std::span<const std::uint8_t> bytes) {
  IoStatus status = WriteBytes(file.Fd, bytes);
  if (status == IoOk) status = FlushToDevice(file.Fd);
  const IoStatus closed = CloseFile(file.Fd);
  file.Fd = -1;
  return status != IoOk ? status : closed;
}

}  // namespace

void WriteImageFile(const std::string& input, const TapeImage& image) {
  const std::string output = OutputPath(input, PathSeparators);
  if (IsSameFile(input, output)) Fail(WithPath("Output file %s is the input file", output));
  PendingFile file;
  if (!CreatePendingFile(output, file)) Fail(WithPath("Unable to open %s for writing", output));
  IoStatus status = FinishPendingFile(file, StoredBytes(image));
  if (status == IoOk) status = CommitPendingFile(file);
  if (status != IoOk) {
    DiscardPendingFile(file);
    ReportIoFailure(status);
  }
}

}  // namespace cassdec
