#include "app/image_file.h"

#include "host/console.h"
#include "host/output_path.h"

namespace cassdec {

void WriteImageFile(const std::string& input, const FileIdentity& read, const TapeImage& image) {
  const std::string output = OutputPath(input, PathSeparators);
  PendingFile file;
  switch (CreatePendingFile(output, read, file)) {
    case PendingOutcome::Created:
      break;
    case PendingOutcome::IsInput:
      Fail(WithPath("Output file %s is the input file", output));
    case PendingOutcome::Refused:
      Fail(WithPath("Unable to open %s for writing", output));
  }
  IoStatus status = WriteBytes(file.Fd, StoredBytes(image));
  if (status == IoOk) status = FinishPendingFile(file);
  if (status == IoOk) status = CommitPendingFile(file);
  if (status != IoOk) {
    DiscardPendingFile(file);
    ReportIoFailure(status);
  }
}

}  // namespace cassdec
