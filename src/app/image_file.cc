#include "app/image_file.h"

#include "app/console.h"
#include "app/output_path.h"

namespace cassdec {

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
